// What records cost: a batch of 10,000 records written to a CSV file that is appended to (one
// write per record, no journal), to a CSV file that the run replaces, and to an XML file (both
// with each record also written to the journal, and the file written once at the end).
#include "passwords/PasswordFile.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

constexpr int kRecords = 10000;

const char* const kLabels[] = {"csv appending", "csv replacing", "xml"};

void BM_RecordBatch(benchmark::State& state) {
    char folder[] = "/tmp/sealbatch-records-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const auto kind = state.range(0);
    BatchSettings settings;
    settings.PasswordFile = std::string(folder) + (kind == 2 ? "/Passwords.xml" : "/Passwords.csv");
    settings.AppendPasswords = kind == 0;
    for (auto _ : state) {
        std::filesystem::remove(settings.PasswordFile);
        std::string error;
        if (!OpenPasswordFile(settings, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        for (int i = 0; i < kRecords; ++i) {
            WritePasswordRecord(settings,
                                std::string(folder) + "/out/document" + std::to_string(i) + ".pdf",
                                "Ab3$kq9Lm2x", "");
        }
        ClosePasswordFile(settings);
    }
    state.counters["records/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
    state.SetLabel(kLabels[kind]);
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_RecordBatch)->DenseRange(0, 2)->ArgName("kind")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
