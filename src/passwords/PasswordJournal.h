// The journal beside a password file: its line format, reading it back, its lock and writing
// to it while a run holds it.
#pragma once

#include "passwords/PasswordFileInternal.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace passwordfile_detail {

inline constexpr const char* kJournalSuffix = ".journal";

std::string JournalHeader(bool xml, bool replacing, bool copies);

std::string JournalLine(const RecordTexts& record);

// The journal line of `record` for an encrypted password file: "E", its record line (without
// the checksum) as one ASCII-armoured OpenPGP message, and the checksum. False with `reason`.
bool EncryptedJournalLine(OpenPgpEncryptor& encryptor, const RecordTexts& record, std::string& line,
                          std::string& reason);

// Turns the "E" lines of the journal `bytes` into the record lines they hold, decrypted with a
// secret key of the keyring, so that the journal parses as one of a clear file; a damaged or cut
// "E" line stays damaged or cut and tells nothing. False with `reason` (naming the line) when an
// intact line cannot be decrypted; `bytes` are then unchanged.
bool DecryptJournalLines(std::string& bytes, std::string& reason);
// Why the run refuses to start over such a journal, naming it and `reason`.
std::string UndecryptableJournalMessage(const std::string& journalPath, const std::string& reason);

// A line of an appended CSV file's journal: where `record` starts in the file, its copy and input.
std::string JournalTraceLine(off_t fileLengthBefore, const RecordTexts& record);

// Texts in journal and resume list lines: %, tab, CR and LF as %XX.
std::string JournalEscaped(const std::string& text);
// False for a % that does not start two hex digits.
bool JournalUnescaped(const std::string& text, std::string& plain);
std::vector<std::string> SplitTabs(const std::string& line);
// A whole decimal number that fits 64 bits, maybe negative.
bool ParseJournalNumber(const std::string& text, std::int64_t& value);

enum class LineState {
    kGood,     // its checksum holds (format 1: it parses)
    kDamaged,  // ended, but its checksum fails or it does not parse
    kCut,      // the last line, without its line end
};

// One line of a journal after its header, read as far as it can be.
struct JournalEntry {
    int line = 0;  // in the journal, from 1 (the header)
    LineState state = LineState::kGood;
    bool trace = false;           // a "C" line
    off_t fileLengthBefore = -1;  // of a trace that could be read
    RecordTexts record;           // of an "R" line; of format 3 also the copy and input of a trace
    bool pathKnown = false;
    bool passwordsKnown = false;
};

struct JournalContent {
    bool complete = false;  // the header is whole; a run that died writing it recorded nothing
    bool xml = false;
    bool replacing = false;
    bool checksums = false;
    bool inputs = false;     // format 3: lines name the input of their record
    bool copies = true;      // records name placed copies, not documents
    bool encrypted = false;  // of an encrypted password file, written whole at the end
    std::vector<JournalEntry> entries;
};

// Reads the records of the journal open at `fd` one at a time, up to `end` (the header skipped),
// so that a run of any length never holds its records in memory. Only the run that wrote the
// journal reads it so, which makes a line whose checksum fails a failure. After Next returned
// false, `failed` tells whether the journal could not be read or parsed.
class JournalReader {
  public:
    JournalReader(int fd, off_t end) : fd_(fd), end_(end) {}

    bool Next(RecordTexts& record);
    // As Next, but yields the copy and input of "C" lines as well.
    bool NextRecordOrTrace(RecordTexts& record);

    bool failed = false;

  private:
    bool NextLine(std::string& line);
    // The fields of the next line after the header; a line whose checksum fails is a failure.
    bool NextFields(std::vector<std::string>& fields);

    int fd_;
    off_t end_;
    off_t offset_ = 0;
    std::string buffer_;
    std::size_t start_ = 0;
    bool headerSkipped_ = false;
};

// False when the header cannot be read: then nothing of the journal can be trusted.
bool ParseJournal(const std::string& bytes, JournalContent& content);

// Locks the journal of `path`, creating it when missing. -1 with errorText set on failure.
int LockJournal(const std::string& path, const std::string& journalPath, std::string& errorText);

// Adds `line` at the journal's end, whole or not at all; false with `reason` set.
bool AppendToJournal(PasswordFileSession& session, const std::string& line, std::string& reason);

// Takes the journal back to its length before the last record.
bool CutJournalBack(PasswordFileSession& session);

// Reads the journal of a run that died without taking it over: kRead with `journal` filled, or
// kNone for no journal or one that recorded nothing, kInUse, kUnreadable (errorText says why).
PendingJournal ReadJournalOfDeadRun(const std::string& passwordFile, JournalContent& journal,
                                    std::string& errorText);

}  // namespace passwordfile_detail
