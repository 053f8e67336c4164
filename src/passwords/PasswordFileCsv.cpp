/*
 * Builds the CSV lines of the password file and manages the stream a run appends them to.
 * OpenCsvForAppending opens the file without following links, refuses anything but a regular file,
 * clears non-blocking mode and has EndTornLine end any partial last line before it wraps the
 * descriptor in a stdio stream. CloseCsvStream later syncs and closes that stream.
 */
#include "passwords/PasswordFileCsv.h"

#include "passwords/PasswordRecords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace passwordfile_detail {

std::string CsvLine(const RecordTexts& record) {
    return PlainCsvField(record.time) + "," + PlainCsvField(record.path) + "," +
           QuotedCsvField(record.openPassword) + "," + QuotedCsvField(record.permissionsPassword) +
           "\r\n";
}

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
    // A last byte other than LF marks an unfinished line, so CR LF is written. Under the O_APPEND
    // that OpenCsvForAppending sets, the CR LF lands at the end.
    return last == '\n' || WriteAll(fd, "\r\n");
}

std::FILE* OpenCsvForAppending(const std::string& path) {
    // O_NONBLOCK keeps open from waiting on a FIFO or device at the path. The fstat check below
    // then refuses it, and the flag is cleared before any write.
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

void CloseCsvStream(BatchSettings& settings, bool& closedCleanly) {
    if (settings.PasswordFileStream != nullptr) {
        std::FILE* stream = settings.PasswordFileStream;
        settings.PasswordFileStream = nullptr;
        // EINVAL from fsync means the descriptor cannot be synced, and that counts as synced. Any
        // other error does not.
        const bool synced = ::fsync(::fileno(stream)) == 0 || errno == EINVAL;
        // closedCleanly only ever goes from true to false, so it gathers failures. The field is
        // cleared first, so a second call does nothing.
        closedCleanly = (std::fclose(stream) == 0) && synced && closedCleanly;
    }
}

}  // namespace passwordfile_detail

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
    // For example, a,b becomes "a,b" with the quotes, while plain stays as it is.
    return field.find_first_of(",\"\r\n") == std::string::npos ? field : QuotedCsvField(field);
}
