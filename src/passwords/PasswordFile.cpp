/*
 * Opens, fills and closes the password file of a batch run, and keeps the run's records in a
 * journal beside the file until they are written. OpenPasswordFile checks the path and the
 * encryption settings, locks the journal, and recovers the records of a dead run from it. It then
 * prepares an XML document, a CSV stream or nothing, and stores a PasswordFileSession in the
 * settings. WritePasswordRecord appends each record either straight to an appended clear CSV file,
 * after a trace line in the journal, or to the journal alone; encrypted runs also keep their
 * records in memory. WithdrawLastPasswordRecord undoes only the last record.
 * ClosePasswordFileChecked streams the records into a replacement file, encrypted when the run has
 * an encryptor, and ends the session.
 */
#include "passwords/PasswordFile.h"

#include "passwords/PasswordFileCsv.h"
#include "passwords/PasswordFileInternal.h"
#include "passwords/PasswordFileLayout.h"
#include "passwords/PasswordFileRecovery.h"
#include "passwords/PasswordFileReplacement.h"
#include "passwords/PasswordFileXml.h"
#include "passwords/PasswordJournal.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "platform/Translation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace passwordfile_detail;

namespace {

// The check handed to PlanRecovery when a file is opened. It stays nullptr until
// SetRecordCopyCheck sets one, and every run in the process shares it.
RecordCopyCheck g_recordCopyCheck = nullptr;

// The path with its folder resolved, so that two spellings of one place compare equal.
std::string CanonicalName(const std::string& path) {
    // Only the folder is resolved, because the name may not exist yet and a link at it is not
    // followed; an unresolvable folder keeps the path as given. A root folder gives "/name", not
    // "//name".
    char resolved[PATH_MAX];
    if (::realpath(FolderOf(path).c_str(), resolved) == nullptr) {
        return path;
    }
    std::string folder = resolved;
    return (folder == "/" ? "" : folder) + "/" + NameOf(path);
}

PasswordFileSession* SessionOf(const BatchSettings& settings) {
    return settings.PasswordFileRun.get();
}

// Why the run cannot encrypt the password file as its name and recipients ask, or empty; the
// encryptor is made when they ask for it.
std::string EncryptionProblem(const BatchSettings& settings,
                              std::unique_ptr<OpenPgpEncryptor>& encryptor) {
    // The name and the recipients must agree: an encrypted name needs recipients, and recipients
    // need an encrypted name. Only then are keys looked up, and For's problem is returned when a
    // lookup fails.
    const std::string& path = settings.PasswordFile;
    const bool named = NamesEncryptedFile(path);
    if (named && settings.PasswordFileRecipients.empty()) {
        return FormatMessage(Tr(kMessageEncryptedNameWithoutRecipients), path);
    }
    if (!named && !settings.PasswordFileRecipients.empty()) {
        return FormatMessage(Tr(kMessageRecipientsWithoutEncryptedName), path);
    }
    std::string problem;
    if (named) {
        encryptor = OpenPgpEncryptor::For(settings.PasswordFileRecipients, problem);
    }
    return problem;
}

// True when the regular file at `path` starts as an OpenPGP message.
bool FileHoldsOpenPgpMessage(const std::string& path) {
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps opening a FIFO from waiting. Any failure
    // counts as not holding a message.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    // 64 bytes cover the armour header. A failed or empty read leaves an empty head, which never
    // looks like a message.
    std::string head(64, '\0');
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    ::close(fd);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return LooksLikeOpenPgpMessage(head);
}

// The journal is unlinked by path only when asked and a session exists; the session is then
// dropped from the settings.
void EndSession(BatchSettings& settings, bool removeJournal) {
    if (settings.PasswordFileRun && removeJournal) {
        ::unlink(settings.PasswordFileRun->journalPath.c_str());
    }
    settings.PasswordFileRun.reset();
}

}  // namespace

std::string PasswordFileEncryptionProblem(const BatchSettings& settings) {
    // The encryptor is made and dropped at once, so the recipients and their keys are checked
    // without opening the file.
    std::unique_ptr<OpenPgpEncryptor> encryptor;
    return EncryptionProblem(settings, encryptor);
}

