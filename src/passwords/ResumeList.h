// The resume list beside a password file ("<file>.resume"): the inputs that runs which did not
// finish secured, so that a later run over the same inputs can leave them out. One line per
// input: its absolute path, its size and modification time when it was secured, and the path of
// its copy; never a password. The list is replaced in one piece (mode 0600, never through a
// symbolic link) and only by the run that holds the password file's journal lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The input a record belongs to, as the batch resolved it, and what identified its content when
// its copy was made.
struct RecordedInput {
    std::string path;  // absolute; empty when the record belongs to no input of a batch
    std::int64_t size = -1;
    std::int64_t modifiedNs = -1;  // nanoseconds since the epoch

    bool Known() const { return !path.empty() && size >= 0 && modifiedNs >= 0; }
    bool operator==(const RecordedInput&) const = default;
};

// `input` made absolute (AbsolutePath) with its size and modification time now, links followed;
// size and time stay -1 when it cannot be looked at.
RecordedInput RecordedInputOf(const std::string& input);

// One input of the list and the copy a run that did not finish made of it.
struct ResumeEntry {
    RecordedInput input;
    std::string copy;

    bool operator==(const ResumeEntry&) const = default;
};

std::string ResumeListPath(const std::string& passwordFile);

// Reads the list of `passwordFile`; a missing list is empty. A line that cannot be read is left
// out. False with `error` naming the list and the reason when it cannot be read at all.
bool ReadResumeList(const std::string& passwordFile, std::vector<ResumeEntry>& entries,
                    std::string& error);

// Takes the inputs `removed` (absolute paths) off the list, then puts `added` on it, each in the
// place of an entry for the same input. A list left empty is removed. Only the holder of the
// journal lock calls it. False with `error` naming the list and the reason; the list is then as
// it was.
bool ChangeResumeList(const std::string& passwordFile, const std::vector<ResumeEntry>& added,
                      const std::vector<std::string>& removed, std::string& error);
