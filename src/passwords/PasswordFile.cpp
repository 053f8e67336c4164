#include "passwords/PasswordFile.h"

#include "passwords/BoundedXml.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string_view>
#include <vector>

// The state of an open password file, beyond what BatchSettings holds.
struct PasswordFileSession {
    PasswordFileSession() = default;
    PasswordFileSession(const PasswordFileSession&) = delete;
    PasswordFileSession& operator=(const PasswordFileSession&) = delete;
    ~PasswordFileSession() {
        if (journalFd >= 0) {
            ::close(journalFd);  // releases the lock
        }
    }

    int journalFd = -1;  // locked while the run holds the password file
    std::string journalPath;
    std::string path;  // the password file as opened
    bool replacing = false;
    bool journalsRecords = false;  // records go to the journal (XML, and CSV that is replaced)
    bool copies = true;            // records name placed copies, not documents
    off_t journalEnd = 0;

    // The last record, for WithdrawLastPasswordRecord.
    bool hasLastRecord = false;
    off_t journalBeforeLast = 0;
    off_t csvBeforeLast = 0;

    std::string notice;
    std::string canonicalPath;  // for IsPasswordFileOfRun
};

namespace {

RecordClock g_recordClock = nullptr;
RecordCopyCheck g_recordCopyCheck = nullptr;

constexpr const char* kJournalSuffix = ".journal";
constexpr const char* kJournalMagic = "Sealbatch journal";
constexpr const char* kTemporaryInfix = ".tmp-";
// How much of a CSV file is read to tell whether it is a password file.
constexpr std::size_t kPasswordFileHeadSize = 64 * 1024;

// ---- kinds and CSV lines ----

// Only the last three characters count, in any case: ".XML" and "passwordsxml" are XML.
bool NamesXmlFile(const std::string& path) {
    if (path.size() < 3) {
        return false;
    }
    std::string tail = path.substr(path.size() - 3);
    for (char& c : tail) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == "xml";
}

}  // namespace

std::string QuotedCsvField(const std::string& field) {
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') {
            quoted.push_back('"');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string PlainCsvField(const std::string& field) {
    return field.find_first_of(",\"\r\n") == std::string::npos ? field : QuotedCsvField(field);
}

namespace {

struct RecordTexts {
    std::string time;
    std::string path;
    std::string openPassword;
    std::string permissionsPassword;
};

std::string CsvLine(const RecordTexts& record) {
    return PlainCsvField(record.time) + "," + PlainCsvField(record.path) + "," +
           QuotedCsvField(record.openPassword) + "," + QuotedCsvField(record.permissionsPassword) +
           "\r\n";
}

// ---- XML records ----

}  // namespace

std::size_t Utf8CharacterLength(const std::string& text, std::size_t at, std::uint32_t* code) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (byte < 0x80) {
        length = 1;
        value = byte;
    } else if ((byte & 0xE0) == 0xC0) {
        length = 2;
        value = byte & 0x1Fu;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3;
        value = byte & 0x0Fu;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4;
        value = byte & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if ((length > 1 && value < smallest[length]) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    if (code != nullptr) {
        *code = value;
    }
    return length;
}

namespace {

// A record whose texts pass this check prints as well-formed XML 1.0.
std::string XmlTextProblem(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t code = 0;
        const std::size_t length = Utf8CharacterLength(text, i, &code);
        if (length == 0) {
            return kReasonNotUtf8;
        }
        if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE ||
            code == 0xFFFF) {
            return kReasonControlCharacters;
        }
        i += length;
    }
    return {};
}

TiXmlElement* NewXmlRecord(const RecordTexts& record) {
    auto* element = new TiXmlElement("record");
    const std::pair<const char*, const std::string*> fields[] = {
        {"time", &record.time},
        {"filepath", &record.path},
        {"password_open", &record.openPassword},
        {"password_perms", &record.permissionsPassword},
    };
    for (const auto& [name, value] : fields) {
        auto* child = new TiXmlElement(name);
        child->LinkEndChild(new TiXmlText(value->c_str()));
        element->LinkEndChild(child);
    }
    return element;
}

void NewXmlDocument(TiXmlDocument& document) {
    document.Clear();
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* records = new TiXmlElement("records");
    document.LinkEndChild(records);
    records->LinkEndChild(new TiXmlComment(kPasswordFileComment));
}

// ---- files ----

bool WriteAll(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string ErrnoReason(int error) {
    std::string text = std::strerror(error);
    return text + ".";
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with its folder resolved, so that two spellings of one place compare equal.
std::string CanonicalName(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(FolderOf(path).c_str(), resolved) == nullptr) {
        return path;
    }
    std::string folder = resolved;
    return (folder == "/" ? "" : folder) + "/" + NameOf(path);
}

// Temporary files beside `path` are "<path>.tmp-<random>"; only the holder of the lock makes
// them, so whatever of them it finds was left by a run that died. Made with O_EXCL, so never
// through a symbolic link.
int OpenTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    temporaryPath = path + kTemporaryInfix + "XXXXXX";
    return ::mkostemp(temporaryPath.data(), O_CLOEXEC);
}

void RemoveStaleTemporaries(const std::string& path) {
    const std::string prefix = NameOf(path) + kTemporaryInfix;
    DIR* folder = ::opendir(FolderOf(path).c_str());
    if (folder == nullptr) {
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            stale.push_back(FolderOf(path) + "/" + name);
        }
    }
    ::closedir(folder);
    for (const auto& file : stale) {
        ::unlink(file.c_str());
    }
}

// Ends a line that an earlier failure left torn, so that the next record starts a line of its
// own. False when the file could not be read or written.
bool EndTornLine(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    if (info.st_size == 0) {
        return true;
    }
    char last = 0;
    if (::pread(fd, &last, 1, info.st_size - 1) != 1) {
        return false;
    }
    return last == '\n' || WriteAll(fd, "\r\n");
}

// Writes to a descriptor through a buffer of its own; after the first failure nothing more is
// written and Finish returns false.
class BufferedWriter {
  public:
    explicit BufferedWriter(int fd) : fd_(fd) {}
    void Put(const std::string& bytes) {
        buffer_ += bytes;
        if (buffer_.size() >= kFlushSize) {
            Flush();
        }
    }
    // Puts `text` with every line end written as CR LF.
    void PutCrLf(const std::string& text) {
        for (const char c : text) {
            if (c == '\n') {
                buffer_.push_back('\r');
            }
            buffer_.push_back(c);
        }
        if (buffer_.size() >= kFlushSize) {
            Flush();
        }
    }
    bool Finish() {
        Flush();
        return ok_;
    }