namespace passwordfile_detail {

bool WriteRecordsFile(const std::string& path, TiXmlDocument* base, const RecordSource& next,
                      const bool& failed, std::string* kept, OpenPgpEncryptor* encryptor,
                      const std::string& clearCsvPrefix) {
    // Writes either into the XML document `base`, or as CSV lines after clearCsvPrefix. `failed`
    // is a reference to the reader's error flag, so a read error seen while streaming makes the
    // result false.
    const auto writeRecords = [&](BufferedWriter& out) {
        if (base != nullptr) {
            return WriteXmlWithRecords(*base, next, failed, out);
        }
        out.Put(clearCsvPrefix);
        RecordTexts record;
        while (next(record)) {
            out.Put(CsvLine(record));
        }
        return !failed;
    };
    // Without an encryptor, the records are written straight into the replacement file.
    if (encryptor == nullptr) {
        return ReplaceFileWith(path, writeRecords, kept);
    }
    return ReplaceFileWith(
        path,
        [&](BufferedWriter& out) {
            // The clear text stays in memory; only the message goes to the file.
            std::string clear;
            BufferedWriter inMemory(&clear);
            std::string message;
            std::string reason;
            // Short-circuit order: Encrypt runs only when every record was written and the memory
            // writer finished. The clear text is wiped whatever the outcome. On any failure
            // `message` stays empty, so nothing but an empty put follows.
            const bool encrypted =
                writeRecords(inMemory) && inMemory.Finish() &&
                encryptor->Encrypt(clear, NamesArmouredFile(path), message, reason);
            WipeText(clear);
            out.Put(message);
            return encrypted;
        },
        kept);
}

}  // namespace passwordfile_detail

RecordCopyCheck SetRecordCopyCheck(RecordCopyCheck check) {
    // Returns the check it replaces so that the caller can put it back.
    const RecordCopyCheck previous = g_recordCopyCheck;
    g_recordCopyCheck = check;
    return previous;
}

RecordCopyCheck CurrentRecordCopyCheck() {
    return g_recordCopyCheck;
}

