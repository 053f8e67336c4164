/*
 * Keeps the line journal from which a dead run's password records are recovered, in the format
 * that the comment below describes. Writers build header, record (R), trace (C) and encrypted (E)
 * lines, each ending in a CRC-32 checksum, and AppendToJournal writes them at session.journalEnd
 * while LockJournal holds an exclusive flock on the file. Recovery goes the other way.
 * ReadJournalOfDeadRun takes a shared lock to tell a dead run from a live one, DecryptJournalLines
 * turns E lines back into checksummed plain lines, and ParseJournal splits the bytes into entries
 * that are good, damaged or cut. ReadPendingJournal sorts those entries into records and damaged
 * records, and JournalReader streams the lines of an open journal up to a set end.
 */
#include "passwords/PasswordJournal.h"

#include "platform/Files.h"
#include "platform/Translation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace passwordfile_detail;

namespace {

// The first field of every header; a header with anything else there is refused.
constexpr const char* kJournalMagic = "Sealbatch journal";

// ---- the journal ----
// First line "Sealbatch journal\t3\t<csv|xml>\t<append|replace>\t<copies|names>\t<crc>", then one
// line per record. XML, and CSV that is replaced:
// "R\t<time>\t<path>\t<open>\t<perms>\t<input>\t<size>\t<mtime>\t<crc>". CSV that is appended
// to: "C\t<length of the file before the record>\t<path>\t<input>\t<size>\t<mtime>\t<crc>",
// written before the record goes into the file. <input> is the absolute path of the input the
// record belongs to (empty for none), <size> and <mtime> (nanoseconds) what identified its
// content then (-1 when unknown). Texts have %, tab, CR and LF written as %XX; <crc> is the
// CRC-32 of the line before its last tab, as eight hex digits. "names" says that records name
// documents, not placed copies. Format 2 (an older build) has no input fields and "C" lines
// without <path>; format 1 has no <crc>, no copies field and no "C" lines either. A last line
// without its line end was cut by the death of its run.

constexpr const char* kJournalFormat = "3";

constexpr const char* kJournalFormatWithoutInputs = "2";

constexpr const char* kJournalFormatWithoutChecksums = "1";

// A table-driven reflected CRC-32. The 256-entry table is built on the first call and kept for
// every later call.
std::uint32_t Crc32(const std::string& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < entries.size(); ++n) {
            std::uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit) {
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// Eight lower-case hex digits and the terminating NUL fill the nine bytes.
std::string ChecksumText(const std::string& body) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(Crc32(body)));
    return text;
}

// The suffix is always ten bytes (a tab, eight digits and LF), which EncryptedJournalLine relies
// on when it strips it.
std::string ChecksummedLine(const std::string& body) {
    return body + "\t" + ChecksumText(body) + "\n";
}

// The line without its checksum, when the checksum holds.
bool ChecksumHolds(const std::string& line, std::string& body) {
    // Exactly eight characters must follow the last tab, and the body excludes that tab. The
    // comparison is on text, so an upper-case checksum does not hold.
    const auto tab = line.rfind('\t');
    if (tab == std::string::npos || line.size() - tab != 9) {
        return false;
    }
    body = line.substr(0, tab);
    return line.compare(tab + 1, 8, ChecksumText(body)) == 0;
}

// The input fields that end a line of format 3, from `first` on.
bool ParseInputFields(const std::vector<std::string>& fields, std::size_t first,
                      RecordedInput& input) {
    // Callers check the field count first, so fields[first] to fields[first + 2] exist: R lines
    // pass 5 of their 8 fields and C lines pass 3 of their 6.
    return JournalUnescaped(fields[first], input.path) &&
           ParseJournalNumber(fields[first + 1], input.size) &&
           ParseJournalNumber(fields[first + 2], input.modifiedNs);
}