  private:
    static constexpr std::size_t kFlushSize = 1 << 16;
    void Flush() {
        ok_ = ok_ && WriteAll(fd_, buffer_);
        buffer_.clear();
    }
    int fd_;
    bool ok_ = true;
    std::string buffer_;
};

bool SameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// True when the two open files hold the same bytes.
bool SameBytes(int first, int second) {
    struct stat firstInfo {};
    struct stat secondInfo {};
    if (::fstat(first, &firstInfo) != 0 || ::fstat(second, &secondInfo) != 0 ||
        firstInfo.st_size != secondInfo.st_size) {
        return false;
    }
    std::array<char, 65536> a{};
    std::array<char, 65536> b{};
    for (off_t at = 0; at < firstInfo.st_size;) {
        const ssize_t got = ::pread(first, a.data(), a.size(), at);
        if (got <= 0 || ::pread(second, b.data(), static_cast<std::size_t>(got), at) != got ||
            std::memcmp(a.data(), b.data(), static_cast<std::size_t>(got)) != 0) {
            return false;
        }
        at += got;
    }
    return true;
}

// Copies what `from` holds into a new file at `to`, made with mode 0600 and O_EXCL (so never
// through a symbolic link). -1 when `to` exists, 0 on failure, 1 when copied.
int CopyIntoNewFile(int from, const std::string& to) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return errno == EEXIST ? -1 : 0;
    }
    std::array<char, 65536> chunk{};
    bool copied = true;
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(from, chunk.data(), chunk.size(), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!WriteAll(fd, std::string(chunk.data(), static_cast<std::size_t>(got)))) {
            copied = false;
            break;
        }
        at += got;
    }
    copied = copied && ::fsync(fd) == 0;
    copied = ::close(fd) == 0 && copied;
    if (!copied) {
        ::unlink(to.c_str());
    }
    return copied ? 1 : 0;
}

// Keeps the file open at `current` (named `path`) under the first free name "<path>.N", mode
// 0600: a second name for the same file where the file system allows, else a copy. A name that
// already is the same file (kept by a run that died before it replaced `path`) is taken as it
// is. Nothing is ever written through a symbolic link. Empty when it could not be kept.
std::string KeepPreviousFile(const std::string& path, int current) {
    struct stat held {};
    if (::fstat(current, &held) != 0 || ::fchmod(current, 0600) != 0) {
        return {};
    }
    bool linking = true;
    for (int number = 1; number < 100000; ++number) {
        const std::string kept = path + "." + std::to_string(number);
        struct stat there {};
        if (::lstat(kept.c_str(), &there) == 0) {
            if (S_ISREG(there.st_mode) && SameFile(there, held)) {
                return kept;
            }
            continue;
        }
        if (linking) {
            // linkat without AT_SYMLINK_FOLLOW never follows a link at either name.
            if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), 0) == 0) {
                if (::lstat(kept.c_str(), &there) == 0 && SameFile(there, held)) {
                    return kept;
                }
                ::unlink(kept.c_str());  // `path` was replaced meanwhile; not ours to keep
                return {};
            }
            if (errno == EEXIST) {
                continue;
            }
            linking = false;  // no second names here (or too many): copy instead
        }
        const int copied = CopyIntoNewFile(current, kept);
        if (copied >= 0) {
            return copied == 1 ? kept : std::string();
        }
    }
    return {};
}