bool OpenPasswordFile(BatchSettings& settings, std::string& errorText) {
    // An empty name means there is no password file: false is returned and errorText is left
    // unset.
    if (settings.PasswordFile.empty()) {
        return false;
    }
    // Whatever an earlier run left open is closed and dropped, with its journal kept, before this
    // run starts.
    bool ignored = true;
    CloseCsvStream(settings, ignored);
    settings.PasswordFileXml.Clear();
    EndSession(settings, false);
    const bool xml = NamesXmlFile(settings.PasswordFile);
    settings.PasswordFileKind = xml ? kPasswordFileXml : kPasswordFileCsv;
    const std::string& path = settings.PasswordFile;

    struct stat existing {};
    // lstat sees a symbolic link at the path instead of following it. An absent file passes these
    // checks.
    const bool present = ::lstat(path.c_str(), &existing) == 0;
    if (present && S_ISLNK(existing.st_mode)) {
        errorText = FormatMessage(Tr(kMessagePasswordFileIsLink), path);
        return false;
    }
    if (present && S_ISDIR(existing.st_mode)) {
        errorText = FormatMessage(Tr(kMessagePasswordFileIsFolder), path);
        return false;
    }
    if (present && !S_ISREG(existing.st_mode)) {
        errorText = FormatMessage(Tr(kMessagePasswordFileNotRegular), path);
        return false;
    }
    const bool encrypted = NamesEncryptedFile(path);
    std::unique_ptr<OpenPgpEncryptor> encryptor;
    // Checked before the journal is locked, so a bad name or key leaves no journal behind.
    if (std::string problem = EncryptionProblem(settings, encryptor); !problem.empty()) {
        errorText = problem;
        return false;
    }

    auto session = std::make_shared<PasswordFileSession>();
    session->path = path;
    session->journalPath = PasswordJournalPath(path);
    // A negative descriptor means LockJournal failed and has set errorText itself.
    session->journalFd = LockJournal(path, session->journalPath, errorText);
    if (session->journalFd < 0) {
        return false;
    }
    // A refused run leaves no journal behind, but one that still holds records of a run that
    // died.
    const auto refuse = [&](const std::string& text) {
        errorText = text;
        settings.PasswordFileXml.Clear();
        bool closed = true;
        CloseCsvStream(settings, closed);
        struct stat journal {};
        if (::fstat(session->journalFd, &journal) == 0 && journal.st_size == 0) {
            ::unlink(session->journalPath.c_str());
        }
        return false;
    };
    // Leftover temporary files of the password file and of its resume list are removed before
    // anything is read.
    RemoveStaleTemporaries(path);
    RemoveStaleTemporaries(ResumeListPath(path));

    std::string journalBytes;
    // The journal is read whole. A non-empty journal is what an earlier run left behind.
    if (ReadRegularFile(session->journalPath, journalBytes) != ReadResult::Read) {
        return refuse(Tr(kMessageCantCreatePasswordFile));
    }
    if (!journalBytes.empty()) {
        JournalContent journal;
        // DecryptJournalLines runs on journalBytes before ParseJournal reads them; its failure is
        // reported with the journal's path and the reason.
        if (std::string reason; !DecryptJournalLines(journalBytes, reason)) {
            return refuse(UndecryptableJournalMessage(session->journalPath, reason));
        }
        if (!ParseJournal(journalBytes, journal)) {
            return refuse(FormatMessage(Tr(kMessageUnreadableJournal), session->journalPath));
        }
        // journal.xml and journal.encrypted are taken from the file's current name.
        journal.xml = xml;
        journal.encrypted = encrypted;
        // Only a complete journal is recovered; an incomplete one is just emptied below.
        if (journal.complete) {
            RecoveryPlan plan =
                PlanRecovery(path, session->journalPath, journal, g_recordCopyCheck);
            if (std::string failure;
                !CarryOutRecovery(path, journal, plan, failure, encryptor.get())) {
                return refuse(failure);
            }
            // A failed resume-list change does not refuse the run; it becomes one more line of the
            // notice.
            if (std::string failure; !ChangeResumeList(path, plan.resumed, {}, failure)) {
                plan.lines.push_back(
                    FillIn(Tr("{0} The recovered documents are not skipped when the run is "
                              "resumed."),
                           {failure}));
            }
            session->notice = RecoveryNotice(path, plan);
        }
        // The journal is emptied after any recovery, so this run's header starts it afresh.
        if (::ftruncate(session->journalFd, 0) != 0) {
            return refuse(Tr(kMessageCantCreatePasswordFile));
        }
    }

    // The journal's bytes may hold records, so they are overwritten once they have been used.
    WipeText(journalBytes);
    session->replacing = !settings.AppendPasswords;
    // Records go to the journal for XML files, replaced files and encrypted files. Only a clear
    // CSV file that is appended to gets them written straight in.
    session->journalsRecords = xml || session->replacing || encrypted;
    session->copies = settings.SaveFile;
    session->canonicalPath = CanonicalName(path);
    struct stat now {};
    // A missing or empty file counts as holding nothing, which decides below whether it must be
    // read.
    const bool holdsBytes = ::lstat(path.c_str(), &now) == 0 && now.st_size > 0;

    const std::string advice = encrypted ? Tr(kAdviceNewEncryptedFile) : "";
    // Example: replacing a .gpg file that already starts as a message decrypts nothing, and an XML
    // run only starts an empty document. A replaced encrypted file that holds no message falls
    // through to the layout check below.
    if (encrypted && session->replacing && holdsBytes && FileHoldsOpenPgpMessage(path)) {
        // Replaced whole and kept under a numbered name as it is: nothing of it is read.
        if (xml) {
            NewXmlDocument(settings.PasswordFileXml);
        }
    } else if (xml && settings.AppendPasswords && holdsBytes) {
        if (std::string reason; !LoadXmlDocument(path, settings.PasswordFileXml, &reason)) {
            return refuse(FormatMessage(Tr(kMessageCantLoadPasswordFile), path + ": " + reason) +
                          advice);
        }
        if (std::string problem = XmlLayoutProblem(settings.PasswordFileXml); !problem.empty()) {
            return refuse(NotAPasswordFile(path, problem));
        }
        if (std::string problem = XmlTextsProblem(settings.PasswordFileXml); !problem.empty()) {
            return refuse(NotAPasswordFile(path, problem));
        }
    } else if (encrypted && !xml && settings.AppendPasswords) {
        if (std::string problem; !ReadClearCsvFile(path, session->clearCsvPrefix, problem)) {
            return refuse(problem + advice);
        }
    } else if (std::string problem = PasswordFileLayoutProblem(path); !problem.empty()) {
        return refuse(problem);
    } else if (xml) {
        NewXmlDocument(settings.PasswordFileXml);
    } else if (settings.AppendPasswords) {
        settings.PasswordFileStream = OpenCsvForAppending(path);
        if (settings.PasswordFileStream == nullptr) {
            return refuse(Tr(kMessageCantCreatePasswordFile));
        }
    }

    std::string reason;
    // The header carries this run's kind, whether it replaces, and whether it copies. The session
    // is stored in the settings only after the header is written.
    if (!AppendToJournal(*session, JournalHeader(xml, session->replacing, session->copies),
                         reason)) {
        return refuse(Tr(kMessageCantCreatePasswordFile));
    }
    session->encryptor = std::move(encryptor);
    settings.PasswordFileRun = std::move(session);
    return true;
}

