/*
 * Decides for each input whether an unfinished earlier run already secured it, by joining three
 * sources: the resume list together with the pending entries of a run's journal, the size and
 * modification time each input has now, and the records of the password file. Each stage narrows
 * the inputs still in question and returns with every slot empty as soon as none is left, so the
 * password file is parsed only when some input still qualifies.
 */
#include "batch/ResumeRun.h"

#include "passwords/PasswordFile.h"
#include "passwords/PasswordRecords.h"
#include "passwords/ResumeList.h"
#include "platform/Files.h"
#include "platform/Translation.h"

#include <sys/stat.h>

#include <unordered_map>

namespace batch_detail {

std::vector<std::optional<SecuredEarlier>> FindSecuredEarlier(const std::string& passwordFile,
                                                              const PathList& inputs,
                                                              std::string& problem) {
    std::vector<std::optional<SecuredEarlier>> found(inputs.size());
    std::vector<ResumeEntry> listed;
    // When the list cannot be read, `problem` holds why and every slot of `found` stays empty.
    if (!ReadResumeList(passwordFile, listed, problem)) {
        return found;
    }
    std::vector<ResumeEntry> pending;
    std::vector<std::string> pendingCopies;
    PendingResumeEntries(passwordFile, pending, pendingCopies);
    // Journal entries go after the listed ones, so in the map below a journal entry for an input
    // path replaces a listed entry for the same path.
    listed.insert(listed.end(), pending.begin(), pending.end());
    if (listed.empty()) {
        return found;
    }
    std::unordered_map<std::string, const ResumeEntry*> byInput;
    for (const auto& entry : listed) {
        byInput[entry.input.path] = &entry;  // a later entry of one input stands
    }
    std::vector<const ResumeEntry*> candidates(inputs.size(), nullptr);
    bool any = false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const RecordedInput now = RecordedInputOf(inputs[i]);
        const auto entry = byInput.find(now.path);
        struct stat copy {};
        // A candidate needs its path listed, its size and time known now and equal to the recorded
        // ones, and the copy a regular file; lstat does not follow a link, so a symbolic link at
        // the copy's path is not accepted.
        if (entry != byInput.end() && now.Known() && entry->second->input == now &&
            ::lstat(entry->second->copy.c_str(), &copy) == 0 && S_ISREG(copy.st_mode)) {
            candidates[i] = entry->second;
            any = true;
        }
    }
    if (!any) {
        return found;
    }
    std::vector<StoredPasswordRecord> records;
    // A missing password file is no error: `records` stays empty and only copies named by the
    // journal can still match.
    if (KindOfPath(passwordFile) != PathKind::kMissing &&
        !ReadPasswordRecords(passwordFile, records, problem)) {
        return found;
    }
    std::unordered_map<std::string, std::string> recordOf;  // copy -> where its last record is
    for (const auto& record : records) {
        recordOf[record.path] = record.where;
    }
    // Recovery puts these after the records of the file, at the next run.
    for (const auto& copy : pendingCopies) {
        recordOf[copy] = Tr("the journal of an interrupted run");
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (candidates[i] == nullptr) {
            continue;
        }
        // A candidate whose copy has no record anywhere stays empty, even though the copy exists.
        if (const auto record = recordOf.find(candidates[i]->copy); record != recordOf.end()) {
            found[i] = SecuredEarlier{candidates[i]->copy, record->second};
        }
    }
    return found;
}

}  // namespace batch_detail