// Replaces `path` with what `write` puts through a temporary file and a rename: the old content
// stays whole until the new one is complete on disk. A new file gets mode 0600, an existing one
// keeps its mode. With `kept` given, a previous file that holds anything and differs from the
// new content is first kept under another name (KeepPreviousFile), which `kept` receives; when
// it cannot be kept, `path` is not replaced.
bool ReplaceFileWith(const std::string& path, const std::function<bool(BufferedWriter&)>& write,
                     std::string* kept = nullptr) {
    struct stat info {};
    const mode_t mode = (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                            ? static_cast<mode_t>(info.st_mode & 07777)
                            : static_cast<mode_t>(0600);
    std::string temporaryPath;
    const int fd = OpenTemporaryBeside(path, temporaryPath);
    if (fd < 0) {
        return false;
    }
    BufferedWriter writer(fd);
    const bool produced = write(writer);
    bool written = writer.Finish() && produced && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ReachTestStep("password-file-temporary-written");
    if (written && kept != nullptr) {
        kept->clear();
        const int previous = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        struct stat previousInfo {};
        if (previous >= 0 && ::fstat(previous, &previousInfo) == 0 &&
            S_ISREG(previousInfo.st_mode) && previousInfo.st_size > 0 && !SameBytes(previous, fd)) {
            *kept = KeepPreviousFile(path, previous);
            written = !kept->empty();
            ReachTestStep("password-file-kept");
        }
        if (previous >= 0) {
            ::close(previous);
        }
    }
    written = (::close(fd) == 0) && written;
    if (!written || ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

// What `print` writes to a FILE, as TinyXML prints it (LF line ends).
bool PrintedText(const std::function<bool(std::FILE*)>& print, std::string& text) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = ::open_memstream(&buffer, &size);
    if (memory == nullptr) {
        return false;
    }
    const bool printed = print(memory);
    const bool closed = std::fclose(memory) == 0;
    const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
    if (!printed || !closed || buffer == nullptr) {
        return false;
    }
    text.assign(buffer, size);
    return true;
}

bool PrintedDocument(const TiXmlDocument& document, std::string& text) {
    return PrintedText([&](std::FILE* file) { return document.SaveFile(file); }, text);
}

// A record as the root's child prints it.
bool PrintedRecord(const RecordTexts& record, std::string& text) {
    const std::unique_ptr<TiXmlElement> element(NewXmlRecord(record));
    return PrintedText(
        [&](std::FILE* file) {
            element->Print(file, 1);
            return std::ferror(file) == 0;
        },
        text);
}

// Yields the next record into its argument; false at the end.
using RecordSource = std::function<bool(RecordTexts&)>;

// Writes `document` as TinyXML's SaveFile prints it with the records of `next` added as the
// root's last children, every line end as CR LF, holding one record at a time: the document is
// printed once with a marker record in their place, and the records are printed where the
// marker stands. `failed` tells when the source could not be read.
bool WriteXmlWithRecords(TiXmlDocument& document, const RecordSource& next, const bool& failed,
                         BufferedWriter& out) {
    RecordTexts record;
    std::string text;
    if (!next(record)) {
        if (failed || !PrintedDocument(document, text)) {
            return false;
        }
        out.PutCrLf(text);
        return true;
    }
    std::random_device random;
    const std::string token =
        "sealbatch-marker-" + std::to_string(random()) + "-" + std::to_string(random());
    const RecordTexts marker{token, token, token, token};
    TiXmlElement* root = document.RootElement();
    TiXmlNode* markerNode = root->LinkEndChild(NewXmlRecord(marker));
    std::string markerText;
    const bool printed = PrintedDocument(document, text) && PrintedRecord(marker, markerText);
    root->RemoveChild(markerNode);
    const auto at = printed ? text.rfind(markerText) : std::string::npos;
    if (at == std::string::npos) {
        return false;
    }
    out.PutCrLf(text.substr(0, at));
    bool first = true;
    std::string recordText;
    do {
        if (!PrintedRecord(record, recordText)) {
            return false;
        }
        if (!first) {
            out.PutCrLf("\n");
        }
        out.PutCrLf(recordText);
        first = false;
    } while (next(record));
    if (failed) {
        return false;
    }
    out.PutCrLf(text.substr(at + markerText.size()));
    return true;
}

enum class ReadResult { Read, Missing, NotRegular, Failed };

// Reads a regular file whole, however large (a journal grows with its run); never blocks on a
// pipe.
ReadResult ReadRegularFile(const std::string& path, std::string& bytes) {
    // The password file and its journal are never read through a symbolic link either.
    switch (ReadRegularFileWithin(path, UINTMAX_MAX, bytes, nullptr, false)) {
        case ReadOutcome::kRead:
            return ReadResult::Read;
        case ReadOutcome::kMissing:
            return ReadResult::Missing;
        case ReadOutcome::kFolder:
        case ReadOutcome::kNotRegular:
            return ReadResult::NotRegular;
        case ReadOutcome::kTooLarge:
        case ReadOutcome::kFailed:
            break;
    }
    return ReadResult::Failed;
}

// Parses an XML password file within the bounds of LoadXmlFile, keeping the white space inside
// texts exactly as stored; `reason` (when given) says why it could not.
bool LoadXmlDocument(const std::string& path, TiXmlDocument& document,
                     std::string* reason = nullptr) {
    std::string why;
    const bool loaded = LoadXmlFile(path, document, why, false);
    if (reason != nullptr) {
        *reason = why;
    }
    return loaded;
}

// ---- the journal ----
// First line "Sealbatch journal\t2\t<csv|xml>\t<append|replace>\t<copies|names>\t<crc>", then one
// line per record. XML, and CSV that is replaced: "R\t<time>\t<path>\t<open>\t<perms>\t<crc>".
// CSV that is appended to: "C\t<length of the file before the record>\t<crc>", written before
// the record goes into the file. Texts have %, tab, CR and LF written as %XX; <crc> is the CRC-32
// of the line before its last tab, as eight hex digits. "names" says that records name
// documents, not placed copies. Format 1 (an older build) has no <crc>, no copies field and no
// "C" lines. A last line without its line end was cut by the death of its run.

constexpr const char* kJournalFormat = "2";
constexpr const char* kJournalFormatWithoutChecksums = "1";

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

std::string ChecksumText(const std::string& body) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(Crc32(body)));
    return text;
}

std::string ChecksummedLine(const std::string& body) {
    return body + "\t" + ChecksumText(body) + "\n";
}

// The line without its checksum, when the checksum holds.
bool ChecksumHolds(const std::string& line, std::string& body) {
    const auto tab = line.rfind('\t');
    if (tab == std::string::npos || line.size() - tab != 9) {
        return false;
    }
    body = line.substr(0, tab);
    return line.compare(tab + 1, 8, ChecksumText(body)) == 0;
}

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
        if (i + 2 >= text.size()) {
            return false;
        }
        const std::string hex = text.substr(i + 1, 2);
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
            return false;
        }
        plain.push_back(static_cast<char>(std::strtol(hex.c_str(), nullptr, 16)));
        i += 2;
    }
    return true;
}

std::string JournalHeader(bool xml, bool replacing, bool copies) {
    return ChecksummedLine(std::string(kJournalMagic) + "\t" + kJournalFormat + "\t" +
                           (xml ? "xml" : "csv") + "\t" + (replacing ? "replace" : "append") +
                           "\t" + (copies ? "copies" : "names"));
}

std::string JournalLine(const RecordTexts& record) {
    return ChecksummedLine(
        "R\t" + JournalEscaped(record.time) + "\t" + JournalEscaped(record.path) + "\t" +
        JournalEscaped(record.openPassword) + "\t" + JournalEscaped(record.permissionsPassword));
}

std::string JournalTraceLine(off_t fileLengthBefore) {
    return ChecksummedLine("C\t" + std::to_string(fileLengthBefore));
}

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

bool ParseRecordFields(const std::vector<std::string>& fields, RecordTexts& record) {
    return fields.size() == 5 && fields[0] == "R" && JournalUnescaped(fields[1], record.time) &&
           JournalUnescaped(fields[2], record.path) &&
           JournalUnescaped(fields[3], record.openPassword) &&
           JournalUnescaped(fields[4], record.permissionsPassword);
}

bool ParseTraceFields(const std::vector<std::string>& fields, off_t& fileLengthBefore) {
    if (fields.size() != 2 || fields[0] != "C" || fields[1].empty() || fields[1].size() > 18 ||
        !std::all_of(fields[1].begin(), fields[1].end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    fileLengthBefore = static_cast<off_t>(std::stoll(fields[1]));
    return true;
}

// Reads the records of the journal open at `fd` one at a time, up to `end` (the header skipped),
// so that a run of any length never holds its records in memory. Only the run that wrote the
// journal reads it so, which makes a line whose checksum fails a failure. After Next returned
// false, `failed` tells whether the journal could not be read or parsed.
class JournalReader {
  public:
    JournalReader(int fd, off_t end) : fd_(fd), end_(end) {}

    bool Next(RecordTexts& record) {
        std::string line;
        while (NextLine(line)) {
            if (!headerSkipped_) {
                headerSkipped_ = true;
                continue;
            }
            std::string body;
            if (!ChecksumHolds(line, body) || !ParseRecordFields(SplitTabs(body), record)) {
                failed = true;
                return false;
            }
            return true;
        }
        return false;
    }

    bool failed = false;

  private:
    bool NextLine(std::string& line) {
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
            const auto wanted =
                static_cast<std::size_t>(std::min<off_t>(end_ - offset_, sizeof chunk));
            const ssize_t got = ::pread(fd_, chunk, wanted, offset_);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                failed = true;
                return false;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
            offset_ += got;
        }
    }

    int fd_;
    off_t end_;
    off_t offset_ = 0;
    std::string buffer_;
    std::size_t start_ = 0;
    bool headerSkipped_ = false;
};

// Replaces `path` with the records of `next`: as CSV lines, or added to `base` (XML). With
// `kept` given, the previous file is kept (ReplaceFileWith).
bool WriteRecordsFile(const std::string& path, TiXmlDocument* base, const RecordSource& next,
                      const bool& failed, std::string* kept = nullptr) {
    return ReplaceFileWith(
        path,
        [&](BufferedWriter& out) {
            if (base != nullptr) {
                return WriteXmlWithRecords(*base, next, failed, out);
            }
            RecordTexts record;
            while (next(record)) {
                out.Put(CsvLine(record));
            }
            return !failed;
        },
        kept);
}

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
    RecordTexts record;           // of an "R" line
    bool pathKnown = false;
    bool passwordsKnown = false;
};

