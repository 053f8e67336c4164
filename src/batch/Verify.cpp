#include "batch/Verify.h"

#include "passwords/PasswordFile.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "platform/WorkerProcesses.h"
#include "plugin/HostCalls.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace {

std::string LastHostError() {
    char text[512] = {};
    HostGetErrorString(HostGetExceptionCode(), text, sizeof text);
    return text;
}

// What `password` opens in the document at `path`; nothing with `failure` set when the host
// could not read the document at all.
std::optional<std::int32_t> TryPassword(const std::string& path, const std::string& password,
                                        std::string& failure) {
    std::int32_t opens = 0;
    const bool ran = RunGuarded([&] {
        HostPathObject hostPath(path);
        opens =
            HostCheckDocumentPassword(hostPath.Get(), HostGetDefaultFileSystem(), password.c_str());
    });
    if (!ran) {
        failure = LastHostError();
        return std::nullopt;
    }
    return opens;
}

// Why the copy of `record` fails, or an empty string when it holds.
std::string CheckRecord(const StoredPasswordRecord& record) {
    const std::string& path = record.path;
    ReachTestStep("copy-checked", path.c_str());
    if (path.empty()) {
        return "the record names no copy";
    }
    if (path.find('/') == std::string::npos) {
        return "the record names a document, not a saved copy";
    }
    if (!FileExists(path)) {
        return "the copy is missing";
    }
    const std::string& open = record.openPassword;
    const std::string& owner = record.permissionsPassword;
    if (open.empty() && owner.empty()) {
        return "the record holds no password to check";
    }
    std::string failure;
    const auto withoutPassword = TryPassword(path, "", failure);
    if (!withoutPassword) {
        return "the copy cannot be read: " + failure;
    }
    if ((*withoutPassword & kHostDocumentEncrypted) == 0) {
        return "the copy is not encrypted";
    }
    if (open.empty() && (*withoutPassword & kHostPasswordOpensDocument) == 0) {
        return "the copy needs an open password that is not on record";
    }
    if (!open.empty()) {
        if ((*withoutPassword & kHostPasswordOpensDocument) != 0) {
            return "the copy opens without a password";
        }
        const auto withOpen = TryPassword(path, open, failure);
        if (!withOpen) {
            return "the copy cannot be read: " + failure;
        }
        if ((*withOpen & kHostPasswordOpensDocument) == 0) {
            return "the open password on record does not open the copy";
        }
        if (!owner.empty() && open != owner && (*withOpen & kHostPasswordIsOwner) != 0) {
            return "the open password on record also lifts the restrictions";
        }
    }
    if (!owner.empty()) {
        const auto withOwner = TryPassword(path, owner, failure);
        if (!withOwner) {
            return "the copy cannot be read: " + failure;
        }
        if ((*withOwner & kHostPasswordIsOwner) == 0) {
            return "the permissions password on record is not the copy's owner password";
        }
    }
    return {};
}

// `path` with its folder resolved (absolute, links resolved): one copy has one spelling.
std::string ResolvedCopyPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = ResolvedFolderPath(ParentFolder(path));
    return (folder == "/" ? "" : folder) + "/" + path.substr(slash + 1);
}

// Where the copy of a relative record is: see VerifyPasswordFile.
std::string ResolveRelativeRecord(const std::string& path, const std::string& passwordFolder) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string candidates[] = {ResolvedCopyPath(passwordFolder + "/" + path),
                                      ResolvedCopyPath(passwordFolder + "/" + name),
                                      ResolvedCopyPath(path)};
    for (const auto& candidate : candidates) {
        if (FileExists(candidate)) {
            return candidate;
        }
    }
    return candidates[0];
}

// Names a saved copy (a record without one names only its document).
bool NamesACopy(const std::string& path) {
    return path.find('/') != std::string::npos;
}

