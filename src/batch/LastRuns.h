// The last runs of the Secure Files command in the desktop window, newest first: when each ran,
// how many documents it had and secured, and its password file, so that the window can offer to
// check a run's copies again. Kept in a small file beside the settings file.
#pragma once

#include "batch/RunResult.h"

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

struct LastRun {
    std::string time;  // local time, "2026-05-04 14:03"
    int documents = 0;
    int secured = 0;
    std::string passwordFile;  // absolute

    bool operator==(const LastRun&) const = default;
};

inline constexpr std::size_t kLastRunsKept = 10;

// The file of the last runs: "LastRuns.json" in the folder of the settings file.
std::string LastRunsFilePath(const std::string& settingsFilePath);

// The entry for a run that started and came to `result`, at `when`.
LastRun LastRunOf(const RunResult& result, std::time_t when);

// Reads the last runs from `file`, newest first. A file that is not there holds none. False with
// `error` naming the file and the reason when it cannot be read or is not such a list; `runs` is
// then empty.
bool LoadLastRuns(const std::string& file, std::vector<LastRun>& runs, std::string& error);

// Puts `run` first in `file`, keeping the kLastRunsKept newest; the file is replaced in one
// piece, and one that could not be read is started afresh. Empty, or why the file could not be
// written, naming it.
std::string AddLastRun(const std::string& file, const LastRun& run);