struct JournalContent {
    bool complete = false;  // the header is whole; a run that died writing it recorded nothing
    bool xml = false;
    bool replacing = false;
    bool checksums = false;
    bool copies = true;  // records name placed copies, not documents
    std::vector<JournalEntry> entries;
};

// What a damaged or cut line still tells: a field is whole when a tab follows it, or when it is
// the last of a format 1 line that ended with all its fields.
void ReadWhatRemains(const std::string& text, bool ended, bool checksums, JournalEntry& entry) {
    const std::vector<std::string> fields = SplitTabs(text);
    const std::size_t whole =
        (!checksums && ended && fields.size() == 5) ? fields.size() : fields.size() - 1;
    entry.trace = fields[0] == "C";
    if (entry.trace) {
        return;
    }
    const auto read = [&](std::size_t index, std::string& into) {
        return index < whole && JournalUnescaped(fields[index], into);
    };
    read(1, entry.record.time);
    entry.pathKnown = read(2, entry.record.path) && !entry.record.path.empty();
    entry.passwordsKnown =
        read(3, entry.record.openPassword) && read(4, entry.record.permissionsPassword);
}

void ParseJournalLine(const std::string& text, bool ended, JournalContent& content,
                      JournalEntry& entry) {
    std::string body = text;
    const bool intact = ended && (!content.checksums || ChecksumHolds(text, body));
    if (intact) {
        const std::vector<std::string> fields = SplitTabs(body);
        if (content.checksums && ParseTraceFields(fields, entry.fileLengthBefore)) {
            entry.trace = true;
            return;
        }
        if (ParseRecordFields(fields, entry.record)) {
            entry.pathKnown = true;
            entry.passwordsKnown = true;
            return;
        }
    }
    entry.state = ended ? LineState::kDamaged : LineState::kCut;
    ReadWhatRemains(text, ended, content.checksums, entry);
}

bool ParseJournalHeader(const std::string& line, JournalContent& content) {
    std::string body = line;
    std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() == 4 && fields[1] == kJournalFormatWithoutChecksums) {
        content.checksums = false;
    } else if (ChecksumHolds(line, body)) {
        fields = SplitTabs(body);
        if (fields.size() != 5 || fields[1] != kJournalFormat ||
            (fields[4] != "copies" && fields[4] != "names")) {
            return false;
        }
        content.checksums = true;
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
    content.complete = true;
    return true;
}