bool ParseRecordFields(const std::vector<std::string>& fields, bool withInput,
                       RecordTexts& record) {
    // Format 3 R lines have 8 fields (R, four texts and three input fields), while formats 1 and 2
    // have 5. A bad escape in any text fails the whole line.
    return fields.size() == (withInput ? 8u : 5u) && fields[0] == "R" &&
           JournalUnescaped(fields[1], record.time) && JournalUnescaped(fields[2], record.path) &&
           JournalUnescaped(fields[3], record.openPassword) &&
           JournalUnescaped(fields[4], record.permissionsPassword) &&
           (!withInput || ParseInputFields(fields, 5, record.input));
}

// Format 3 traces also name the record's copy and input, in `record`.
bool ParseTraceFields(const std::vector<std::string>& fields, bool withInput,
                      off_t& fileLengthBefore, RecordTexts& record) {
    // Format 3 C lines have 6 fields and format 2 lines only 2. A negative or non-numeric length
    // fails, and `record` may be partly filled when false is returned.
    std::int64_t length = -1;
    if (fields.size() != (withInput ? 6u : 2u) || fields[0] != "C" ||
        !ParseJournalNumber(fields[1], length) || length < 0) {
        return false;
    }
    if (withInput &&
        (!JournalUnescaped(fields[2], record.path) || !ParseInputFields(fields, 3, record.input))) {
        return false;
    }
    fileLengthBefore = static_cast<off_t>(length);
    return true;
}

// What a damaged or cut line still tells: a field is whole when a tab follows it, or when it is
// the last of a format 1 line that ended with all its fields.
void ReadWhatRemains(const std::string& text, bool ended, bool checksums, JournalEntry& entry) {
    // `whole` counts the fields that a tab follows. A cut "R\ttime\tpa" splits into three fields,
    // so `whole` is 2 and only the time is read. SplitTabs returns at least one field, so size() -
    // 1 cannot wrap.
    const std::vector<std::string> fields = SplitTabs(text);
    const std::size_t whole =
        (!checksums && ended && fields.size() == 5) ? fields.size() : fields.size() - 1;
    // A trace entry keeps no texts from a damaged line.
    entry.trace = fields[0] == "C";
    if (entry.trace) {
        return;
    }
    const auto read = [&](std::size_t index, std::string& into) {
        return index < whole && JournalUnescaped(fields[index], into);
    };
    read(1, entry.record.time);
    // A path counts as known only when it is read and is not empty; the passwords count only when
    // both are read.
    entry.pathKnown = read(2, entry.record.path) && !entry.record.path.empty();
    entry.passwordsKnown =
        read(3, entry.record.openPassword) && read(4, entry.record.permissionsPassword);
}

void ParseJournalLine(const std::string& text, bool ended, JournalContent& content,
                      JournalEntry& entry) {
    std::string body = text;
    // A line is intact only with its line end and, when the journal has checksums, a matching
    // checksum. For format 1 the whole text is the body.
    const bool intact = ended && (!content.checksums || ChecksumHolds(text, body));
    if (intact) {
        const std::vector<std::string> fields = SplitTabs(body);
        // Only checksummed formats have trace lines, so a format 1 line is never tried as one.
        if (content.checksums &&
            ParseTraceFields(fields, content.inputs, entry.fileLengthBefore, entry.record)) {
            entry.trace = true;
            return;
        }
        if (ParseRecordFields(fields, content.inputs, entry.record)) {
            entry.pathKnown = true;
            entry.passwordsKnown = true;
            return;
        }
    }
    // A line that fails is still kept as an entry: damaged when it ended, cut when the file
    // stopped inside it, with whatever can still be read.
    entry.state = ended ? LineState::kDamaged : LineState::kCut;
    ReadWhatRemains(text, ended, content.checksums, entry);
}