// Sets `reasons[i]` to what CheckRecord finds for each record `i` of `toCheck`, on `jobs` worker
// processes (see WorkerProcesses.h) that hold the records as this process had them when they
// started; each job names a record by its index. A worker has the next record while it checks
// one, so that it never waits for this process. A worker that stops fails only the record it was
// checking (the first it had not answered for); a new worker takes its place and the others.
// Without workers the records are checked here.
void CheckRecords(const std::vector<StoredPasswordRecord>& records,
                  const std::vector<std::size_t>& toCheck, unsigned jobs,
                  std::vector<std::string>& reasons) {
    constexpr std::size_t kRecordsPerWorker = 2;
    std::deque<std::size_t> waiting(toCheck.begin(), toCheck.end());
    if (jobs > 1 && toCheck.size() > 1) {
        WorkerProcesses workers(static_cast<int>(std::min<std::size_t>(jobs, toCheck.size())),
                                [&records](const std::string& job) {
                                    MessageReader reader(job);
                                    std::uint64_t index = 0;
                                    if (!reader.Get(index) || index >= records.size()) {
                                        return WorkerMessage{"the record could not be checked", -1};
                                    }
                                    return WorkerMessage{CheckRecord(records[index]), -1};
                                });
        const auto count = static_cast<std::size_t>(workers.Count());
        std::vector<std::deque<std::size_t>> checking(count);  // per worker, in the order sent
        std::vector<bool> usable(count, true);
        for (;;) {
            for (std::size_t worker = 0; worker < count; ++worker) {
                while (usable[worker] && checking[worker].size() < kRecordsPerWorker &&
                       !waiting.empty()) {
                    checking[worker].push_back(waiting.front());
                    waiting.pop_front();
                    workers.Send(
                        static_cast<int>(worker),
                        MessageWriter().Put(std::uint64_t{checking[worker].back()}).Take());
                }
            }
            WorkerProcesses::Event event;
            if (!workers.Wait(event)) {
                break;  // every record handed out is checked
            }
            if (event.worker < 0) {
                continue;
            }
            std::deque<std::size_t>& sent = checking[static_cast<std::size_t>(event.worker)];
            if (!event.stopped) {
                reasons[sent.front()] = std::move(event.reply.bytes);
                sent.pop_front();
                continue;
            }
            reasons[sent.front()] = "the worker checking this copy stopped: " + event.howStopped;
            sent.pop_front();
            waiting.insert(waiting.begin(), sent.begin(), sent.end());
            sent.clear();
            std::string error;
            usable[static_cast<std::size_t>(event.worker)] = workers.Restart(event.worker, error);
        }
    }
    for (const std::size_t index : waiting) {  // no worker could take them
        reasons[index] = CheckRecord(records[index]);
    }
}

}  // namespace

bool VerifyPasswordFile(const std::string& passwordFile, VerifyReport& report, std::string& error,
                        unsigned jobs) {
    report = {};
    std::vector<StoredPasswordRecord> pending;
    std::vector<StoredPasswordRecord> damaged;
    const PendingJournal journal = ReadPendingJournal(passwordFile, pending, damaged, error);
    if (journal == PendingJournal::kInUse || journal == PendingJournal::kUnreadable) {
        return false;
    }
    std::vector<StoredPasswordRecord> records;
    if (!ReadPasswordRecords(passwordFile, records, error)) {
        // A run that died before it ever wrote its XML file left only its journal.
        if (journal != PendingJournal::kRead || FileExists(passwordFile)) {
            return false;
        }
        records.clear();
        error.clear();
    }
    if (journal == PendingJournal::kRead) {
        report.pendingJournal = PasswordJournalPath(passwordFile);
        report.fromJournal = pending.size() + damaged.size();
    }
    records.insert(records.end(), pending.begin(), pending.end());
    report.records = records.size() + damaged.size();
    report.passwordFolder = ResolvedFolderPath(ParentFolder(passwordFile));
    for (auto& record : records) {
        if (NamesACopy(record.path) && record.path.front() != '/') {
            record.path = ResolveRelativeRecord(record.path, report.passwordFolder);
            ++report.relative;
        }
    }
    // The record that follows each record for the same copy, if any.
    std::vector<std::size_t> supersededBy(records.size(), records.size());
    std::map<std::string, std::size_t> laterRecordOf;
    for (std::size_t i = records.size(); i-- > 0;) {
        if (!NamesACopy(records[i].path)) {
            continue;
        }
        const auto [later, first] = laterRecordOf.try_emplace(ResolvedCopyPath(records[i].path), i);
        if (!first) {
            supersededBy[i] = later->second;
            later->second = i;
        }
    }
    std::vector<std::size_t> toCheck;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (supersededBy[i] == records.size()) {
            toCheck.push_back(i);
        }
    }
    std::vector<std::string> reasons(records.size());
    CheckRecords(records, toCheck, jobs, reasons);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const StoredPasswordRecord& record = records[i];
        if (supersededBy[i] != records.size()) {
            ++report.superseded;
            report.findings.push_back(
                {record.where, record.path,
                 "superseded by " + records[supersededBy[i]].where + ", which names the same copy",
                 true});
            report.checked.push_back(report.findings.back());
        } else if (reasons[i].empty()) {
            ++report.sound;
            report.checked.push_back({record.where, record.path, {}});
        } else {
            ++report.problems;
            report.findings.push_back({record.where, record.path, std::move(reasons[i])});
            report.checked.push_back(report.findings.back());
        }
    }
    for (const auto& line : damaged) {
        ++report.problems;
        report.findings.push_back(
            {line.where, line.path, "the journal line is damaged, so its passwords are unknown"});
        report.checked.push_back(report.findings.back());
    }
    return true;
}

bool CopyOpensWithPasswords(const std::string& path, const std::string& openPassword,
                            const std::string& permissionsPassword) {
    return CheckRecord({{}, path, openPassword, permissionsPassword, {}}).empty();
}