// False when the header cannot be read: then nothing of the journal can be trusted.
bool ParseJournal(const std::string& bytes, JournalContent& content) {
    std::size_t start = 0;
    int line = 0;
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

// A text as a message may show it: control bytes and bytes that are not UTF-8 as \xNN.
std::string ShownText(const std::string& text) {
    std::string shown;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = Utf8CharacterLength(text, i);
        const auto byte = static_cast<unsigned char>(text[i]);
        if (length == 0 || byte < 0x20 || byte == 0x7F ||
            (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            shown += escaped;
            ++i;
            continue;
        }
        shown.append(text, i, length);
        i += length;
    }
    return shown;
}

// ---- what an existing file holds ----

// "MM/DD/YY HH:MM:SS", as FormatRecordTime writes it.
bool IsRecordTime(std::string_view text) {
    constexpr std::string_view kShape = "00/00/00 00:00:00";
    if (text.size() != kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

constexpr const char* kReasonCsvRecordLayout =
    "is not a password record (time as MM/DD/YY HH:MM:SS, path, open password, permissions "
    "password).";

// Why the first bytes of a CSV file are not those of a password file, or empty. Only its first
// record is looked at: it starts with the time as written, or has an empty time and its four
// fields with the passwords quoted. A record cut short by a run that died still starts so.
std::string CsvHeadProblem(const std::string& head) {
    std::size_t start = 0;
    for (int line = 1; start < head.size(); ++line) {
        const auto end = head.find('\n', start);
        std::string text = head.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? head.size() : end + 1;
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        if (text.empty()) {
            continue;
        }
        if (text.size() > 17 && IsRecordTime(std::string_view(text).substr(0, 17)) &&
            text[17] == ',') {
            return {};
        }
        std::vector<CsvRow> rows;
        std::string ignored;
        if (text.front() == ',' && ParseCsvRows(text, rows, ignored) && rows.size() == 1 &&
            rows[0].fields.size() >= 4 && rows[0].fields.back().quoted &&
            rows[0].fields[rows[0].fields.size() - 2].quoted) {
            return {};
        }
        return "its line " + std::to_string(line) + " " + kReasonCsvRecordLayout;
    }
    return {};
}

// Why a parsed XML file is not a password file, or empty: its root is "records", or holds
// "record" elements and no other element.
std::string XmlLayoutProblem(const TiXmlDocument& document) {
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) {
        return "it has no root element.";
    }
    // What verify reads: every record names its copy.
    int index = 0;
    for (const TiXmlElement* record = root->FirstChildElement("record"); record != nullptr;
         record = record->NextSiblingElement("record")) {
        ++index;
        if (record->FirstChildElement("filepath") == nullptr) {
            return "its record " + std::to_string(index) +
                   " has no filepath element, so the copy it belongs to is unknown.";
        }
    }
    const std::string rootName = ShownText(root->ValueStr());
    if (rootName == "records") {
        return {};
    }
    const TiXmlElement* child = root->FirstChildElement();
    for (; child != nullptr; child = child->NextSiblingElement()) {
        if (child->ValueStr() != "record") {
            return "its root element <" + rootName + "> holds <" + ShownText(child->ValueStr()) +
                   ">, not password records (<record> with time, filepath, password_open and "
                   "password_perms).";
        }
    }
    if (root->FirstChildElement() == nullptr) {
        return "its root element is <" + rootName +
               ">, not <records>, and holds no password "
               "record.";
    }
    return {};
}

// Why a parsed XML file holds text that XML readers refuse (TinyXML reads bytes that are not
// UTF-8, and control characters given as references), or empty. Appending would write it back.
std::string XmlTextsProblem(const TiXmlDocument& document) {
    std::vector<const TiXmlNode*> pending = {&document};
    while (!pending.empty()) {
        const TiXmlNode* node = pending.back();
        pending.pop_back();
        // TinyXML reads a declaration's values loosely and prints them back unescaped.
        if (const TiXmlDeclaration* declaration = node->ToDeclaration()) {
            for (const char* value :
                 {declaration->Version(), declaration->Encoding(), declaration->Standalone()}) {
                if (std::string_view(value).find_first_not_of(
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
                    std::string_view::npos) {
                    return "its XML declaration on line " + std::to_string(node->Row()) +
                           " is damaged.";
                }
            }
        }
        std::vector<std::string> texts = {node->ValueStr()};
        if (const TiXmlElement* element = node->ToElement()) {
            for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
                 attribute = attribute->Next()) {
                texts.push_back(attribute->NameTStr());
                texts.push_back(attribute->ValueStr());
            }
        }
        for (const auto& text : texts) {
            if (const std::string problem = XmlTextProblem(text); !problem.empty()) {
                return "its line " + std::to_string(node->Row()) +
                       (problem == kReasonNotUtf8
                            ? " holds text that is not valid UTF-8"
                            : " holds a control character that XML cannot hold") +
                       ", which XML readers refuse.";
            }
        }
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            pending.push_back(child);
        }
    }
    return {};
}

std::string NotAPasswordFile(const std::string& path, const std::string& reason) {
    return "Can't use " + path + " as a password file: " + reason;
}

// The first bytes of the regular file at `path` (never through a link), up to `size`. False when
// it cannot be read.
bool ReadHead(const std::string& path, std::size_t size, std::string& head) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    head.resize(size);
    ssize_t got = -1;
    do {
        got = ::pread(fd, head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    head.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return got >= 0;
}

std::string KeptFileNotice(const std::string& kept) {
    return FormatMessage(kMessagePreviousPasswordFileKept, kept);
}

std::string CountedRecords(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

// What recovery does with a journal: records for the file and for the rescue file, copies to
// remove, how far to cut back an appended CSV file, and what the notice says.
struct RecoveryPlan {
    std::vector<RecordTexts> intoFile;
    std::vector<RecordTexts> rescued;
    std::vector<std::string> copiesToRemove;
    off_t cutCsvTo = -1;
    std::vector<std::string> lines;
};

bool XmlCanHold(const RecordTexts& record) {
    return XmlTextProblem(record.time).empty() && XmlTextProblem(record.path).empty() &&
           XmlTextProblem(record.openPassword).empty() &&
           XmlTextProblem(record.permissionsPassword).empty();
}

bool CopyExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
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
    plan.lines.push_back(
        "The record of " + ShownText(record.path) + " was withdrawn: " +
        (CopyExists(record.path)
             ? "the file there does not open with its passwords and was left as it is."
             : "its copy was never placed."));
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
    std::string line = "Line " + std::to_string(entry.line) + " of " + journalPath +
                       (entry.state == LineState::kCut ? " was cut short" : " is damaged");
    if (!entry.pathKnown) {
        plan.lines.push_back(line + "; the copy it names cannot be read, and has no record.");
        return;
    }
    const std::string shown = ShownText(record.path);
    if (!journal.copies) {
        plan.lines.push_back(line + "; the record of " + shown + " is lost.");
        return;
    }
    if (entry.passwordsKnown && check != nullptr &&
        check(record.path, record.openPassword, record.permissionsPassword)) {
        KeepRecord(journal.xml, record, plan);
        plan.lines.push_back(line + "; its record of " + shown +
                             " was kept: the copy opens with the passwords it holds.");
        return;
    }
    if (!CopyExists(record.path)) {
        plan.lines.push_back(
            line + "; its copy " + shown +
            (last ? " was never placed, so nothing is lost." : " does not exist."));
    } else if (check == nullptr) {
        plan.lines.push_back(line + "; " + shown + " was not checked and has no record.");
    } else if (trusted == nullptr || trusted->count(record.path) != 0) {
        plan.lines.push_back(line + "; " + shown +
                             " does not open with the passwords it holds, but another record "
                             "names it, so it was left as it is.");
    } else if (!LooksLikeCopyOfRun(journal, record.path)) {
        plan.lines.push_back(line + "; " + shown +
                             " does not open with the passwords it holds and has no record; it "
                             "is not where this run put its copies, so it was left as it is.");
    } else {
        // A run writes each line whole in one call, so the damage came later and the copy is
        // most likely this run's; its input is still there to be secured again.
        plan.copiesToRemove.push_back(record.path);
        plan.lines.push_back(line + "; " + shown +
                             " does not open with the passwords it holds and was removed, as "
                             "nobody could open it: secure its input again.");
    }
}

// A CSV file the dead run appended to holds its records; the last trace tells where its last
// record starts, whose copy may never have been placed.
void PlanAppendedCsv(const std::string& path, const std::string& journalPath,
                     const JournalContent& journal, RecordCopyCheck check, RecoveryPlan& plan) {
    if (journal.entries.empty() || !journal.copies) {
        return;
    }
    const JournalEntry& last = journal.entries.back();
    if (last.state == LineState::kCut) {
        return;  // cut while its record was not yet written
    }
    if (last.state == LineState::kDamaged || !last.trace) {
        plan.lines.push_back("Line " + std::to_string(last.line) + " of " + journalPath +
                             " is damaged; the last record in " + path + " was not checked.");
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
        plan.lines.push_back("The last record in " + path +
                             " was not checked: the file is not "
                             "as the journal " +
                             journalPath + " says.");
        return;
    }
    if (tail.empty()) {
        return;  // the run died before its last record reached the file
    }
    if (tail.find('\n') == std::string::npos) {
        plan.cutCsvTo = last.fileLengthBefore;
        plan.lines.push_back("A record cut short at the end of " + path +
                             " was removed: its copy was never placed.");
        return;
    }
    std::vector<CsvRow> rows;
    std::string error;
    if (!ParseCsvRows(tail, rows, error) || rows.size() != 1 || rows[0].fields.size() != 4 ||
        !tail.ends_with("\r\n")) {
        plan.lines.push_back("The last record in " + path + " was not checked: it is not as " +
                             "Sealbatch writes records.");
        return;
    }
    const auto& fields = rows[0].fields;
    const std::string& copy = fields[1].value;
    if (check == nullptr || check(copy, fields[2].value, fields[3].value)) {
        return;
    }
    plan.cutCsvTo = last.fileLengthBefore;
    plan.lines.push_back("The record of " + ShownText(copy) + " was withdrawn from " + path + ": " +
                         (CopyExists(copy)
                              ? "the file there does not open with its passwords and was left "
                                "as it is."
                              : "its copy was never placed."));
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

RecoveryPlan PlanRecovery(const std::string& path, const std::string& journalPath,
                          const JournalContent& journal, RecordCopyCheck check) {
    RecoveryPlan plan;
    if (!journal.xml && !journal.replacing) {
        PlanAppendedCsv(path, journalPath, journal, check, plan);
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
            plan.lines.push_back("Line " + std::to_string(entry.line) + " of " + journalPath +
                                 " does not belong in it and was left out.");
        } else if (last && journal.checksums && journal.copies) {
            PlanLastRecord(journal.xml, entry, check, plan);
        } else {
            KeepRecord(journal.xml, entry.record, plan);
        }
    }
    return plan;
}

// Locks the journal of `path`, creating it when missing. -1 with errorText set on failure.
int LockJournal(const std::string& path, const std::string& journalPath, std::string& errorText) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(journalPath.c_str(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            errorText = errno == ELOOP ? FormatMessage(kMessagePasswordFileIsLink, journalPath)
                                       : kMessageCantCreatePasswordFile;
            return -1;
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            errorText = FormatMessage(kMessagePasswordFileNotRegular, journalPath);
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            errorText = error == EWOULDBLOCK ? FormatMessage(kMessagePasswordFileInUse, path)
                                             : kMessageCantCreatePasswordFile;
            return -1;
        }
        // The run that held it may have removed it between our open and our lock.
        struct stat named {};
        if (::stat(journalPath.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            return fd;
        }
        ::close(fd);
    }
    errorText = FormatMessage(kMessagePasswordFileInUse, path);
    return -1;
}

// Puts the records of a run that died into the file, as that run would have at its end, keeping
// the file it replaces as that run would have (`kept` receives where).
bool RecoverRecords(const std::string& path, bool xml, bool replacing,
                    const std::vector<RecordTexts>& records, std::string& errorText,
                    std::string& kept) {
    TiXmlDocument document;
    if (xml) {
        std::string existing;
        const bool present = ReadRegularFile(path, existing) != ReadResult::Missing;
        if (replacing || !present) {
            NewXmlDocument(document);
        } else if (!LoadXmlDocument(path, document)) {
            errorText = FormatMessage(kMessageCantLoadPasswordFile, path);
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
    if (!WriteRecordsFile(path, xml ? &document : nullptr, source, failed,
                          replacing ? &kept : nullptr)) {
        errorText = FormatMessage(kMessageCantSavePasswordFile, path);
        return false;
    }
    return true;
}

// Appends records an XML file cannot hold to the rescue file beside it, made with mode 0600.
bool RescueRecords(const std::string& path, const std::vector<RecordTexts>& records,
                   std::string& errorText) {
    if (records.empty()) {
        return true;
    }
    const std::string rescuePath = RescuedRecordsPath(path);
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
        errorText = FormatMessage(kMessageCantSavePasswordFile, rescuePath);
    }
    return written;
}

// Carries out `plan`: what the journal holds stays there until every part is written. A file
// that the recovered run replaces is kept, and the plan's notice says where.
bool CarryOutRecovery(const std::string& path, const JournalContent& journal, RecoveryPlan& plan,
                      std::string& errorText) {
    if (!RescueRecords(path, plan.rescued, errorText)) {
        return false;
    }
    std::string kept;
    if ((journal.xml || journal.replacing) &&
        !RecoverRecords(path, journal.xml, journal.replacing, plan.intoFile, errorText, kept)) {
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
            errorText = FormatMessage(kMessageCantSavePasswordFile, path);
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
        lines.push_back("Recovered " + CountedRecords(plan.intoFile.size()) +
                        " of an interrupted run into " + path + ".");
    }
    if (!plan.rescued.empty()) {
        std::string named;
        for (const auto& record : plan.rescued) {
            named += (named.empty() ? "" : ", ") + ShownText(record.path);
        }
        lines.push_back(CountedRecords(plan.rescued.size()) +
                        " of an interrupted run that an XML file cannot hold went into " +
                        RescuedRecordsPath(path) + " instead: " + named + ".");
    }
    lines.insert(lines.end(), plan.lines.begin(), plan.lines.end());
    std::string notice;
    for (const auto& line : lines) {
        notice += (notice.empty() ? "" : "\n") + line;
    }
    return notice;
}

// Opens the CSV file for appending; a new file gets mode 0600.
std::FILE* OpenCsvForAppending(const std::string& path) {
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || statusFlags < 0 ||
        ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0 || !EndTornLine(fd)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "a");
    if (stream == nullptr) {
        ::close(fd);
    }
    return stream;
}

PasswordFileSession* SessionOf(const BatchSettings& settings) {
    return settings.PasswordFileRun.get();
}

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

// Takes the journal back to its length before the last record.
bool CutJournalBack(PasswordFileSession& session) {
    if (::ftruncate(session.journalFd, session.journalBeforeLast) != 0) {
        return false;
    }
    session.journalEnd = session.journalBeforeLast;
    return true;
}

void EndSession(BatchSettings& settings, bool removeJournal) {
    if (settings.PasswordFileRun && removeJournal) {
        ::unlink(settings.PasswordFileRun->journalPath.c_str());
    }
    settings.PasswordFileRun.reset();
}

void CloseCsvStream(BatchSettings& settings, bool& closedCleanly) {
    if (settings.PasswordFileStream != nullptr) {
        std::FILE* stream = settings.PasswordFileStream;
        settings.PasswordFileStream = nullptr;
        const bool synced = ::fsync(::fileno(stream)) == 0 || errno == EINVAL;
        closedCleanly = (std::fclose(stream) == 0) && synced && closedCleanly;
    }
}

}  // namespace

std::string PasswordJournalPath(const std::string& passwordFile) {
    return passwordFile + kJournalSuffix;
}

std::string RescuedRecordsPath(const std::string& passwordFile) {
    return passwordFile + ".rescued.csv";
}

bool NamesPasswordFileTemporary(const std::string& passwordFile, const std::string& path) {
    const std::string prefix = NameOf(passwordFile) + kTemporaryInfix;
    const std::string name = NameOf(path);
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
           SameFileOrFolder(FolderOf(path), FolderOf(passwordFile));
}

RecordCopyCheck SetRecordCopyCheck(RecordCopyCheck check) {
    const RecordCopyCheck previous = g_recordCopyCheck;
    g_recordCopyCheck = check;
    return previous;
}

PendingJournal ReadPendingJournal(const std::string& passwordFile,
                                  std::vector<StoredPasswordRecord>& records,
                                  std::vector<StoredPasswordRecord>& damaged,
                                  std::string& errorText) {
    records.clear();
    damaged.clear();
    const std::string journalPath = PasswordJournalPath(passwordFile);
    const int fd = ::open(journalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        return PendingJournal::kNone;
    }
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        errorText = FormatMessage(kMessageUnreadableJournal, journalPath);
        return PendingJournal::kUnreadable;
    }
    // A live run holds its journal locked; a shared lock is refused then.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            errorText = FormatMessage(kMessagePasswordFileInUse, passwordFile);
            return PendingJournal::kInUse;
        }
        errorText = FormatMessage(kMessageUnreadableJournal, journalPath);
        return PendingJournal::kUnreadable;
    }
    std::string bytes;
    const bool read = ReadRegularFile(journalPath, bytes) == ReadResult::Read;
    ::close(fd);
    JournalContent journal;
    if (!read || !ParseJournal(bytes, journal)) {
        errorText = FormatMessage(kMessageUnreadableJournal, journalPath);
        return PendingJournal::kUnreadable;
    }
    if (!journal.complete) {
        return PendingJournal::kNone;
    }
    if (!NamesXmlFile(passwordFile) && !journal.replacing) {
        return PendingJournal::kRead;  // its records are in the CSV file already
    }
    for (const auto& entry : journal.entries) {
        const RecordTexts& record = entry.record;
        StoredPasswordRecord stored{record.time, record.path, record.openPassword,
                                    record.permissionsPassword,
                                    "journal line " + std::to_string(entry.line)};
        if (entry.state == LineState::kGood && !entry.trace) {
            records.push_back(std::move(stored));
        } else {
            damaged.push_back(std::move(stored));
        }
    }
    return PendingJournal::kRead;
}

