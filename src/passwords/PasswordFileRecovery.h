// Recovery of the records of a run that died, from its journal, into the password file.
#pragma once

#include "passwords/PasswordJournal.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace passwordfile_detail {

// What recovery does with a journal: records for the file and for the rescue file, copies to
// remove, how far to cut back an appended CSV file, and what the notice says.
struct RecoveryPlan {
    std::vector<RecordTexts> intoFile;
    std::vector<RecordTexts> rescued;
    std::vector<std::string> copiesToRemove;
    off_t cutCsvTo = -1;
    std::vector<std::string> lines;
    // The inputs of the records that stay in the file, for the resume list.
    std::vector<ResumeEntry> resumed;
};

// What to do with the records of a journal of a run that died (see OpenPasswordFile); asks
// `check` about the copies of records it cannot trust.
RecoveryPlan PlanRecovery(const std::string& path, const std::string& journalPath,
                          const JournalContent& journal, RecordCopyCheck check);

// Carries out `plan`: what the journal holds stays there until every part is written. A file
// that the recovered run replaces is kept, and the plan's notice says where.
// `encryptor` encrypts the files of an encrypted password file (nullptr for a clear one).
bool CarryOutRecovery(const std::string& path, const JournalContent& journal, RecoveryPlan& plan,
                      std::string& errorText, OpenPgpEncryptor* encryptor = nullptr);

// What recovery did, as PasswordFileNotice tells it.
std::string RecoveryNotice(const std::string& path, const RecoveryPlan& plan);

}  // namespace passwordfile_detail
