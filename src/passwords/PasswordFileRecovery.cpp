#include "passwords/PasswordFileRecovery.h"

#include "passwords/BoundedXml.h"
#include "passwords/PasswordFileCsv.h"
#include "passwords/PasswordFileInternal.h"
#include "passwords/PasswordFileLayout.h"
#include "passwords/PasswordFileReplacement.h"
#include "passwords/PasswordFileXml.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"
#include "platform/Translation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

using namespace passwordfile_detail;

namespace {

bool CopyExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The line that tells why a record was withdrawn: its copy is there but does not open with its
// passwords, or it was never placed.
std::string WithdrawnBecause(const std::string& copy) {
    return CopyExists(copy)
               ? Tr("the file there does not open with its passwords and was left as it is.")
               : Tr("its copy was never placed.");
}

bool XmlCanHold(const RecordTexts& record) {
    return XmlTextProblem(record.time).empty() && XmlTextProblem(record.path).empty() &&
           XmlTextProblem(record.openPassword).empty() &&
           XmlTextProblem(record.permissionsPassword).empty();
}

void KeepRecord(bool xml, const RecordTexts& record, RecoveryPlan& plan) {
    (xml && !XmlCanHold(record) ? plan.rescued : plan.intoFile).push_back(record);
}

// The last record of a run that died: its copy may never have been placed, or the name may
// have been taken by another file meanwhile.
void PlanLastRecord(bool xml, const JournalEntry& entry, RecordCopyCheck check,
                    RecoveryPlan& plan) {
    const RecordTexts& record = entry.record;
    if (check == nullptr || check(record.path, record.openPassword, record.permissionsPassword)) {
        KeepRecord(xml, record, plan);
        return;
    }
    // TRANSLATORS: {0} is the copy's path, {1} why its record was withdrawn.
    plan.lines.push_back(FillIn(Tr("The record of {0} was withdrawn: {1}"),
                                {ShownText(record.path), WithdrawnBecause(record.path)}));
}

// A damaged path may name any file. Only a file that can be this run's copy is ever removed: a
// PDF document (not a link) in the folder where the run's sound records put their copies.
bool LooksLikeCopyOfRun(const JournalContent& journal, const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !FileHoldsPdfDocument(path)) {
        return false;
    }
    const std::string folder = FolderOf(path);
    return std::any_of(journal.entries.begin(), journal.entries.end(), [&](const auto& entry) {
        return entry.state == LineState::kGood && !entry.trace &&
               FolderOf(entry.record.path) == folder;
    });
}

// A line that cannot be trusted: kept when its copy opens with what it holds.
// `trusted` holds the copies that trusted records name (nullptr: unknown); a damaged path may
// name one of them, which is never removed.
void PlanDamagedLine(const JournalContent& journal, const std::string& journalPath,
                     const JournalEntry& entry, bool last, RecordCopyCheck check,
                     const std::set<std::string>* trusted, RecoveryPlan& plan) {
    const RecordTexts& record = entry.record;
    // TRANSLATORS: {0} is a line number, {1} the journal's path.
    const std::string line =
        FillIn(entry.state == LineState::kCut ? Tr("Line {0} of {1} was cut short")
                                              : Tr("Line {0} of {1} is damaged"),
               {std::to_string(entry.line), journalPath});
    // The finding after the line: {0} is the line as above, {1} the copy the line names.
    const auto say = [&](const char* pattern, const std::string& shownCopy) {
        plan.lines.push_back(FillIn(pattern, {line, shownCopy}));
    };
    if (!entry.pathKnown) {
        // TRANSLATORS: {0} is "Line 3 of <journal> is damaged" (or "was cut short").
        say(Tr("{0}; the copy it names cannot be read, and has no record."), {});
        return;
    }
    const std::string shown = ShownText(record.path);
    // TRANSLATORS: in the sentences below, {0} is "Line 3 of <journal> is damaged" (or "was cut
    // short") and {1} the path of the copy the line names.
    if (!journal.copies) {
        say(Tr("{0}; the record of {1} is lost."), shown);
        return;
    }
    if (entry.passwordsKnown && check != nullptr &&
        check(record.path, record.openPassword, record.permissionsPassword)) {
        KeepRecord(journal.xml, record, plan);
        say(Tr("{0}; its record of {1} was kept: the copy opens with the passwords it holds."),
            shown);
        return;
    }
    if (!CopyExists(record.path)) {
        say(last ? Tr("{0}; its copy {1} was never placed, so nothing is lost.")
                 : Tr("{0}; its copy {1} does not exist."),
            shown);
    } else if (check == nullptr) {
        say(Tr("{0}; {1} was not checked and has no record."), shown);
    } else if (trusted == nullptr || trusted->count(record.path) != 0) {
        say(Tr("{0}; {1} does not open with the passwords it holds, but another record names it, "
               "so it was left as it is."),
            shown);
    } else if (!LooksLikeCopyOfRun(journal, record.path)) {
        say(Tr("{0}; {1} does not open with the passwords it holds and has no record; it is not "
               "where this run put its copies, so it was left as it is."),
            shown);
    } else {
        // A run writes each line whole in one call, so the damage came later and the copy is
        // most likely this run's; its input is still there to be secured again.
        plan.copiesToRemove.push_back(record.path);
        say(Tr("{0}; {1} does not open with the passwords it holds and was removed, as nobody "
               "could open it: secure its input again."),
            shown);
    }
}