std::string PasswordFileLayoutProblem(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        return {};  // nothing there to lose, or refused for its kind
    }
    if (NamesXmlFile(path)) {
        TiXmlDocument document;
        if (std::string reason; !LoadXmlDocument(path, document, &reason)) {
            return FormatMessage(kMessageCantLoadPasswordFile, path + ": " + reason);
        }
        std::string problem = XmlLayoutProblem(document);
        if (problem.empty()) {
            problem = XmlTextsProblem(document);
        }
        return problem.empty() ? problem : NotAPasswordFile(path, problem);
    }
    std::string head;
    if (!ReadHead(path, kPasswordFileHeadSize, head)) {
        return FormatMessage(kMessageCantLoadPasswordFile, path + ": " + ErrnoReason(errno));
    }
    const std::string problem = CsvHeadProblem(head);
    return problem.empty() ? problem : NotAPasswordFile(path, problem);
}

bool OpenPasswordFile(BatchSettings& settings, std::string& errorText) {
    if (settings.PasswordFile.empty()) {
        return false;
    }
    bool ignored = true;
    CloseCsvStream(settings, ignored);
    settings.PasswordFileXml.Clear();
    EndSession(settings, false);
    const bool xml = NamesXmlFile(settings.PasswordFile);
    settings.PasswordFileKind = xml ? kPasswordFileXml : kPasswordFileCsv;
    const std::string& path = settings.PasswordFile;

    struct stat existing {};
    const bool present = ::lstat(path.c_str(), &existing) == 0;
    if (present && S_ISLNK(existing.st_mode)) {
        errorText = FormatMessage(kMessagePasswordFileIsLink, path);
        return false;
    }
    if (present && S_ISDIR(existing.st_mode)) {
        errorText = FormatMessage(kMessagePasswordFileIsFolder, path);
        return false;
    }
    if (present && !S_ISREG(existing.st_mode)) {
        errorText = FormatMessage(kMessagePasswordFileNotRegular, path);
        return false;
    }

    auto session = std::make_shared<PasswordFileSession>();
    session->path = path;
    session->journalPath = PasswordJournalPath(path);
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
    RemoveStaleTemporaries(path);

    std::string journalBytes;
    if (ReadRegularFile(session->journalPath, journalBytes) != ReadResult::Read) {
        return refuse(kMessageCantCreatePasswordFile);
    }
    if (!journalBytes.empty()) {
        JournalContent journal;
        if (!ParseJournal(journalBytes, journal)) {
            return refuse(FormatMessage(kMessageUnreadableJournal, session->journalPath));
        }
        journal.xml = xml;
        if (journal.complete) {
            RecoveryPlan plan =
                PlanRecovery(path, session->journalPath, journal, g_recordCopyCheck);
            if (std::string failure; !CarryOutRecovery(path, journal, plan, failure)) {
                return refuse(failure);
            }
            session->notice = RecoveryNotice(path, plan);
        }
        if (::ftruncate(session->journalFd, 0) != 0) {
            return refuse(kMessageCantCreatePasswordFile);
        }
    }

    session->replacing = !settings.AppendPasswords;
    session->journalsRecords = xml || session->replacing;
    session->copies = settings.SaveFile;
    session->canonicalPath = CanonicalName(path);
    struct stat now {};
    const bool holdsBytes = ::lstat(path.c_str(), &now) == 0 && now.st_size > 0;

    if (xml && settings.AppendPasswords && holdsBytes) {
        if (std::string reason; !LoadXmlDocument(path, settings.PasswordFileXml, &reason)) {
            return refuse(FormatMessage(kMessageCantLoadPasswordFile, path + ": " + reason));
        }
        if (std::string problem = XmlLayoutProblem(settings.PasswordFileXml); !problem.empty()) {
            return refuse(NotAPasswordFile(path, problem));
        }
        if (std::string problem = XmlTextsProblem(settings.PasswordFileXml); !problem.empty()) {
            return refuse(NotAPasswordFile(path, problem));
        }
    } else if (std::string problem = PasswordFileLayoutProblem(path); !problem.empty()) {
        return refuse(problem);
    } else if (xml) {
        NewXmlDocument(settings.PasswordFileXml);
    } else if (settings.AppendPasswords) {
        settings.PasswordFileStream = OpenCsvForAppending(path);
        if (settings.PasswordFileStream == nullptr) {
            return refuse(kMessageCantCreatePasswordFile);
        }
    }

    std::string reason;
    if (!AppendToJournal(*session, JournalHeader(xml, session->replacing, session->copies),
                         reason)) {
        return refuse(kMessageCantCreatePasswordFile);
    }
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
    if (settings.PasswordFileKind != kPasswordFileXml) {
        return {};
    }
    for (const std::string* text : {&path, &openPassword, &permissionsPassword}) {
        if (std::string problem = XmlTextProblem(*text); !problem.empty()) {
            return problem;
        }
    }
    return {};
}

