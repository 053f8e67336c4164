#include "passwords/PasswordFile.h"

#include "passwords/BoundedXml.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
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

constexpr const char* kJournalSuffix = ".journal";
constexpr const char* kJournalMagic = "Sealbatch journal";
constexpr const char* kTemporaryInfix = ".tmp-";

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

// Time and path are written as they are unless a reader would split or misread them.
std::string PlainCsvField(const std::string& field) {
    return field.find_first_of(",\"\r\n") == std::string::npos ? field : QuotedCsvField(field);
}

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

// A record whose texts pass this check prints as well-formed XML 1.0.
std::string XmlTextProblem(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
                return kReasonControlCharacters;
            }
            ++i;
            continue;
        }
        int length = 0;
        std::uint32_t code = 0;
        if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1Fu;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0Fu;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07u;
        } else {
            return kReasonNotUtf8;
        }
        if (i + static_cast<std::size_t>(length) > text.size()) {
            return kReasonNotUtf8;
        }
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return kReasonNotUtf8;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return kReasonNotUtf8;
        }
        if (code == 0xFFFE || code == 0xFFFF) {
            return kReasonControlCharacters;
        }
        i += static_cast<std::size_t>(length);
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
// them, so whatever of them it finds was left by a run that died.
int OpenTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    temporaryPath = path + kTemporaryInfix + "XXXXXX";
    return ::mkstemp(temporaryPath.data());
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

