/*
 * Keeps the list of last runs as a JSON array of objects, newest first. LoadLastRuns reads the
 * file with a 1 MiB cap, treats a missing file as an empty list, and checks each entry's four
 * fields before taking it, stopping at kLastRunsKept. AddLastRun loads the list and ignores any
 * failure, puts the new run in front, trims the list, then writes the whole file again through
 * ReplaceFileWith. LastRunOf turns a finished RunResult into an entry stamped with the local time.
 */
#include "batch/LastRuns.h"

#include "platform/Files.h"
#include "platform/Translation.h"

#include <nlohmann/json.hpp>

namespace {

// A list of ten runs takes a few kilobytes; anything much larger is not ours.
constexpr std::uintmax_t kLargestLastRunsFile = std::uintmax_t{1} << 20;

nlohmann::json ToJson(const LastRun& run) {
    return {{"time", run.time},
            {"documents", run.documents},
            {"secured", run.secured},
            {"passwordFile", run.passwordFile}};
}

std::string CannotRead(const std::string& file, const std::string& why) {
    return FillIn(Tr("Can't read the list of last runs {0}: {1}"), {file, why});
}

}  // namespace

std::string LastRunsFilePath(const std::string& settingsFilePath) {
    return ParentFolder(settingsFilePath) + "/LastRuns.json";
}

LastRun LastRunOf(const RunResult& result, std::time_t when) {
    LastRun run;
    std::tm local{};
    localtime_r(&when, &local);
    char text[32] = {};
    // The buffer is zeroed, so if strftime fails and writes nothing, the time is an empty string.
    // "%Y-%m-%d %H:%M" needs 16 bytes plus the terminator.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    run.time = text;
    run.documents = result.total;
    run.secured = result.secured;
    run.passwordFile = result.passwordFile;
    return run;
}

bool LoadLastRuns(const std::string& file, std::vector<LastRun>& runs, std::string& error) {
    runs.clear();
    std::string bytes;
    int readError = 0;
    const ReadOutcome outcome =
        ReadRegularFileWithin(file, kLargestLastRunsFile, bytes, &readError);
    if (outcome == ReadOutcome::kMissing) {
        return true;
    }
    if (outcome != ReadOutcome::kRead) {
        error = CannotRead(file, ReadRefusalReason(outcome, kLargestLastRunsFile, readError) + ".");
        return false;
    }
    // With exceptions off, text that is not JSON parses to a discarded value, which is not an
    // array, so it is reported as "not a list of runs" and nothing is thrown.
    const nlohmann::json list = nlohmann::json::parse(bytes, nullptr, false);
    const bool isList = list.is_array();
    // Only the first kLastRunsKept entries are checked. A list of 15 whose 12th entry is broken
    // still loads its first ten.
    for (std::size_t i = 0; isList && i < list.size() && runs.size() < kLastRunsKept; ++i) {
        const nlohmann::json& entry = list[i];
        // value() returns null for a missing key, which fails every type test. The is_object test
        // comes first because value() on a non-object throws.
        if (!entry.is_object() || !entry.value("time", nlohmann::json()).is_string() ||
            !entry.value("documents", nlohmann::json()).is_number_integer() ||
            !entry.value("secured", nlohmann::json()).is_number_integer() ||
            !entry.value("passwordFile", nlohmann::json()).is_string()) {
            // A single bad entry drops the entries already taken, so the caller never gets part of
            // a list.
            runs.clear();
            error =
                CannotRead(file, FillIn(Tr("entry {0} is not a run."), {std::to_string(i + 1)}));
            return false;
        }
        runs.push_back({entry["time"].get<std::string>(), entry["documents"].get<int>(),
                        entry["secured"].get<int>(), entry["passwordFile"].get<std::string>()});
    }
    if (!isList) {
        error = CannotRead(file, Tr("it is not a list of runs."));
        return false;
    }
    return true;
}

std::string AddLastRun(const std::string& file, const LastRun& run) {
    std::vector<LastRun> runs;
    std::string unused;
    // Every failure leaves `runs` empty (cleared at the start, or after a bad entry), so an
    // unreadable file is replaced by a list holding only the new run.
    LoadLastRuns(file, runs, unused);
    runs.insert(runs.begin(), run);
    // For example, 10 stored runs plus the new one make 11; the resize drops the oldest.
    if (runs.size() > kLastRunsKept) {
        runs.resize(kLastRunsKept);
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& kept : runs) {
        list.push_back(ToJson(kept));
    }
    // A name that is not UTF-8 is stored with replacement characters, not refused.
    if (const int error = ReplaceFileWith(
            file, list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        error != 0) {
        return FillIn(Tr("Can't write the list of last runs {0}: {1}"), {file, ErrorReason(error)});
    }
    return {};
}
