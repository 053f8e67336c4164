#include "batch/Verify.h"

#include "passwords/PasswordFile.h"
#include "passwords/PasswordRecords.h"
#include "plugin/HostCalls.h"

#include <cstdint>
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

}  // namespace

bool VerifyPasswordFile(const std::string& passwordFile, VerifyReport& report, std::string& error) {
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
    for (const auto& record : records) {
        std::string reason = CheckRecord(record);
        report.checked.push_back({record.where, record.path, reason});
        if (reason.empty()) {
            ++report.sound;
        } else {
            report.problems.push_back({record.where, record.path, std::move(reason)});
        }
    }
    for (const auto& line : damaged) {
        report.problems.push_back(
            {line.where, line.path, "the journal line is damaged, so its passwords are unknown"});
        report.checked.push_back(report.problems.back());
    }
    return true;
}

bool CopyOpensWithPasswords(const std::string& path, const std::string& openPassword,
                            const std::string& permissionsPassword) {
    return CheckRecord({{}, path, openPassword, permissionsPassword, {}}).empty();
}