bool ParseJournalHeader(const std::string& line, JournalContent& content) {
    std::string body = line;
    std::vector<std::string> fields = SplitTabs(line);
    // A format 1 header has four fields and no checksum. Any other header needs a checksum that
    // holds, five fields, format 3 or 2, and "copies" or "names".
    if (fields.size() == 4 && fields[1] == kJournalFormatWithoutChecksums) {
        content.checksums = false;
    } else if (ChecksumHolds(line, body)) {
        fields = SplitTabs(body);
        if (fields.size() != 5 ||
            (fields[1] != kJournalFormat && fields[1] != kJournalFormatWithoutInputs) ||
            (fields[4] != "copies" && fields[4] != "names")) {
            return false;
        }
        content.checksums = true;
        content.inputs = fields[1] == kJournalFormat;
        content.copies = fields[4] == "copies";
    } else {
        return false;
    }
    if (fields[0] != kJournalMagic || (fields[2] != "csv" && fields[2] != "xml") ||
        (fields[3] != "append" && fields[3] != "replace")) {
        return false;
    }
    content.xml = fields[2] == "xml";
    content.replacing = fields[3] == "replace";
    // `complete` tells ReadJournalOfDeadRun that a whole header was read; without it the journal
    // counts as none.
    content.complete = true;
    return true;
}

}  // namespace

namespace passwordfile_detail {

// Escaping % as well keeps decoding unambiguous: "50%\t" becomes "50%25%09", and a literal "%09"
// in a text becomes "%2509".
std::string JournalEscaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '%':
                escaped += "%25";
                break;
            case '\t':
                escaped += "%09";
                break;
            case '\n':
                escaped += "%0A";
                break;
            case '\r':
                escaped += "%0D";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return escaped;
}

bool JournalUnescaped(const std::string& text, std::string& plain) {
    plain.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            plain.push_back(text[i]);
            continue;
        }
        // A % needs two more characters, so a text ending in "%4" fails.
        if (i + 2 >= text.size()) {
            return false;
        }
        const std::string hex = text.substr(i + 1, 2);
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
            return false;
        }
        // Any two hex digits are accepted, so "%41" decodes to 'A' even though JournalEscaped
        // writes only four escapes.
        plain.push_back(static_cast<char>(std::strtol(hex.c_str(), nullptr, 16)));
        i += 2;
    }
    return true;
}

// n tabs give n + 1 fields, empty ones included. An empty line gives one empty field, and "a\t"
// gives "a" and "".
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == '\t') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

bool ParseJournalNumber(const std::string& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars accepts a leading minus but not a plus, and it reports int64 overflow as an
    // error. Trailing characters and an empty text also fail, so "-1" parses while "+1" and "12x"
    // do not.
    return !text.empty() && text[0] != '+' && error == std::errc() && stop == end;
}

// JournalHeader always writes format 3, with a checksum.
std::string JournalHeader(bool xml, bool replacing, bool copies) {
    return ChecksummedLine(std::string(kJournalMagic) + "\t" + kJournalFormat + "\t" +
                           (xml ? "xml" : "csv") + "\t" + (replacing ? "replace" : "append") +
                           "\t" + (copies ? "copies" : "names"));
}

namespace {

std::string InputFields(const RecordedInput& input) {
    return JournalEscaped(input.path) + "\t" + std::to_string(input.size) + "\t" +
           std::to_string(input.modifiedNs);
}

}  // namespace

std::string JournalLine(const RecordTexts& record) {
    return ChecksummedLine(
        "R\t" + JournalEscaped(record.time) + "\t" + JournalEscaped(record.path) + "\t" +
        JournalEscaped(record.openPassword) + "\t" + JournalEscaped(record.permissionsPassword) +
        "\t" + InputFields(record.input));
}

bool EncryptedJournalLine(OpenPgpEncryptor& encryptor, const RecordTexts& record, std::string& line,
                          std::string& reason) {
    std::string clear = JournalLine(record);
    // Only the body is encrypted. DecryptJournalLines gives the decrypted body a fresh checksum,
    // so it becomes an intact line again.
    clear.resize(clear.size() - 10);  // its tab, checksum and line end
    std::string message;
    const bool encrypted = encryptor.Encrypt(clear, true, message, reason);
    // The clear text is wiped whether or not encryption succeeded.
    WipeText(clear);
    if (encrypted) {
        // The message is escaped like any text, so its tabs and line ends cannot split the journal
        // line.
        line = ChecksummedLine("E\t" + JournalEscaped(message));
    }
    return encrypted;
}

