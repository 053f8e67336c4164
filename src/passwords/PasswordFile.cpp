#include "passwords/PasswordFile.h"

#include "plugin/HostCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

RecordClock g_recordClock = nullptr;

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

std::string CsvLine(const std::string& time, const std::string& path,
                    const std::string& openPassword, const std::string& permissionsPassword) {
    return PlainCsvField(time) + "," + PlainCsvField(path) + "," + QuotedCsvField(openPassword) +
           "," + QuotedCsvField(permissionsPassword) + "\r\n";
}

// Opens the CSV file for appending or truncated; a new file gets mode 0600. A FIFO without a
// reader fails instead of blocking the batch.
std::FILE* OpenCsvStream(const std::string& path, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        return nullptr;
    }
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (statusFlags < 0 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, append ? "a" : "w");
    if (stream == nullptr) {
        ::close(fd);
    }
    return stream;
}

// ---- XML on disk ----

int (*g_removeFile)(const char*) = &::unlink;

bool PathPresent(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Opens a new temporary file beside `path` (mode 0600); -1 on failure.
int OpenTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    temporaryPath = path + ".tmp-XXXXXX";
    return ::mkstemp(temporaryPath.data());
}

// True when a file can be created beside `path` and `path` itself is no folder, so that the XML
// document can be written there at close.
bool CanReplaceAt(const std::string& path) {
    if (IsFolder(path)) {
        return false;
    }
    std::string temporaryPath;
    const int fd = OpenTemporaryBeside(path, temporaryPath);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(temporaryPath.c_str());
    return true;
}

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

// Replaces `path` with `bytes` through a temporary file and a rename: the old content stays
// whole until the new one is complete on disk. A new file gets mode 0600, an existing one keeps
// its mode.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    struct stat info {};
    const mode_t mode = (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                            ? static_cast<mode_t>(info.st_mode & 07777)
                            : static_cast<mode_t>(0600);
    std::string temporaryPath;
    const int fd = OpenTemporaryBeside(path, temporaryPath);
    if (fd < 0) {
        return false;
    }
    bool written = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (!written || ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

// The document as TinyXML's SaveFile prints it, with every line end written as CR LF.
bool PrintXmlDocument(const TiXmlDocument& document, std::string& bytes) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = ::open_memstream(&buffer, &size);
    if (memory == nullptr) {
        return false;
    }
    const bool printed = document.SaveFile(memory);
    const bool closed = std::fclose(memory) == 0;
    const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
    if (!printed || !closed || buffer == nullptr) {
        return false;
    }
    bytes.clear();
    bytes.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (buffer[i] == '\n') {
            bytes.push_back('\r');
        }
        bytes.push_back(buffer[i]);
    }
    return true;
}

// ---- opening ----

bool OpenXmlForAppending(BatchSettings& settings, std::string& errorText) {
    const std::string& path = settings.PasswordFile;
    TiXmlDocument& document = settings.PasswordFileXml;
    document.Clear();
    // TinyXML's default folds runs of white space inside texts, which would rewrite the paths
    // and passwords of earlier records; they are read exactly as stored instead.
    const bool condensed = TiXmlBase::IsWhiteSpaceCondensed();
    TiXmlBase::SetCondenseWhiteSpace(false);
    const bool loaded = document.LoadFile(path.c_str());
    TiXmlBase::SetCondenseWhiteSpace(condensed);
    // A file without a root element would make every record fail after its document was
    // secured, so it cannot be appended to either.
    if (!loaded || document.RootElement() == nullptr) {
        document.Clear();
        errorText = FormatMessage(kMessageCantLoadPasswordFile, path);
        return false;
    }
    if (!CanReplaceAt(path)) {
        document.Clear();
        errorText = kMessageCantCreatePasswordFile;
        return false;
    }
    return true;
}

