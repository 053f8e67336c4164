// What the parts of the password file (PasswordFile.cpp and the PasswordFile*.cpp and
// PasswordJournal.cpp beside it) share: the state of an open file, a record's texts, and small
// file helpers. Not for use outside this folder.
#pragma once

#include "passwords/EncryptedFile.h"
#include "passwords/PasswordFile.h"
#include "passwords/ResumeList.h"

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace passwordfile_detail {

struct RecordTexts {
    std::string time;
    std::string path;
    std::string openPassword;
    std::string permissionsPassword;
    RecordedInput input{};  // kept in the journal only, never in the password file
};

}  // namespace passwordfile_detail

// The state of an open password file, beyond what BatchSettings holds.
struct PasswordFileSession {
    PasswordFileSession() = default;
    PasswordFileSession(const PasswordFileSession&) = delete;
    PasswordFileSession& operator=(const PasswordFileSession&) = delete;
    ~PasswordFileSession() {
        if (journalFd >= 0) {
            ::close(journalFd);  // releases the lock
        }
        for (auto& record : records) {
            WipeText(record.openPassword);
            WipeText(record.permissionsPassword);
        }
        WipeText(clearCsvPrefix);
    }

    int journalFd = -1;  // locked while the run holds the password file
    std::string journalPath;
    std::string path;  // the password file as opened
    bool replacing = false;
    bool journalsRecords = false;  // records go to the journal (XML, and CSV that is replaced)
    bool copies = true;            // records name placed copies, not documents
    // The resume list could not take the run's inputs: the journal of an appended CSV file stays
    // at the end, so that the next run's recovery puts them on the list.
    bool keepJournal = false;
    off_t journalEnd = 0;

    // The last record, for WithdrawLastPasswordRecord.
    bool hasLastRecord = false;
    off_t journalBeforeLast = 0;
    off_t csvBeforeLast = 0;

    std::string notice;
    std::string canonicalPath;  // for IsPasswordFileOfRun

    // An encrypted password file (its name ends in .gpg or .asc): no record reaches the disk in
    // clear. The journal holds each record encrypted, and the run keeps its records here to
    // write the file at its end, so that it needs no secret key unless it appends.
    std::unique_ptr<OpenPgpEncryptor> encryptor;
    std::vector<passwordfile_detail::RecordTexts> records;
    std::string clearCsvPrefix;  // the records of an encrypted CSV file the run appends to
};

namespace passwordfile_detail {

// Only the last three characters count, in any case: ".XML" and "passwordsxml" are XML.
bool NamesXmlFile(const std::string& path);

// Writes all of `bytes`, going on after an interrupted write; false on a failure.
bool WriteAll(int fd, const std::string& bytes);

// The text of `error`, ending in a full stop.
std::string ErrnoReason(int error);

// The folder of `path` ("." when it names none) and its last name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Yields the next record into its argument; false at the end.
using RecordSource = std::function<bool(RecordTexts&)>;

enum class ReadResult { Read, Missing, NotRegular, Failed };

// Reads a regular file whole, however large (a journal grows with its run); never blocks on a
// pipe.
ReadResult ReadRegularFile(const std::string& path, std::string& bytes);

// Replaces `path` with the records of `next`: as CSV lines (after `clearCsvPrefix`), or added to
// `base` (XML). With `kept` given, the previous file is kept (ReplaceFileWith). With `encryptor`
// given, the file is one OpenPGP message of those bytes (armoured when the name ends in .asc),
// and their clear text never reaches the disk.
bool WriteRecordsFile(const std::string& path, TiXmlDocument* base, const RecordSource& next,
                      const bool& failed, std::string* kept = nullptr,
                      OpenPgpEncryptor* encryptor = nullptr,
                      const std::string& clearCsvPrefix = {});

// A text as a message may show it: control bytes and bytes that are not UTF-8 as \xNN.
std::string ShownText(const std::string& text);

}  // namespace passwordfile_detail