std::string UndecryptableJournalMessage(const std::string& journalPath, const std::string& reason) {
    // TRANSLATORS: {0} is the journal's path, {1} why it can't be decrypted.
    return FillIn(Tr("Can't recover the records of an interrupted run from {0}: {1}. The journal "
                     "is kept as it is: run again where a secret key that decrypts it is at hand."),
                  {journalPath, reason});
}

bool DecryptJournalLines(std::string& bytes, std::string& reason) {
    // The first line is never an E line, so without "\nE\t" there is nothing to decrypt and the
    // bytes stay as they are.
    if (bytes.find("\nE\t") == std::string::npos) {
        return true;
    }
    std::string clear;
    std::size_t start = 0;
    for (int line = 1; start < bytes.size(); ++line) {
        const auto end = bytes.find('\n', start);
        const bool ended = end != std::string::npos;
        const std::string text = bytes.substr(start, ended ? end - start : std::string::npos);
        start = ended ? end + 1 : bytes.size();
        // The header and every non-E line are copied unchanged, with a line end only when they had
        // one.
        if (line == 1 || text.compare(0, 2, "E\t") != 0) {
            clear += text + (ended ? "\n" : "");
            continue;
        }
        std::string body;
        const std::vector<std::string> fields =
            ended && ChecksumHolds(text, body) ? SplitTabs(body) : std::vector<std::string>();
        std::string message;
        if (fields.size() != 2 || !JournalUnescaped(fields[1], message)) {
            // A cut or damaged E line becomes a bare "E" line, which parses later as a damaged or
            // cut entry with nothing known.
            clear += ended ? "E\n" : "E";
            continue;
        }
        std::string record;
        // One line that cannot be decrypted fails the whole journal. The partial clear text is
        // wiped, and the reason names that line.
        if (std::string why; !DecryptOpenPgpMessage(message, record, why)) {
            WipeText(clear);
            reason = FillIn(Tr("its line {0} can't be decrypted here: {1}"),
                            {std::to_string(line), why});
            return false;
        }
        // A decrypted body containing a line end would split into several lines, so it is replaced
        // by a bare E line.
        clear += record.find('\n') == std::string::npos ? ChecksummedLine(record) : "E\n";
        WipeText(record);
    }
    // The encrypted bytes are wiped before the clear text replaces them.
    WipeText(bytes);
    bytes = std::move(clear);
    return true;
}

// The length comes first, then the path and input fields, escaped the same way as on an R line.
std::string JournalTraceLine(off_t fileLengthBefore, const RecordTexts& record) {
    return ChecksummedLine("C\t" + std::to_string(fileLengthBefore) + "\t" +
                           JournalEscaped(record.path) + "\t" + InputFields(record.input));
}

bool ParseJournal(const std::string& bytes, JournalContent& content) {
    std::size_t start = 0;
    int line = 0;
    // Lines are numbered from 1, header included, and entry.line keeps that number for messages.
    // Empty bytes return true with `complete` unset.
    while (start < bytes.size()) {
        const auto end = bytes.find('\n', start);
        const bool ended = end != std::string::npos;
        const std::string text = bytes.substr(start, ended ? end - start : std::string::npos);
        start = ended ? end + 1 : bytes.size();
        ++line;
        if (line == 1) {
            if (!ended) {
                return true;  // a header cut by a run that died before its first record
            }
            // A header that is whole but not recognised fails the parse, which the caller reports
            // as an unreadable journal.
            if (!ParseJournalHeader(text, content)) {
                return false;
            }
            continue;
        }
        JournalEntry entry;
        entry.line = line;
        ParseJournalLine(text, ended, content, entry);
        content.entries.push_back(std::move(entry));
    }
    return true;
}