std::string PasswordFileNotice(const BatchSettings& settings) {
    const PasswordFileSession* session = SessionOf(settings);
    return session != nullptr ? session->notice : std::string();
}

std::string PasswordRecordProblem(const BatchSettings& settings, const std::string& path,
                                  const std::string& openPassword,
                                  const std::string& permissionsPassword) {
    // Only an XML file limits the texts; for CSV no problem is reported.
    if (settings.PasswordFileKind != kPasswordFileXml) {
        return {};
    }
    for (const std::string* text : {&path, &openPassword, &permissionsPassword}) {
        if (std::string problem = XmlTextProblem(*text); !problem.empty()) {
            // XmlTextProblem's text is translated here through Tr.
            return Tr(problem.c_str());
        }
    }
    return {};
}

bool WritePasswordRecord(BatchSettings& settings, const std::string& path,
                         const std::string& openPassword, const std::string& permissionsPassword,
                         std::string* reason, const RecordedInput& input) {
    std::string ignoredReason;
    std::string& why = reason != nullptr ? *reason : ignoredReason;
    PasswordFileSession* session = SessionOf(settings);
    if (session == nullptr) {
        why = Tr("The password file is not open.");
        return false;
    }
    if (std::string problem =
            PasswordRecordProblem(settings, path, openPassword, permissionsPassword);
        !problem.empty()) {
        why = problem;
        return false;
    }
    const RecordTexts record{RecordTimeText(), path, openPassword, permissionsPassword, input};
    // hasLastRecord is cleared first, so a record that fails below cannot be withdrawn as if it
    // were the last one.
    session->hasLastRecord = false;
    session->journalBeforeLast = session->journalEnd;

    // Appended clear CSV: the record goes into the file now, after a trace line in the journal.
    if (!session->journalsRecords) {
        if (settings.PasswordFileStream == nullptr) {
            why = Tr("The password file is not open.");
            return false;
        }
        const int fd = ::fileno(settings.PasswordFileStream);
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            why = ErrnoReason(errno);
            return false;
        }
        // The file's size before the record is the offset the trace line names. It is also the
        // length that a failed write or a withdrawal truncates the file back to.
        session->csvBeforeLast = info.st_size;
        // Where the record starts, so that a later run can take it back when its copy was never
        // placed.
        if (!AppendToJournal(*session, JournalTraceLine(session->csvBeforeLast, record), why)) {
            return false;
        }
        // Written straight to the descriptor: no byte of a failed record waits in a buffer.
        if (!WriteAll(fd, CsvLine(record))) {
            why = ErrnoReason(errno);
            if (::ftruncate(fd, session->csvBeforeLast) != 0) {
                // Left torn; the next run ends the line before it appends.
            }
            // The trace line is taken back too, because no record followed it.
            CutJournalBack(*session);
            return false;
        }
        session->hasLastRecord = true;
        return true;
    }

    // A journaled XML run needs its document, which is cleared by a refusal or a close.
    if (settings.PasswordFileKind == kPasswordFileXml &&
        settings.PasswordFileXml.RootElement() == nullptr) {
        why = Tr("The password file is not open.");
        return false;
    }
    // An encrypted run's journal line needs a secret key to read, so the clear record is also kept
    // in `records` for the close and the resume list. It is pushed only after its line is in the
    // journal.
    if (session->encryptor != nullptr) {
        std::string line;
        if (!EncryptedJournalLine(*session->encryptor, record, line, why) ||
            !AppendToJournal(*session, line, why)) {
            return false;
        }
        session->records.push_back(record);
    } else if (!AppendToJournal(*session, JournalLine(record), why)) {
        return false;
    }
    session->hasLastRecord = true;
    return true;
}

