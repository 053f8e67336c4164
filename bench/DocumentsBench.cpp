// Opens, secures and saves every document of a folder through CAcrobatDoc, next to the same work
// done directly with libqpdf in a plain loop, for many small documents and a few large ones; and
// the batch's way of saving, a pending copy claimed under its name, with and without reading each
// copy back (SEALBATCH_BENCH_LARGE=4 gives the usual four large documents).
//
// The corpus is generated at start into a temporary folder (or SEALBATCH_BENCH_DIR) and removed
// at the end: SEALBATCH_BENCH_SMALL (300) small documents and SEALBATCH_BENCH_LARGE (3) documents
// of SEALBATCH_BENCH_LARGE_MB (20) MB or more.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HostCore.h"
#include "HostDocuments.h"
#include "PdfFixtures.h"
#include "PlainQpdf.h"
#include "plugin/CAcrobatDoc.h"
#include "plugin/HostServices.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOpenPassword = "Open7pass";
constexpr const char* kPermissionsPassword = "Perm9pass";

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

struct Corpus {
    fs::path root;
    std::vector<std::string> small;
    std::vector<std::string> large;
    std::uint64_t smallBytes = 0;
    std::uint64_t largeBytes = 0;
};

Corpus& TheCorpus() {
    static Corpus corpus;
    return corpus;
}

void MakeCorpus() {
    Corpus& corpus = TheCorpus();
    const char* base = std::getenv("SEALBATCH_BENCH_DIR");
    std::string pattern =
        (base != nullptr ? std::string(base) : fs::temp_directory_path().string()) +
        "/sealbatch-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    corpus.root = pattern;
    const int smallCount = EnvInt("SEALBATCH_BENCH_SMALL", 300);
    const int largeCount = EnvInt("SEALBATCH_BENCH_LARGE", 3);
    const std::size_t largeBytes =
        static_cast<std::size_t>(EnvInt("SEALBATCH_BENCH_LARGE_MB", 20)) * 1024 * 1024 + 512 * 1024;
    for (int i = 0; i < smallCount; ++i) {
        const std::string path = (corpus.root / "small" / ("doc-" + std::to_string(i) + ".pdf"));
        WriteSimplePdf(path, 1 + i % 4, "Small document " + std::to_string(i));
        corpus.small.push_back(path);
        corpus.smallBytes += fs::file_size(path);
    }
    for (int i = 0; i < largeCount; ++i) {
        const std::string path = (corpus.root / "large" / ("big-" + std::to_string(i) + ".pdf"));
        WriteLargePdf(path, largeBytes, 8);
        corpus.large.push_back(path);
        corpus.largeBytes += fs::file_size(path);
    }
    fs::create_directories(corpus.root / "out");
    std::fprintf(stderr, "corpus: %zu small documents (%.1f MB), %zu large documents (%.1f MB)\n",
                 corpus.small.size(), static_cast<double>(corpus.smallBytes) / 1048576.0,
                 corpus.large.size(), static_cast<double>(corpus.largeBytes) / 1048576.0);
}

const std::vector<std::string>& Inputs(int which) {
    return which == 0 ? TheCorpus().small : TheCorpus().large;
}

std::string OutputFor(const std::string& input) {
    return (TheCorpus().root / "out" / fs::path(input).filename()).string();
}

void Finish(benchmark::State& state, int which) {
    const auto& inputs = Inputs(which);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
    state.SetBytesProcessed(
        state.iterations() *
        static_cast<std::int64_t>(which == 0 ? TheCorpus().smallBytes : TheCorpus().largeBytes));
}

// Arguments: corpus (0 small, 1 large); outputs (0 new files, 1 replacing existing files).
void Arguments(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"large", "replace"});
    for (int corpus : {0, 1}) {
        for (int replace : {0, 1}) {
            bench->Args({corpus, replace});
        }
    }
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Before an iteration: no outputs (new files), or the outputs of the last run left in place.
void PrepareOutputs(benchmark::State& state) {
    if (state.range(1) != 0) {
        return;
    }
    state.PauseTiming();
    for (const auto& input : Inputs(static_cast<int>(state.range(0)))) {
        std::remove(OutputFor(input).c_str());
    }
    state.ResumeTiming();
}

// Through the system's document class and our host, as the batch does it.
void SecureFolderWithCAcrobatDoc(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    StandardSecuritySettings settings;
    settings.PasswordProtect = true;
    settings.Password = kOpenPassword;
    settings.PermPassword = kPermissionsPassword;
    settings.CanCopy = false;
    for (auto _ : state) {
        PrepareOutputs(state);
        for (const auto& input : Inputs(which)) {
            CAcrobatDoc doc;
            if (!doc.Open(input) || !doc.ApplySecurity(settings) || !doc.Save(OutputFor(input))) {
                state.SkipWithError("a document failed");
                return;
            }
        }
    }
    Finish(state, which);
}

// As the batch saves now: a pending copy, read back and checked or not (second argument), then
// claimed under its name.
void SecureFolderWithPendingCopies(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const bool readBack = state.range(1) != 0;
    const bool previous = host::SetReadBackEnabled(readBack);
    StandardSecuritySettings settings;
    settings.PasswordProtect = true;
    settings.Password = kOpenPassword;
    settings.PermPassword = kPermissionsPassword;
    settings.CanCopy = false;
    const std::string folder = (TheCorpus().root / "out").string();
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& input : Inputs(which)) {
            std::remove(OutputFor(input).c_str());
        }
        state.ResumeTiming();
        for (const auto& input : Inputs(which)) {
            CAcrobatDoc doc;
            std::string reason;
            if (!doc.Open(input) || !doc.ApplySecurity(settings) ||
                !doc.SavePending(folder, reason) ||
                doc.PlacePending(OutputFor(input), false, reason) != PlaceResult::Placed) {
                state.SkipWithError(("a document failed: " + reason).c_str());
                host::SetReadBackEnabled(previous);
                return;
            }
        }
    }
    host::SetReadBackEnabled(previous);
    Finish(state, which);
}

void ReadBackArguments(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"large", "readback"});
    for (int corpus : {0, 1}) {
        for (int readBack : {0, 1}) {
            bench->Args({corpus, readBack});
        }
    }
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The same work with libqpdf alone: open, encrypt the same way, write the output file.
void SecureFolderWithPlainQpdf(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        PrepareOutputs(state);
        for (const auto& input : Inputs(which)) {
            SecureWithPlainQpdf(input, OutputFor(input), kOpenPassword, kPermissionsPassword);
        }
    }
    Finish(state, which);
}

}  // namespace

BENCHMARK(SecureFolderWithPlainQpdf)->Apply(Arguments);
BENCHMARK(SecureFolderWithCAcrobatDoc)->Apply(Arguments);
BENCHMARK(SecureFolderWithPendingCopies)->Apply(ReadBackArguments);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!ImportHostTables(host::HostCoreTable())) {
        std::fprintf(stderr, "the host refused the table import\n");
        return 1;
    }
    MakeCorpus();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(TheCorpus().root, ignored);
    return 0;
}