int LockJournal(const std::string& path, const std::string& journalPath, std::string& errorText) {
    // Up to 100 rounds of open and lock; each round that finds the file removed under it starts
    // again with a fresh open.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // O_NOFOLLOW refuses a symbolic link with ELOOP, O_NONBLOCK keeps the open from waiting on
        // a special file, and a new journal is created readable by its owner only.
        const int fd = ::open(journalPath.c_str(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            errorText = errno == ELOOP ? FormatMessage(Tr(kMessagePasswordFileIsLink), journalPath)
                                       : Tr(kMessageCantCreatePasswordFile);
            return -1;
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            errorText = FormatMessage(Tr(kMessagePasswordFileNotRegular), journalPath);
            return -1;
        }
        // A non-blocking exclusive lock: EWOULDBLOCK means another run holds it, reported as the
        // password file being in use.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            errorText = error == EWOULDBLOCK ? FormatMessage(Tr(kMessagePasswordFileInUse), path)
                                             : Tr(kMessageCantCreatePasswordFile);
            return -1;
        }
        // The run that held it may have removed it between our open and our lock.
        struct stat named {};
        // The descriptor is returned only when the path still names the inode that was locked. The
        // caller then owns it, and the lock lasts until it is closed.
        if (::stat(journalPath.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            return fd;
        }
        ::close(fd);
    }
    // All 100 rounds lost to a removal, which is reported as the file being in use.
    errorText = FormatMessage(Tr(kMessagePasswordFileInUse), path);
    return -1;
}

// Writes the whole line at session.journalEnd, retrying on EINTR and going on after short writes.
// journalEnd moves past the line only when all of it is written, so after a failure the next line
// is written at the same place.
bool AppendToJournal(PasswordFileSession& session, const std::string& line, std::string& reason) {
    const std::string* bytes = &line;
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t written =
            ::pwrite(session.journalFd, bytes->data() + done, bytes->size() - done,
                     session.journalEnd + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            reason = ErrnoReason(errno);
            // Nothing of a failed line may stay: a later line would follow it.
            if (::ftruncate(session.journalFd, session.journalEnd) != 0) {
                // The torn line has no line end, so a recovery drops it.
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    session.journalEnd += static_cast<off_t>(done);
    return true;
}

bool CutJournalBack(PasswordFileSession& session) {
    // Drops everything after session.journalBeforeLast and moves journalEnd there; when truncation
    // fails, journalEnd stays as it was.
    if (::ftruncate(session.journalFd, session.journalBeforeLast) != 0) {
        return false;
    }
    session.journalEnd = session.journalBeforeLast;
    return true;
}

// The first line each reader sees is the header and is skipped. A line whose checksum fails stops
// reading with `failed` set, while running out of lines returns false without changing `failed`.
bool JournalReader::NextFields(std::vector<std::string>& fields) {
    std::string line;
    while (NextLine(line)) {
        if (!headerSkipped_) {
            headerSkipped_ = true;
            continue;
        }
        std::string body;
        if (!ChecksumHolds(line, body)) {
            failed = true;
            return false;
        }
        fields = SplitTabs(body);
        return true;
    }
    return false;
}

bool JournalReader::Next(RecordTexts& record) {
    std::vector<std::string> fields;
    if (!NextFields(fields)) {
        return false;
    }
    // Only format 3 R lines are accepted here, so a trace line sets `failed`.
    failed = !ParseRecordFields(fields, true, record);
    return !failed;
}

bool JournalReader::NextRecordOrTrace(RecordTexts& record) {
    std::vector<std::string> fields;
    if (!NextFields(fields)) {
        return false;
    }
    // `record` is cleared first because a trace fills only the path and input, which must not mix
    // with a previous record's texts.
    record = {};
    off_t ignored = 0;
    failed = !ParseRecordFields(fields, true, record) &&
             !ParseTraceFields(fields, true, ignored, record);
    return !failed;
}

// Serves lines from buffer_ and reads up to end_ with pread at offset_ in chunks of at most 64
// KiB. Consumed bytes are dropped before each read, so the buffer holds only a partial line and
// the new chunk.
bool JournalReader::NextLine(std::string& line) {
    for (;;) {
        const auto lineEnd = buffer_.find('\n', start_);
        if (lineEnd != std::string::npos) {
            line.assign(buffer_, start_, lineEnd - start_);
            start_ = lineEnd + 1;
            return true;
        }
        if (offset_ >= end_) {
            return false;  // a torn last line belongs to a copy that was never placed
        }
        buffer_.erase(0, start_);
        start_ = 0;
        char chunk[65536];
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(end_ - offset_, sizeof chunk));
        const ssize_t got = ::pread(fd_, chunk, wanted, offset_);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte read before end_ means the file is shorter than expected; it counts as a
        // failure, like an error.
        if (got <= 0) {
            failed = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
        offset_ += got;
    }
}

}  // namespace passwordfile_detail

std::string PasswordJournalPath(const std::string& passwordFile) {
    return passwordFile + kJournalSuffix;
}

namespace passwordfile_detail {

PendingJournal ReadJournalOfDeadRun(const std::string& passwordFile, JournalContent& journal,
                                    std::string& errorText) {
    const std::string journalPath = PasswordJournalPath(passwordFile);
    // A missing journal simply means there was no interrupted run.
    const int fd = ::open(journalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        return PendingJournal::kNone;
    }
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        errorText = FormatMessage(Tr(kMessageUnreadableJournal), journalPath);
        return PendingJournal::kUnreadable;
    }
    // A live run holds its journal locked; a shared lock is refused then.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only a live run's exclusive lock refuses the shared one; any other flock error makes the
        // journal unreadable.
        if (error == EWOULDBLOCK) {
            errorText = FormatMessage(Tr(kMessagePasswordFileInUse), passwordFile);
            return PendingJournal::kInUse;
        }
        errorText = FormatMessage(Tr(kMessageUnreadableJournal), journalPath);
        return PendingJournal::kUnreadable;
    }
    std::string bytes;
    // The file is read by path while `fd` keeps the shared lock, and closing `fd` afterwards
    // releases it.
    const bool read = ReadRegularFile(journalPath, bytes) == ReadResult::Read;
    ::close(fd);
    // Decryption comes before parsing, so E lines reach ParseJournal as ordinary lines; failing to
    // decrypt has its own message.
    if (std::string reason; read && !DecryptJournalLines(bytes, reason)) {
        errorText = UndecryptableJournalMessage(journalPath, reason);
        return PendingJournal::kUnreadable;
    }
    if (!read || !ParseJournal(bytes, journal)) {
        errorText = FormatMessage(Tr(kMessageUnreadableJournal), journalPath);
        return PendingJournal::kUnreadable;
    }
    journal.encrypted = NamesEncryptedFile(passwordFile);
    // An empty journal, or one whose header was cut, counts as no pending journal.
    return journal.complete ? PendingJournal::kRead : PendingJournal::kNone;
}

}  // namespace passwordfile_detail

