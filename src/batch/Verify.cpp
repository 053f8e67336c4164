/*
 * Checks a password file's records against their saved copies by asking the host what each
 * password opens. VerifyPasswordFile reads an unfinished run's journal and the password file,
 * appends the journal's records after the file's, and resolves relative copy paths. It marks each
 * record that a later one for the same copy replaces, then checks the rest across threads. Each
 * result goes into its own slot, and a final pass in file order builds the report, so thread count
 * does not change it. The formatting functions turn a report into lines.
 */
#include "batch/Verify.h"

#include "passwords/PasswordFile.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"
#include "platform/Translation.h"
#include "plugin/HostCalls.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

namespace {

std::string LastHostError() {
    char text[512] = {};
    // The buffer starts zeroed, so the string ends within its 512 bytes even when the host writes
    // nothing.
    HostGetErrorString(HostGetExceptionCode(), text, sizeof text);
    return text;
}

// What `password` opens in the document at `path`; nothing with `failure` set when the host
// could not read the document at all.
std::optional<std::int32_t> TryPassword(const std::string& path, const std::string& password,
                                        std::string& failure) {
    std::int32_t opens = 0;
    // The result is a bit set, tested against kHostDocumentEncrypted, kHostPasswordOpensDocument
    // and kHostPasswordIsOwner; a failed guarded call means the copy could not be read.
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

std::string CannotBeRead(const std::string& failure) {
    return FillIn(Tr("the copy cannot be read: {0}"), {failure});
}

// Why the copy of `record` fails, or an empty string when it holds.
std::string CheckRecord(const StoredPasswordRecord& record) {
    const std::string& path = record.path;
    if (path.empty()) {
        return Tr("the record names no copy");
    }
    // A path without '/' names only a document, the same test NamesACopy uses.
    if (path.find('/') == std::string::npos) {
        return Tr("the record names a document, not a saved copy");
    }
    if (!FileExists(path)) {
        return Tr("the copy is missing");
    }
    const std::string& open = record.openPassword;
    const std::string& owner = record.permissionsPassword;
    if (open.empty() && owner.empty()) {
        return Tr("the record holds no password to check");
    }
    std::string failure;
    // The empty password is tried first; it shows whether the copy is encrypted and whether it
    // opens without a password.
    const auto withoutPassword = TryPassword(path, "", failure);
    if (!withoutPassword) {
        return CannotBeRead(failure);
    }
    if ((*withoutPassword & kHostDocumentEncrypted) == 0) {
        return Tr("the copy is not encrypted");
    }
    // With no open password on record, the copy must open with the empty password.
    if (open.empty() && (*withoutPassword & kHostPasswordOpensDocument) == 0) {
        return Tr("the copy needs an open password that is not on record");
    }
    if (!open.empty()) {
        // An open password on record must actually be needed: if the empty password opens the
        // copy, the record fails.
        if ((*withoutPassword & kHostPasswordOpensDocument) != 0) {
            return Tr("the copy opens without a password");
        }
        const auto withOpen = TryPassword(path, open, failure);
        if (!withOpen) {
            return CannotBeRead(failure);
        }
        if ((*withOpen & kHostPasswordOpensDocument) == 0) {
            return Tr("the open password on record does not open the copy");
        }
        // When the two passwords differ, the open password must not also act as the owner
        // password; equal passwords may do both.
        if (!owner.empty() && open != owner && (*withOpen & kHostPasswordIsOwner) != 0) {
            return Tr("the open password on record also lifts the restrictions");
        }
    }
    // Checked after the open password, so the first check that fails is the one reported.
    if (!owner.empty()) {
        const auto withOwner = TryPassword(path, owner, failure);
        if (!withOwner) {
            return CannotBeRead(failure);
        }
        if ((*withOwner & kHostPasswordIsOwner) == 0) {
            return Tr("the permissions password on record is not the copy's owner password");
        }
    }
    return {};
}

// `path` with its folder resolved (absolute, links resolved): one copy has one spelling.
std::string ResolvedCopyPath(const std::string& path) {
    // Only the folder is resolved, not the name. A resolved root '/' is dropped to avoid '//', so
    // /x.pdf stays /x.pdf. Without a '/', slash+1 wraps to 0 and the whole path is kept.
    const auto slash = path.find_last_of('/');
    const std::string folder = ResolvedFolderPath(ParentFolder(path));
    return (folder == "/" ? "" : folder) + "/" + path.substr(slash + 1);
}

// Where the copy of a relative record is: see VerifyPasswordFile.
std::string ResolveRelativeRecord(const std::string& path, const std::string& passwordFolder) {
    // Tried in order. Take sub/a.pdf with folder /p: first /p/sub/a.pdf, then /p/a.pdf, then
    // sub/a.pdf from the current folder. If none exists, the first candidate is returned, so the
    // missing copy is reported there.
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

// Runs `check(i)` for every i below `count` on up to `jobs` threads, this one among them.
template <typename Check>
void ForEachOnThreads(std::size_t count, unsigned jobs, Check check) {
    // Every thread claims indices from this shared counter, so each index below count is checked
    // exactly once.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            check(i);
        }
    };
    std::vector<std::thread> helpers;
    // Starts up to jobs-1 helpers and never more than count-1, because this thread also works;
    // jobs 4 with count 2 starts one helper.
    for (unsigned i = 1; i < jobs && i < count; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    }
    // The calling thread also does work, so the loop still covers every index if helpers fail to
    // start.
    work();
    for (auto& helper : helpers) {
        helper.join();
    }
}

}  // namespace