// A CSV file the dead run appended to holds its records; the last trace tells where its last
// record starts, whose copy may never have been placed.
// `lastStands` tells whether the last record is in the file and opens its copy.
void PlanAppendedCsv(const std::string& path, const std::string& journalPath,
                     const JournalContent& journal, RecordCopyCheck check, RecoveryPlan& plan,
                     bool& lastStands) {
    lastStands = false;
    if (journal.entries.empty() || !journal.copies) {
        return;
    }
    const JournalEntry& last = journal.entries.back();
    if (last.state == LineState::kCut) {
        return;  // cut while its record was not yet written
    }
    if (last.state == LineState::kDamaged || !last.trace) {
        // TRANSLATORS: {0} is a line number, {1} the journal's path, {2} the password file.
        plan.lines.push_back(
            FillIn(Tr("Line {0} of {1} is damaged; the last record in {2} was not checked."),
                   {std::to_string(last.line), journalPath, path}));
        return;
    }
    std::string tail;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    struct stat info {};
    const bool read = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_size >= last.fileLengthBefore &&
                      info.st_size - last.fileLengthBefore < (1 << 20);
    if (read) {
        tail.resize(static_cast<std::size_t>(info.st_size - last.fileLengthBefore));
        const ssize_t got = ::pread(fd, tail.data(), tail.size(), last.fileLengthBefore);
        tail.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (!read) {
        plan.lines.push_back(
            FillIn(Tr("The last record in {0} was not checked: the file is not as the journal {1} "
                      "says."),
                   {path, journalPath}));
        return;
    }
    if (tail.empty()) {
        return;  // the run died before its last record reached the file
    }
    if (tail.find('\n') == std::string::npos) {
        plan.cutCsvTo = last.fileLengthBefore;
        plan.lines.push_back(
            FillIn(Tr("A record cut short at the end of {0} was removed: its copy was never "
                      "placed."),
                   {path}));
        return;
    }
    std::vector<CsvRow> rows;
    std::string error;
    if (!ParseCsvRows(tail, rows, error) || rows.size() != 1 || rows[0].fields.size() != 4 ||
        !tail.ends_with("\r\n")) {
        plan.lines.push_back(FillIn(
            Tr("The last record in {0} was not checked: it is not as Sealbatch writes records."),
            {path}));
        return;
    }
    const auto& fields = rows[0].fields;
    const std::string& copy = fields[1].value;
    if (check == nullptr || check(copy, fields[2].value, fields[3].value)) {
        lastStands = copy == last.record.path;
        return;
    }
    plan.cutCsvTo = last.fileLengthBefore;
    // TRANSLATORS: {0} is the copy's path, {1} the password file, {2} why the record was
    // withdrawn.
    plan.lines.push_back(FillIn(Tr("The record of {0} was withdrawn from {1}: {2}"),
                                {ShownText(copy), path, WithdrawnBecause(copy)}));
}

// The copies named by the good lines of the journal and by the records in the file; false when
// the file cannot be read.
bool ReadTrustedCopies(const std::string& path, const JournalContent& journal,
                       std::set<std::string>& copies) {
    for (const auto& entry : journal.entries) {
        if (entry.state == LineState::kGood && !entry.trace) {
            copies.insert(entry.record.path);
        }
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT;
    }
    std::vector<StoredPasswordRecord> records;
    std::string error;
    if (!S_ISREG(info.st_mode) || !ReadPasswordRecords(path, records, error)) {
        return false;
    }
    for (const auto& record : records) {
        copies.insert(record.path);
    }
    return true;
}

// Puts the records of a run that died into the file, as that run would have at its end, keeping
// the file it replaces as that run would have (`kept` receives where).
bool RecoverRecords(const std::string& path, bool xml, bool replacing,
                    const std::vector<RecordTexts>& records, OpenPgpEncryptor* encryptor,
                    std::string& errorText, std::string& kept) {
    TiXmlDocument document;
    std::string clearCsvPrefix;  // an encrypted CSV file is written whole, its records first
    if (!xml && !replacing && encryptor != nullptr) {
        if (std::string problem; !ReadClearCsvFile(path, clearCsvPrefix, problem)) {
            errorText = problem;
            return false;
        }
    }
    if (xml) {
        std::string existing;
        const bool present = ReadRegularFile(path, existing) != ReadResult::Missing;
        if (replacing || !present) {
            NewXmlDocument(document);
        } else if (std::string reason; !LoadXmlDocument(path, document, &reason)) {
            errorText = FormatMessage(Tr(kMessageCantLoadPasswordFile), path + ": " + reason);
            return false;
        }
    }
    std::size_t next = 0;
    const bool failed = false;
    const RecordSource source = [&](RecordTexts& record) {
        if (next == records.size()) {
            return false;
        }
        record = records[next++];
        return true;
    };
    const bool written = WriteRecordsFile(path, xml ? &document : nullptr, source, failed,
                                          replacing ? &kept : nullptr, encryptor, clearCsvPrefix);
    WipeText(clearCsvPrefix);
    if (!written) {
        errorText = FormatMessage(Tr(kMessageCantSavePasswordFile), path);
        return false;
    }
    return true;
}

// Appends records an XML file cannot hold to the rescue file beside it, made with mode 0600; for
// an encrypted password file, the rescue file is encrypted too and replaced whole.
bool RescueRecords(const std::string& path, const std::vector<RecordTexts>& records,
                   OpenPgpEncryptor* encryptor, std::string& errorText) {
    if (records.empty()) {
        return true;
    }
    const std::string rescuePath = RescuedRecordsPath(path);
    if (encryptor != nullptr) {
        std::string notKept;  // an appended file keeps its records
        return RecoverRecords(rescuePath, false, false, records, encryptor, errorText, notKept);
    }
    const int fd =
        ::open(rescuePath.c_str(),
               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
    struct stat info {};
    bool written = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && EndTornLine(fd);
    std::string lines;
    for (const auto& record : records) {
        lines += CsvLine(record);
    }
    written = written && WriteAll(fd, lines) && ::fsync(fd) == 0;
    if (fd >= 0) {
        written = ::close(fd) == 0 && written;
    }
    if (!written) {
        errorText = FormatMessage(Tr(kMessageCantSavePasswordFile), rescuePath);
    }
    return written;
}

}  // namespace

namespace passwordfile_detail {

RecoveryPlan PlanRecovery(const std::string& path, const std::string& journalPath,
                          const JournalContent& journal, RecordCopyCheck check) {
    RecoveryPlan plan;
    const auto resume = [&](const RecordTexts& record) {
        if (journal.copies && record.input.Known()) {
            plan.resumed.push_back({record.input, record.path});
        }
    };
    if (!journal.xml && !journal.replacing && !journal.encrypted) {
        bool lastStands = false;
        PlanAppendedCsv(path, journalPath, journal, check, plan, lastStands);
        for (std::size_t i = 0; i < journal.entries.size(); ++i) {
            const JournalEntry& entry = journal.entries[i];
            if (entry.state == LineState::kGood && entry.trace &&
                (i + 1 < journal.entries.size() || lastStands)) {
                resume(entry.record);
            }
        }
        return plan;
    }
    std::set<std::string> trusted;
    bool trustedRead = false;
    bool trustedKnown = false;
    for (std::size_t i = 0; i < journal.entries.size(); ++i) {
        const JournalEntry& entry = journal.entries[i];
        const bool last = i + 1 == journal.entries.size();
        if (entry.state != LineState::kGood) {
            if (!trustedRead) {
                trustedKnown = ReadTrustedCopies(path, journal, trusted);
                trustedRead = true;
            }
            PlanDamagedLine(journal, journalPath, entry, last, check,
                            trustedKnown ? &trusted : nullptr, plan);
        } else if (entry.trace) {
            // TRANSLATORS: {0} is a line number, {1} the journal's path.
            plan.lines.push_back(
                FillIn(Tr("Line {0} of {1} does not belong in it and was left out."),
                       {std::to_string(entry.line), journalPath}));
        } else if (last && journal.checksums && journal.copies) {
            PlanLastRecord(journal.xml, entry, check, plan);
        } else {
            KeepRecord(journal.xml, entry.record, plan);
        }
    }
    for (const auto& record : plan.intoFile) {
        resume(record);
    }
    return plan;
}

bool CarryOutRecovery(const std::string& path, const JournalContent& journal, RecoveryPlan& plan,
                      std::string& errorText, OpenPgpEncryptor* encryptor) {
    if (!RescueRecords(path, plan.rescued, encryptor, errorText)) {
        return false;
    }
    std::string kept;
    if ((journal.xml || journal.replacing || journal.encrypted) &&
        !RecoverRecords(path, journal.xml, journal.replacing, plan.intoFile, encryptor, errorText,
                        kept)) {
        return false;
    }
    if (!kept.empty()) {
        plan.lines.push_back(KeptFileNotice(kept));
    }
    if (plan.cutCsvTo >= 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        const bool cut = fd >= 0 && ::ftruncate(fd, plan.cutCsvTo) == 0 && ::fsync(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!cut) {
            errorText = FormatMessage(Tr(kMessageCantSavePasswordFile), path);
            return false;
        }
    }
    for (const auto& copy : plan.copiesToRemove) {
        ::unlink(copy.c_str());
    }
    return true;
}

std::string RecoveryNotice(const std::string& path, const RecoveryPlan& plan) {
    std::vector<std::string> lines;
    if (!plan.intoFile.empty()) {
        const std::size_t count = plan.intoFile.size();
        // TRANSLATORS: {0} is the number of records, {1} the password file.
        lines.push_back(
            FillIn(TrCount("Recovered {0} record of an interrupted run into {1}.",
                           "Recovered {0} records of an interrupted run into {1}.", count),
                   {std::to_string(count), path}));
    }
    if (!plan.rescued.empty()) {
        std::string named;
        for (const auto& record : plan.rescued) {
            named += (named.empty() ? "" : ", ") + ShownText(record.path);
        }
        const std::size_t count = plan.rescued.size();
        // TRANSLATORS: {0} is the number of records, {1} the file they went into, {2} the copies
        // they belong to.
        lines.push_back(FillIn(TrCount("{0} record of an interrupted run that an XML file cannot "
                                       "hold went into {1} instead: {2}.",
                                       "{0} records of an interrupted run that an XML file cannot "
                                       "hold went into {1} instead: {2}.",
                                       count),
                               {std::to_string(count), RescuedRecordsPath(path), named}));
    }
    lines.insert(lines.end(), plan.lines.begin(), plan.lines.end());
    std::string notice;
    for (const auto& line : lines) {
        notice += (notice.empty() ? "" : "\n") + line;
    }
    return notice;
}

}  // namespace passwordfile_detail

std::string RescuedRecordsPath(const std::string& passwordFile) {
    return passwordFile + (NamesEncryptedFile(passwordFile) ? ".rescued.csv.gpg" : ".rescued.csv");
}

void PendingResumeEntries(const std::string& passwordFile, std::vector<ResumeEntry>& entries,
                          std::vector<std::string>& recordedCopies) {
    entries.clear();
    recordedCopies.clear();
    JournalContent journal;
    std::string ignored;  // a journal that cannot be read adds nothing; the run says why
    if (ReadJournalOfDeadRun(passwordFile, journal, ignored) != PendingJournal::kRead) {
        return;
    }
    journal.xml = NamesXmlFile(passwordFile);
    journal.encrypted = NamesEncryptedFile(passwordFile);
    const RecoveryPlan plan = PlanRecovery(passwordFile, PasswordJournalPath(passwordFile), journal,
                                           CurrentRecordCopyCheck());
    entries = plan.resumed;
    for (const auto& record : plan.intoFile) {
        recordedCopies.push_back(record.path);
    }
}