PendingJournal ReadPendingJournal(const std::string& passwordFile,
                                  std::vector<StoredPasswordRecord>& records,
                                  std::vector<StoredPasswordRecord>& damaged,
                                  std::string& errorText) {
    // Both lists are emptied first, so every early return leaves them empty.
    records.clear();
    damaged.clear();
    JournalContent journal;
    if (const PendingJournal found = ReadJournalOfDeadRun(passwordFile, journal, errorText);
        found != PendingJournal::kRead) {
        return found;
    }
    // An unencrypted CSV file that was appended to already holds each record, because its C line
    // is written before the record goes in, so no records are returned. XML, replaced and
    // encrypted files take them from the journal.
    if (!NamesXmlFile(passwordFile) && !journal.replacing && !journal.encrypted) {
        return PendingJournal::kRead;  // its records are in the CSV file already
    }
    for (const auto& entry : journal.entries) {
        const RecordTexts& record = entry.record;
        // Each record carries its journal line number as its source, for messages.
        StoredPasswordRecord stored{record.time, record.path, record.openPassword,
                                    record.permissionsPassword,
                                    FillIn(Tr("journal line {0}"), {std::to_string(entry.line)})};
        // Only intact R entries are restored. Damaged lines, cut lines and traces go to `damaged`
        // with whatever fields were read from them.
        if (entry.state == LineState::kGood && !entry.trace) {
            records.push_back(std::move(stored));
        } else {
            damaged.push_back(std::move(stored));
        }
    }
    return PendingJournal::kRead;
}