bool VerifyPasswordFile(const std::string& passwordFile, VerifyReport& report, std::string& error,
                        unsigned jobs) {
    // Reset first, so every false return leaves an empty report.
    report = {};
    std::vector<StoredPasswordRecord> pending;
    std::vector<StoredPasswordRecord> damaged;
    const PendingJournal journal = ReadPendingJournal(passwordFile, pending, damaged, error);
    // Stops when a live run holds the journal or the journal cannot be read; ReadPendingJournal
    // has already set `error`.
    if (journal == PendingJournal::kInUse || journal == PendingJournal::kUnreadable) {
        return false;
    }
    std::vector<StoredPasswordRecord> records;
    if (!ReadPasswordRecords(passwordFile, records, error)) {
        // A run that died before it ever wrote its XML file left only its journal.
        if (journal != PendingJournal::kRead || FileExists(passwordFile)) {
            return false;
        }
        // Allowed only when a journal was read and the password file is absent; the journal's
        // records are then checked alone.
        records.clear();
        error.clear();
    }
    if (journal == PendingJournal::kRead) {
        report.pendingJournal = PasswordJournalPath(passwordFile);
        // Damaged journal lines count as records from the journal; they are reported as problems
        // after all the records.
        report.fromJournal = pending.size() + damaged.size();
    }
    records.insert(records.end(), pending.begin(), pending.end());
    report.records = records.size() + damaged.size();
    report.passwordFolder = ResolvedFolderPath(ParentFolder(passwordFile));
    for (auto& record : records) {
        // Only relative copy paths are resolved; records that name only a document keep their
        // text.
        if (NamesACopy(record.path) && record.path.front() != '/') {
            record.path = ResolveRelativeRecord(record.path, report.passwordFolder);
            ++report.relative;
        }
    }
    // The record that follows each record for the same copy, if any.
    std::vector<std::size_t> supersededBy(records.size(), records.size());
    // Walks backward, so for each copy the map holds the nearest later record. A hit links the
    // current record to that later one, then takes its place in the map. Take records 0, 2 and 5
    // for one copy: 5 enters, 2 gets 5, and 0 gets 2. records.size() means no later record.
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
    std::vector<std::string> reasons(records.size());
    // Superseded records are skipped. Each thread writes only its own slot of reasons, so no lock
    // is needed; jobs 0 counts as 1.
    ForEachOnThreads(records.size(), std::max(jobs, 1u), [&](std::size_t i) {
        if (supersededBy[i] == records.size()) {
            reasons[i] = CheckRecord(records[i]);
        }
    });
    // This single pass in file order keeps findings and checked in the same order for any thread
    // count. Superseded findings are flagged and counted apart from problems.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const StoredPasswordRecord& record = records[i];
        if (supersededBy[i] != records.size()) {
            ++report.superseded;
            report.findings.push_back(
                {record.where, record.path,
                 // TRANSLATORS: {0} is where the later record is ("line 7", "record 7").
                 FillIn(Tr("superseded by {0}, which names the same copy"),
                        {records[supersededBy[i]].where}),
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
    // Damaged lines hold no passwords to check, so each one counts as a problem.
    for (const auto& line : damaged) {
        ++report.problems;
        report.findings.push_back(
            {line.where, line.path,
             Tr("the journal line is damaged, so its passwords are unknown")});
        report.checked.push_back(report.findings.back());
    }
    return true;
}

bool CopyOpensWithPasswords(const std::string& path, const std::string& openPassword,
                            const std::string& permissionsPassword) {
    // Runs the same CheckRecord checks on a record built from these values alone.
    return CheckRecord({{}, path, openPassword, permissionsPassword, {}}).empty();
}

std::string FindingLine(const VerifyFinding& finding) {
    return finding.path + ": " + finding.reason + " (" + finding.where + ")";
}

std::string VerifyCountLine(const VerifyReport& report) {
    const std::string records = std::to_string(report.records);
    const std::string sound = std::to_string(report.sound);
    const std::string problems = std::to_string(report.problems);
    // The Superseded figure appears only when there are superseded records, so one of two
    // templates is chosen.
    if (report.superseded > 0) {
        return FillIn(Tr("Records checked: {0}. Copies that hold: {1}. Superseded: {2}. "
                         "Problems: {3}."),
                      {records, sound, std::to_string(report.superseded), problems});
    }
    return FillIn(Tr("Records checked: {0}. Copies that hold: {1}. Problems: {2}."),
                  {records, sound, problems});
}

std::string VerifySummary(const std::string& passwordFile, const VerifyReport& report,
                          std::size_t shownFindings) {
    std::string text = FillIn(Tr("Checked {0}."), {passwordFile}) + "\n" + VerifyCountLine(report);
    std::size_t shown = 0;
    for (const auto& finding : report.findings) {
        // Superseded findings are neither shown nor counted toward the limit.
        if (finding.superseded) {
            continue;
        }
        // Once shownFindings lines are shown, the rest is given as problems minus shownFindings: 7
        // problems with 5 shown gives "... and 2 more.". With shownFindings 0, only this line
        // appears.
        if (shown++ == shownFindings) {
            // Appended in place: GCC 12 at -O3 misreads "x" + a temporary as an overlapping copy.
            text.append("\n").append(
                FillIn(Tr("... and {0} more."), {std::to_string(report.problems - shownFindings)}));
            break;
        }
        text.append("\n").append(FindingLine(finding));
    }
    return text;
}