// Replaces `path` with what `write` puts through a temporary file and a rename: the old content
// stays whole until the new one is complete on disk. A new file gets mode 0600, an existing one
// keeps its mode.
bool ReplaceFileWith(const std::string& path, const std::function<bool(BufferedWriter&)>& write) {
    struct stat info {};
    const mode_t mode = (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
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
    written = (::close(fd) == 0) && written;
    ReachTestStep("password-file-temporary-written");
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
    switch (ReadRegularFileWithin(path, UINTMAX_MAX, bytes)) {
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
    const bool loaded = LoadXmlFile(path, document, why);
    if (reason != nullptr) {
        *reason = why;
    }
    return loaded;
}

// ---- the journal ----
// First line "Sealbatch journal\t1\t<csv|xml>\t<append|replace>", then one line per record:
// "R\t<time>\t<path>\t<open>\t<perms>", each text with %, tab, CR and LF written as %XX. A last
// line without its line end was torn by the death of its run; its copy was never placed.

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

std::string JournalHeader(bool xml, bool replacing) {
    return std::string(kJournalMagic) + "\t1\t" + (xml ? "xml" : "csv") + "\t" +
           (replacing ? "replace" : "append") + "\n";
}

std::string JournalLine(const RecordTexts& record) {
    return "R\t" + JournalEscaped(record.time) + "\t" + JournalEscaped(record.path) + "\t" +
           JournalEscaped(record.openPassword) + "\t" + JournalEscaped(record.permissionsPassword) +
           "\n";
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

// Reads the records of the journal open at `fd` one at a time, up to `end` (the header skipped),
// so that a run of any length never holds its records in memory. After Next returned false,
// `failed` tells whether the journal could not be read or parsed.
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
            if (!ParseRecordFields(SplitTabs(line), record)) {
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

// Replaces `path` with the records of `next`: as CSV lines, or added to `base` (XML).
bool WriteRecordsFile(const std::string& path, TiXmlDocument* base, const RecordSource& next,
                      const bool& failed) {
    return ReplaceFileWith(path, [&](BufferedWriter& out) {
        if (base != nullptr) {
            return WriteXmlWithRecords(*base, next, failed, out);
        }
        RecordTexts record;
        while (next(record)) {
            out.Put(CsvLine(record));
        }
        return !failed;
    });
}

struct JournalContent {
    bool complete = false;  // the header is whole; a run that died writing it recorded nothing
    bool replacing = false;
    std::vector<RecordTexts> records;
};

bool ParseJournal(const std::string& bytes, JournalContent& content) {
    std::size_t start = 0;
    bool headerSeen = false;
    for (;;) {
        const auto end = bytes.find('\n', start);
        if (end == std::string::npos) {
            break;  // a torn last line, or none
        }
        const std::vector<std::string> fields = SplitTabs(bytes.substr(start, end - start));
        start = end + 1;
        if (!headerSeen) {
            if (fields.size() != 4 || fields[0] != kJournalMagic || fields[1] != "1" ||
                (fields[3] != "append" && fields[3] != "replace")) {
                return false;
            }
            content.replacing = fields[3] == "replace";
            content.complete = true;
            headerSeen = true;
            continue;
        }
        RecordTexts record;
        if (!ParseRecordFields(fields, record)) {
            return false;
        }
        content.records.push_back(std::move(record));
    }
    // A header torn before its line end belongs to a run that died before its first record.
    return headerSeen || bytes.find('\n') == std::string::npos;
}

// Locks the journal of `path`, creating it when missing. -1 with errorText set on failure.
int LockJournal(const std::string& path, const std::string& journalPath, std::string& errorText) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(journalPath.c_str(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            errorText = kMessageCantCreatePasswordFile;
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

// Puts the records of a run that died into the file, as that run would have at its end.
bool RecoverJournal(const std::string& path, bool xml, const JournalContent& journal,
                    std::string& errorText) {
    if (!xml && !journal.replacing) {
        return true;  // an appending CSV run wrote its records into the file itself
    }
    TiXmlDocument document;
    if (xml) {
        std::string existing;
        const bool present = ReadRegularFile(path, existing) != ReadResult::Missing;
        if (journal.replacing || !present) {
            NewXmlDocument(document);
        } else if (!LoadXmlDocument(path, document)) {
            errorText = FormatMessage(kMessageCantLoadPasswordFile, path);
            return false;
        }
    }
    std::size_t next = 0;
    const bool failed = false;
    const RecordSource records = [&](RecordTexts& record) {
        if (next == journal.records.size()) {
            return false;
        }
        record = journal.records[next++];
        return true;
    };
    if (!WriteRecordsFile(path, xml ? &document : nullptr, records, failed)) {
        errorText = FormatMessage(kMessageCantSavePasswordFile, path);
        return false;
    }
    return true;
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

// Opens the CSV file for appending; a new file gets mode 0600.
std::FILE* OpenCsvForAppending(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600);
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
    const bool present = ::stat(path.c_str(), &existing) == 0;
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
    RemoveStaleTemporaries(path);

    std::string journalBytes;
    if (ReadRegularFile(session->journalPath, journalBytes) != ReadResult::Read) {
        errorText = kMessageCantCreatePasswordFile;
        return false;
    }
    if (!journalBytes.empty()) {
        JournalContent journal;
        if (!ParseJournal(journalBytes, journal)) {
            errorText = FormatMessage(kMessageUnreadableJournal, session->journalPath);
            return false;
        }
        if (journal.complete && !RecoverJournal(path, xml, journal, errorText)) {
            return false;
        }
        if (!journal.records.empty()) {
            session->notice = "Recovered " + std::to_string(journal.records.size()) +
                              (journal.records.size() == 1 ? " record" : " records") +
                              " of an interrupted run into " + path + ".";
        }
        if (::ftruncate(session->journalFd, 0) != 0) {
            errorText = kMessageCantCreatePasswordFile;
            return false;
        }
    }

    session->replacing = !settings.AppendPasswords;
    session->journalsRecords = xml || session->replacing;
    session->canonicalPath = CanonicalName(path);
    const bool exists = ::access(path.c_str(), F_OK) == 0;

    if (xml) {
        if (settings.AppendPasswords && exists) {
            if (std::string reason; !LoadXmlDocument(path, settings.PasswordFileXml, &reason)) {
                errorText = FormatMessage(kMessageCantLoadPasswordFile, path + ": " + reason);
                return false;
            }
        } else {
            NewXmlDocument(settings.PasswordFileXml);
        }
    } else if (settings.AppendPasswords) {
        settings.PasswordFileStream = OpenCsvForAppending(path);
        if (settings.PasswordFileStream == nullptr) {
            errorText = kMessageCantCreatePasswordFile;
            return false;
        }
    }

    std::string reason;
    if (!AppendToJournal(*session, JournalHeader(xml, session->replacing), reason)) {
        settings.PasswordFileXml.Clear();
        CloseCsvStream(settings, ignored);
        errorText = kMessageCantCreatePasswordFile;
        return false;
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
        // Written straight to the descriptor: no byte of a failed record waits in a buffer.
        if (!WriteAll(fd, CsvLine(record))) {
            why = ErrnoReason(errno);
            if (::ftruncate(fd, session->csvBeforeLast) != 0) {
                // Left torn; the next run ends the line before it appends.
            }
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
    if (settings.PasswordFileKind != kPasswordFileXml && !session->replacing) {
        return settings.PasswordFileStream != nullptr &&
               ::ftruncate(::fileno(settings.PasswordFileStream), session->csvBeforeLast) == 0;
    }
    const bool cut = ::ftruncate(session->journalFd, session->journalBeforeLast) == 0;
    if (cut) {
        session->journalEnd = session->journalBeforeLast;
    }
    return cut;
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

bool ClosePasswordFileChecked(BatchSettings& settings, std::string& errorText, bool* recordsKept) {
    if (recordsKept != nullptr) {
        *recordsKept = false;
    }
    PasswordFileSession* session = SessionOf(settings);
    bool closedCleanly = true;
    // The records of the run are in the journal; they are streamed from it into the file.
    const bool xml = settings.PasswordFileKind == kPasswordFileXml;
    if (session != nullptr &&
        (xml ? settings.PasswordFileXml.RootElement() != nullptr : session->replacing)) {
        JournalReader journal(session->journalFd, session->journalEnd);
        const RecordSource records = [&](RecordTexts& record) { return journal.Next(record); };
        closedCleanly =
            WriteRecordsFile(settings.PasswordFile, xml ? &settings.PasswordFileXml : nullptr,
                             records, journal.failed);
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