bool StartNewXml(BatchSettings& settings, std::string& errorText) {
    const std::string& path = settings.PasswordFile;
    TiXmlDocument& document = settings.PasswordFileXml;
    document.Clear();
    // Checked before the old file goes, so a folder that cannot take the new file keeps it.
    if (!CanReplaceAt(path)) {
        errorText = kMessageCantCreatePasswordFile;
        return false;
    }
    if (FileExists(path) && g_removeFile(path.c_str()) != 0 && errno != ENOENT) {
        errorText = FormatMessage(kMessageCantReplacePasswordFile, path);
        return false;
    }
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* records = new TiXmlElement("records");
    document.LinkEndChild(records);
    records->LinkEndChild(new TiXmlComment(kPasswordFileComment));
    return true;
}

void CloseCsvStream(BatchSettings& settings, bool& closedCleanly) {
    if (settings.PasswordFileStream != nullptr) {
        std::FILE* stream = settings.PasswordFileStream;
        settings.PasswordFileStream = nullptr;
        // Streams that cannot be synced (a pipe, a terminal) only need the flush.
        const bool flushed =
            std::fflush(stream) == 0 && (::fsync(::fileno(stream)) == 0 || errno == EINVAL);
        closedCleanly = (std::fclose(stream) == 0) && flushed;
    }
}

}  // namespace

bool OpenPasswordFile(BatchSettings& settings, std::string& errorText) {
    if (settings.PasswordFile.empty()) {
        return false;
    }
    bool ignored = true;
    CloseCsvStream(settings, ignored);
    settings.PasswordFileKind =
        NamesXmlFile(settings.PasswordFile) ? kPasswordFileXml : kPasswordFileCsv;
    const std::string& path = settings.PasswordFile;

    if (settings.PasswordFileKind == kPasswordFileXml) {
        // A present file that the host cannot read is not started afresh over its records.
        if (settings.AppendPasswords && (FileExists(path) || PathPresent(path))) {
            return OpenXmlForAppending(settings, errorText);
        }
        return StartNewXml(settings, errorText);
    }

    settings.PasswordFileStream = OpenCsvStream(path, settings.AppendPasswords);
    if (settings.PasswordFileStream == nullptr) {
        errorText = kMessageCantCreatePasswordFile;
        return false;
    }
    return true;
}

bool WritePasswordRecord(BatchSettings& settings, const std::string& path,
                         const std::string& openPassword, const std::string& permissionsPassword) {
    if (settings.PasswordFileKind != kPasswordFileXml && settings.PasswordFileStream != nullptr) {
        const std::string line = CsvLine(RecordTimeText(), path, openPassword, permissionsPassword);
        std::FILE* stream = settings.PasswordFileStream;
        return std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
               std::fflush(stream) == 0;
    }

    const std::string time = RecordTimeText();
    TiXmlElement* root = settings.PasswordFileXml.RootElement();
    if (root == nullptr) {
        return false;
    }
    auto* record = new TiXmlElement("record");
    root->LinkEndChild(record);
    const std::pair<const char*, const std::string*> fields[] = {
        {"time", &time},
        {"filepath", &path},
        {"password_open", &openPassword},
        {"password_perms", &permissionsPassword},
    };
    for (const auto& [name, value] : fields) {
        auto* element = new TiXmlElement(name);
        element->LinkEndChild(new TiXmlText(value->c_str()));
        record->LinkEndChild(element);
    }
    return true;
}

bool ClosePasswordFileChecked(BatchSettings& settings, std::string& errorText) {
    bool closedCleanly = true;
    if (settings.PasswordFileKind == kPasswordFileXml) {
        TiXmlDocument& document = settings.PasswordFileXml;
        // Only an opened document has a root; a failed or repeated close writes nothing.
        if (document.RootElement() != nullptr) {
            std::string bytes;
            closedCleanly =
                PrintXmlDocument(document, bytes) && ReplaceFile(settings.PasswordFile, bytes);
        }
        document.Clear();
    }
    CloseCsvStream(settings, closedCleanly);
    if (!closedCleanly) {
        errorText = FormatMessage(kMessageCantSavePasswordFile, settings.PasswordFile);
    }
    return closedCleanly;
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

PasswordFileRemover SetPasswordFileRemover(PasswordFileRemover remover) {
    const PasswordFileRemover previous = g_removeFile;
    g_removeFile = remover != nullptr ? remover : &::unlink;
    return previous;
}
