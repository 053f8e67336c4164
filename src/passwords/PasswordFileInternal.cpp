/*
 * Small helpers shared by the password file code: a name test, complete writes, error texts, path
 * splitting, whole-file reading and escaping text for messages. None of them keeps state.
 */
#include "passwords/PasswordFileInternal.h"

#include "passwords/EncryptedFile.h"
#include "platform/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace passwordfile_detail {

bool NamesXmlFile(const std::string& path) {
    const std::string clearName = ClearNameOf(path);
    // The test runs on ClearNameOf's result, not on the raw path. A result shorter than three
    // characters cannot end in xml.
    if (clearName.size() < 3) {
        return false;
    }
    std::string tail = clearName.substr(clearName.size() - 3);
    for (char& c : tail) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == "xml";
}

bool WriteAll(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                // An interrupted write is retried over the same span, and a partial write advances
                // data and left. The loop therefore ends only when every byte is written or a
                // write fails otherwise.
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
    // For example, a/b.csv gives a, /b.csv gives /, and b.csv gives a single dot.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

std::string ShownText(const std::string& text) {
    std::string shown;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = Utf8CharacterLength(text, i);
        const auto byte = static_cast<unsigned char>(text[i]);
        // Escaped bytes are those starting no valid UTF-8 character (length 0), C0 controls, DEL,
        // and the C1 controls U+0080 to U+009F, whose lead byte is C2. For C2 85 only C2 is
        // escaped here, and 85 is then judged on its own.
        if (length == 0 || byte < 0x20 || byte == 0x7F ||
            (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            char escaped[5];
            // Five bytes hold the four characters of \xNN plus the terminator.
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

}  // namespace passwordfile_detail