bool WithdrawLastPasswordRecord(BatchSettings& settings) {
    PasswordFileSession* session = SessionOf(settings);
    if (session == nullptr || !session->hasLastRecord) {
        return false;
    }
    session->hasLastRecord = false;
    // For appended CSV, the file is cut back to its size before the record. If that fails, the
    // journal is left uncut and the record can no longer be withdrawn.
    if (!session->journalsRecords &&
        (settings.PasswordFileStream == nullptr ||
         ::ftruncate(::fileno(settings.PasswordFileStream), session->csvBeforeLast) != 0)) {
        return false;
    }
    if (!CutJournalBack(*session)) {
        return false;
    }
    // The in-memory copy is popped only after the journal was cut, which keeps the two in step.
    if (session->encryptor != nullptr) {
        session->records.pop_back();
    }
    return true;
}

bool IsPasswordFileOfRun(const BatchSettings& settings, const std::string& path,
                         const std::optional<std::pair<dev_t, ino_t>>& identity) {
    const PasswordFileSession* session = SessionOf(settings);
    if (session == nullptr) {
        return false;
    }
    // With the identity of an open file, a device and inode match with the journal, the password
    // file or its resume list settles it. Otherwise the names are compared.
    if (identity) {
        const auto same = [&identity](const struct stat& file) {
            return file.st_dev == identity->first && file.st_ino == identity->second;
        };
        struct stat journal {};
        if (::fstat(session->journalFd, &journal) == 0 && same(journal)) {
            return true;
        }
        for (const std::string& own : {session->path, ResumeListPath(session->path)}) {
            struct stat file {};
            if (::stat(own.c_str(), &file) == 0 && same(file)) {
                return true;
            }
        }
    }
    // Fallback by name: the canonical path, that path with the journal suffix, and its resume list
    // all belong to the run.
    const std::string name = CanonicalName(path);
    return name == session->canonicalPath || name == session->canonicalPath + kJournalSuffix ||
           name == ResumeListPath(session->canonicalPath);
}

bool PutRunOnResumeList(BatchSettings& settings, std::string& error) {
    PasswordFileSession* session = SessionOf(settings);
    if (session == nullptr) {
        error = Tr("The password file is not open.");
        return false;
    }
    if (!session->copies) {
        return true;  // records that name documents have no copy to find again
    }
    // The inputs of secured records come from `records` for an encrypted run and from the
    // journal's records and traces for a clear one.
    std::vector<ResumeEntry> secured;
    for (const auto& record : session->records) {
        secured.push_back({record.input, record.path});
    }
    // An encrypted run passes 0 instead of journalEnd, and its records come from memory above.
    JournalReader journal(session->journalFd, session->encryptor ? 0 : session->journalEnd);
    for (RecordTexts record; journal.NextRecordOrTrace(record);) {
        secured.push_back({record.input, record.path});
    }
    if (journal.failed) {
        // TRANSLATORS: {0} is the resume list, {1} the journal of the run.
        error = FillIn(Tr("Can't update {0}: can't read back {1}."),
                       {ResumeListPath(session->path), session->journalPath});
        return false;
    }
    if (!ChangeResumeList(session->path, secured, {}, error)) {
        // Its records are in the file already; its traces name their inputs for the next run.
        session->keepJournal = !session->journalsRecords;
        return false;
    }
    return true;
}

