// Checking a finished batch: every copy named in a password file still opens with the passwords
// on record, and only with them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What verify has to say about one record.
struct VerifyFinding {
    std::string where;  // the record: "line 3" or "record 3"
    std::string path;   // the copy the record names (resolved when the record is relative)
    std::string reason;
    // A later record names the same copy (it was overwritten): not a problem, and not checked.
    bool superseded = false;
};

struct VerifyReport {
    std::size_t records = 0;
    std::size_t sound = 0;                // records whose copy passed every check
    std::size_t problems = 0;             // findings that are not superseded records
    std::size_t superseded = 0;           // records a later record for the same copy replaced
    std::vector<VerifyFinding> findings;  // at most one per record, in file order
    // Records written before paths were stored absolute name their copy relative to where the
    // run was started; they are resolved against the password file's folder.
    std::size_t relative = 0;
    std::string passwordFolder;
    std::vector<VerifyFinding> checked;  // every record in file order; reason empty when sound
    // The journal of a run that died, when there is one: how many of the records came from it
    // (its lines that cannot be trusted count as records and as problems).
    std::string pendingJournal;
    std::size_t fromJournal = 0;
};

// Reads the CSV or XML password file and checks the copy of each record through the host:
// - it exists and is a readable PDF document, encrypted when the record holds a password;
// - with an open password on record, it does not open without a password, and opens with it;
// - with a permissions password on record, that password is the owner password;
// - with neither, the record cannot be checked, which is a problem too.
// A relative record is resolved against the password file's folder; when no file is there, its
// copy is looked for by name beside the password file, then from the current folder (where the
// run may have been started). A record followed by a later record for the same copy is
// superseded. The copies are checked on `jobs` threads; the report is the same for any number.
// The records that the journal of a run that died holds and that are not yet in the file are
// checked too; without the file, those alone.
// False with `error` set when the password file itself or that journal cannot be read, or a
// live run holds them; the report then holds nothing.
bool VerifyPasswordFile(const std::string& passwordFile, VerifyReport& report, std::string& error,
                        unsigned jobs = 1);

// One finding as a line: "<path>: <reason> (<where>)".
std::string FindingLine(const VerifyFinding& finding);

// The counts: "Records checked: 3. Copies that hold: 2. Problems: 1." (with "Superseded: N. "
// before the problems when there are such records).
std::string VerifyCountLine(const VerifyReport& report);

// What the desktop window tells of a check of `passwordFile`: the counts, then the first
// `shownFindings` problems one a line, and how many more there are.
std::string VerifySummary(const std::string& passwordFile, const VerifyReport& report,
                          std::size_t shownFindings);

// Whether the copy at `path` passes those checks with these passwords; a RecordCopyCheck.
bool CopyOpensWithPasswords(const std::string& path, const std::string& openPassword,
                            const std::string& permissionsPassword);
