/*
 * Keeps the resume list beside a password file as a header line plus one tab-separated line per
 * input. ReadResumeList loads the list and drops lines it cannot parse. ChangeResumeList reads the
 * list afresh, filters out removed inputs and merges added ones keyed by path. It then writes the
 * whole text back through ReplaceFileWith, or deletes the file when nothing is left.
 * RecordedInputOf captures the path, size and modification time that an entry records.
 */
#include "passwords/ResumeList.h"

#include "passwords/PasswordJournal.h"
#include "platform/Files.h"
#include "platform/Translation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

using namespace passwordfile_detail;

namespace {

// "Sealbatch resume list\t1", then "<input>\t<size>\t<mtime>\t<copy>" per input, texts escaped as
// in the journal.
constexpr const char* kResumeListHeader = "Sealbatch resume list\t1";

// Accepts a line only when it has exactly four fields, each one decodes, and the entry is Known
// with a non-empty copy. Any other line gives false, possibly with `entry` partly filled, and the
// caller skips it.
bool ParseEntry(const std::string& line, ResumeEntry& entry) {
    const std::vector<std::string> fields = SplitTabs(line);
    return fields.size() == 4 && JournalUnescaped(fields[0], entry.input.path) &&
           ParseJournalNumber(fields[1], entry.input.size) &&
           ParseJournalNumber(fields[2], entry.input.modifiedNs) &&
           JournalUnescaped(fields[3], entry.copy) && entry.input.Known() && !entry.copy.empty();
}

// Writes the same four fields that ParseEntry reads, ending in a newline, so a written entry reads
// back as itself.
std::string EntryLine(const ResumeEntry& entry) {
    return JournalEscaped(entry.input.path) + "\t" + std::to_string(entry.input.size) + "\t" +
           std::to_string(entry.input.modifiedNs) + "\t" + JournalEscaped(entry.copy) + "\n";
}

// The message names the list file derived from `passwordFile`, not the password file itself.
std::string ListError(const std::string& passwordFile, const std::string& reason) {
    return FillIn(Tr("Can't update {0}: {1}"), {ResumeListPath(passwordFile), reason});
}

}  // namespace

RecordedInput RecordedInputOf(const std::string& input) {
    RecordedInput recorded;
    recorded.path = AbsolutePath(input);
    struct stat info {};
    // stat follows links. When it fails, size and time stay -1, so the result is not Known and
    // neither ParseEntry nor ChangeResumeList accepts an entry built on it.
    if (::stat(input.c_str(), &info) == 0) {
        recorded.size = static_cast<std::int64_t>(info.st_size);
        // Example: 1700 seconds and 5 nanoseconds give 1700000000005.
        recorded.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                              static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    }
    return recorded;
}

std::string ResumeListPath(const std::string& passwordFile) {
    return passwordFile + ".resume";
}

bool ReadResumeList(const std::string& passwordFile, std::vector<ResumeEntry>& entries,
                    std::string& error) {
    entries.clear();
    const std::string path = ResumeListPath(passwordFile);
    std::string bytes;
    int failure = 0;
    // The false argument refuses a symbolic link at the list's path; the open then fails with
    // ELOOP.
    const ReadOutcome outcome =
        ReadRegularFileWithin(path, kLargestBatchFile, bytes, &failure, false);
    // No list yet means no entries, not an error.
    if (outcome == ReadOutcome::kMissing) {
        return true;
    }
    if (outcome != ReadOutcome::kRead) {
        error = FillIn(Tr("Can't read {0}: {1}."),
                       {path, outcome == ReadOutcome::kFailed && failure == ELOOP
                                  ? std::string(Tr("it is a symbolic link"))
                                  : ReadRefusalReason(outcome, kLargestBatchFile, failure)});
        return false;
    }
    std::size_t start = 0;
    bool header = true;
    while (start < bytes.size()) {
        const auto end = bytes.find('\n', start);
        if (end == std::string::npos) {
            break;  // the list is written whole; a line without its end is no entry
        }
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (header) {
            header = false;
            // An unknown first line ends reading with no entries, and the call still returns true.
            if (line != kResumeListHeader) {
                break;
            }
            continue;
        }
        if (ResumeEntry entry; ParseEntry(line, entry)) {
            entries.push_back(std::move(entry));
        }
    }
    return true;
}

bool ChangeResumeList(const std::string& passwordFile, const std::vector<ResumeEntry>& added,
                      const std::vector<std::string>& removed, std::string& error) {
    std::vector<ResumeEntry> entries;
    if (!ReadResumeList(passwordFile, entries, error)) {
        return false;
    }
    // Removal applies only to entries already on the list. An added entry whose path is in
    // `removed` is still put on it.
    const std::set<std::string> taken(removed.begin(), removed.end());
    std::map<std::string, std::size_t> placeOf;  // input -> index in `kept`
    std::vector<ResumeEntry> kept;
    const auto put = [&](const ResumeEntry& entry) {
        // Each path keeps the position where it first appeared, and a later entry for the same
        // path overwrites it there. So duplicates, in the file or in `added`, collapse to the last
        // one while the order stays stable.
        const auto [place, fresh] = placeOf.emplace(entry.input.path, kept.size());
        if (fresh) {
            kept.push_back(entry);
        } else {
            kept[place->second] = entry;
        }
    };
    for (const auto& entry : entries) {
        if (taken.count(entry.input.path) == 0) {
            put(entry);
        }
    }
    for (const auto& entry : added) {
        // Entries that ParseEntry would reject are not written, so the file never holds a line the
        // next read drops.
        if (entry.input.Known() && !entry.copy.empty()) {
            put(entry);
        }
    }
    const std::string path = ResumeListPath(passwordFile);
    if (kept.empty()) {
        // With nothing left the file is deleted, and a list that is already absent counts as
        // success.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = ListError(passwordFile, ErrorReason(errno));
            return false;
        }
        return true;
    }
    std::string bytes = std::string(kResumeListHeader) + "\n";
    for (const auto& entry : kept) {
        bytes += EntryLine(entry);
    }
    // Written through a temporary file and a rename, so a reader sees either the old list or the
    // new one. On failure the old file stays.
    if (const int failure = ReplaceFileWith(path, bytes); failure != 0) {
        error = ListError(passwordFile, failure == ELOOP ? std::string(Tr("it is a symbolic link."))
                                                         : ErrorReason(failure));
        return false;
    }
    return true;
}