bool WritePasswordRecord(BatchSettings& settings, const std::string& path,
                         const std::string& openPassword, const std::string& permissionsPassword,
                         std::string* reason) {
    std::string ignoredReason;
    std::string& why = reason != nullptr ? *reason : ignoredReason;
    PasswordFileSession* session = SessionOf(settings);
    if (session == nullptr) {
        why = "The password file is not open.";
        return false;
    }
    if (std::string problem =
            PasswordRecordProblem(settings, path, openPassword, permissionsPassword);
        !problem.empty()) {
        why = problem;
        return false;
    }
    const RecordTexts record{RecordTimeText(), path, openPassword, permissionsPassword};
    session->hasLastRecord = false;
    session->journalBeforeLast = session->journalEnd;

    if (settings.PasswordFileKind != kPasswordFileXml && !session->replacing) {
        if (settings.PasswordFileStream == nullptr) {
            why = "The password file is not open.";
            return false;
        }
        const int fd = ::fileno(settings.PasswordFileStream);
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            why = ErrnoReason(errno);
            return false;
        }
        session->csvBeforeLast = info.st_size;
        // Where the record starts, so that a later run can take it back when its copy was never
        // placed.
        if (!AppendToJournal(*session, JournalTraceLine(session->csvBeforeLast), why)) {
            return false;
        }
        // Written straight to the descriptor: no byte of a failed record waits in a buffer.
        if (!WriteAll(fd, CsvLine(record))) {
            why = ErrnoReason(errno);
            if (::ftruncate(fd, session->csvBeforeLast) != 0) {
                // Left torn; the next run ends the line before it appends.
            }
            CutJournalBack(*session);
            return false;
        }
        session->hasLastRecord = true;
        return true;
    }

    if (settings.PasswordFileKind == kPasswordFileXml &&
        settings.PasswordFileXml.RootElement() == nullptr) {
        why = "The password file is not open.";
        return false;
    }
    if (!AppendToJournal(*session, JournalLine(record), why)) {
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
    if (settings.PasswordFileKind != kPasswordFileXml && !session->replacing &&
        (settings.PasswordFileStream == nullptr ||
         ::ftruncate(::fileno(settings.PasswordFileStream), session->csvBeforeLast) != 0)) {
        return false;
    }
    return CutJournalBack(*session);
}

