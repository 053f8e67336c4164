// Checking a finished batch: every copy named in a password file still opens with the passwords
// on record, and only with them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct VerifyProblem {
    std::string where;  // the record: "line 3" or "record 3"
    std::string path;   // the copy the record names
    std::string reason;
};

struct VerifyReport {
    std::size_t records = 0;
    std::size_t sound = 0;                // records whose copy passed every check
    std::vector<VerifyProblem> problems;  // at most one per record, in file order
    std::vector<VerifyProblem> checked;   // every record in file order; reason empty when sound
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
// The records that the journal of a run that died holds and that are not yet in the file are
// checked too; without the file, those alone.
// False with `error` set when the password file itself or that journal cannot be read, or a
// live run holds them; the report then holds nothing.
bool VerifyPasswordFile(const std::string& passwordFile, VerifyReport& report, std::string& error);

// Whether the copy at `path` passes those checks with these passwords; a RecordCopyCheck.
bool CopyOpensWithPasswords(const std::string& path, const std::string& openPassword,
                            const std::string& permissionsPassword);