bool TakeOffResumeList(BatchSettings& settings, const std::vector<std::string>& inputs,
                       std::string& error) {
    PasswordFileSession* session = SessionOf(settings);
    if (session == nullptr) {
        error = Tr("The password file is not open.");
        return false;
    }
    return ChangeResumeList(session->path, {}, inputs, error);
}

bool ClosePasswordFileChecked(BatchSettings& settings, std::string& errorText, bool* recordsKept,
                              std::string* notice) {
    // The outputs are reset first, so every return path leaves them meaning nothing kept and no
    // notice unless set below.
    if (recordsKept != nullptr) {
        *recordsKept = false;
    }
    if (notice != nullptr) {
        notice->clear();
    }
    PasswordFileSession* session = SessionOf(settings);
    bool closedCleanly = true;
    // The records of the run are in the journal; they are streamed from it into the file.
    const bool xml = settings.PasswordFileKind == kPasswordFileXml;
    // Only a run whose records are journaled rewrites the file, and an XML run also needs its
    // document still loaded. An appended clear CSV file already holds its records.
    if (session != nullptr &&
        (xml ? settings.PasswordFileXml.RootElement() != nullptr : session->journalsRecords)) {
        // An encrypted file's records are kept in memory: its journal needs a secret key to read.
        JournalReader journal(session->journalFd, session->encryptor ? 0 : session->journalEnd);
        std::size_t next = 0;
        // The source reads from the journal for a clear run. For an encrypted run it gives out
        // `records` in order, counting them in `next`.
        const RecordSource records = [&](RecordTexts& record) {
            if (session->encryptor == nullptr) {
                return journal.Next(record);
            }
            if (next == session->records.size()) {
                return false;
            }
            record = session->records[next++];
            return true;
        };
        std::string kept;
        closedCleanly =
            WriteRecordsFile(settings.PasswordFile, xml ? &settings.PasswordFileXml : nullptr,
                             records, journal.failed, session->replacing ? &kept : nullptr,
                             session->encryptor.get(), session->clearCsvPrefix);
        if (closedCleanly && !kept.empty() && notice != nullptr) {
            *notice = KeptFileNotice(kept);
        }
    }
    settings.PasswordFileXml.Clear();
    // closedCleanly goes by reference into CloseCsvStream before it is tested.
    CloseCsvStream(settings, closedCleanly);
    const bool keepJournal = session != nullptr && session->keepJournal;
    // On success, the journal is removed unless PutRunOnResumeList asked for it to be kept.
    if (closedCleanly) {
        ReachTestStep("password-file-written");
        EndSession(settings, !keepJournal);
        return true;
    }
    errorText = FormatMessage(Tr(kMessageCantSavePasswordFile), settings.PasswordFile);
    // An appended clear CSV run reports its records as kept, even though the close failed.
    if (session != nullptr && !session->journalsRecords) {
        // An appended CSV file got each record when it was written; only the last sync failed.
        if (recordsKept != nullptr) {
            *recordsKept = true;
        }
        EndSession(settings, !keepJournal);
        return false;
    }
    if (session != nullptr && session->journalsRecords) {
        // Records still in the journal go into the file at the next run.
        struct stat held {};
        struct stat named {};
        // The records count as kept only when the open descriptor is still the file at the
        // journal's path and it syncs. Only then is the journal added to the message. The journal
        // is never removed on this path.
        const bool kept = ::fstat(session->journalFd, &held) == 0 &&
                          ::stat(session->journalPath.c_str(), &named) == 0 &&
                          held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
                          ::fsync(session->journalFd) == 0;
        if (kept) {
            errorText =
                FillIn(Tr("{0} Its records are kept in {1} and go into it at the next run."),
                       {errorText, session->journalPath});
        }
        if (recordsKept != nullptr) {
            *recordsKept = kept;
        }
    }
    EndSession(settings, false);
    return false;
}

void ClosePasswordFile(BatchSettings& settings) {
    std::string ignored;
    // Any error text, and the kept and notice outputs, are ignored.
    ClosePasswordFileChecked(settings, ignored);
}