bool IsPasswordFileOfRun(const BatchSettings& settings, const std::string& path) {
    const PasswordFileSession* session = SessionOf(settings);
    if (session == nullptr) {
        return false;
    }
    struct stat candidate {};
    if (::stat(path.c_str(), &candidate) == 0) {
        struct stat journal {};
        if (::fstat(session->journalFd, &journal) == 0 && journal.st_dev == candidate.st_dev &&
            journal.st_ino == candidate.st_ino) {
            return true;
        }
        struct stat file {};
        if (::stat(session->path.c_str(), &file) == 0 && file.st_dev == candidate.st_dev &&
            file.st_ino == candidate.st_ino) {
            return true;
        }
    }
    const std::string name = CanonicalName(path);
    return name == session->canonicalPath || name == session->canonicalPath + kJournalSuffix;
}

bool ClosePasswordFileChecked(BatchSettings& settings, std::string& errorText, bool* recordsKept,
                              std::string* notice) {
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
    if (session != nullptr &&
        (xml ? settings.PasswordFileXml.RootElement() != nullptr : session->replacing)) {
        JournalReader journal(session->journalFd, session->journalEnd);
        const RecordSource records = [&](RecordTexts& record) { return journal.Next(record); };
        std::string kept;
        closedCleanly =
            WriteRecordsFile(settings.PasswordFile, xml ? &settings.PasswordFileXml : nullptr,
                             records, journal.failed, session->replacing ? &kept : nullptr);
        if (closedCleanly && !kept.empty() && notice != nullptr) {
            *notice = KeptFileNotice(kept);
        }
    }
    settings.PasswordFileXml.Clear();
    CloseCsvStream(settings, closedCleanly);
    if (closedCleanly) {
        ReachTestStep("password-file-written");
        EndSession(settings, true);
        return true;
    }
    errorText = FormatMessage(kMessageCantSavePasswordFile, settings.PasswordFile);
    if (session != nullptr && !session->journalsRecords) {
        // An appended CSV file got each record when it was written; only the last sync failed.
        if (recordsKept != nullptr) {
            *recordsKept = true;
        }
        EndSession(settings, true);
        return false;
    }
    if (session != nullptr && session->journalsRecords) {
        // Records still in the journal go into the file at the next run.
        struct stat held {};
        struct stat named {};
        const bool kept = ::fstat(session->journalFd, &held) == 0 &&
                          ::stat(session->journalPath.c_str(), &named) == 0 &&
                          held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
                          ::fsync(session->journalFd) == 0;
        if (kept) {
            errorText += " Its records are kept in " + session->journalPath +
                         " and go into it at the next run.";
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
    ClosePasswordFileChecked(settings, ignored);
}

std::string FormatRecordTime(std::time_t when) {
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) {
        return {};
    }
    char buffer[128];
    const int length = std::snprintf(
        buffer, sizeof buffer, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
        (local.tm_year % 100 + 100) % 100, local.tm_hour, local.tm_min, local.tm_sec);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::string RecordTimeText() {
    const std::time_t now = g_recordClock != nullptr ? g_recordClock() : std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) {
        return {};
    }
    return FormatRecordTime(now);
}

RecordClock SetRecordClock(RecordClock clock) {
    const RecordClock previous = g_recordClock;
    g_recordClock = clock;
    return previous;
}
