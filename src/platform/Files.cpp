/*
 * Wraps POSIX calls that answer questions about paths and that read and replace files. KindOfPath
 * classifies a path with stat and feeds FolderWritableError and FileWritableError. Those walk up,
 * through ParentFolder, to the nearest existing folder and probe it. ReadRegularFileWithin reads a
 * whole file after checking its type and size on the opened descriptor, and ReadRefusalReason with
 * SizeText turns its outcome into message text. ReplaceFileWith and MakeFoldersBelow change the
 * disk while refusing links, and report an errno value, 0 meaning success.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

bool RemoveFile(const std::string& path) {
    // Succeeds when unlink worked or the file was already missing. errno is read only after unlink
    // has failed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

PathKind KindOfPath(const std::string& path, int* error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // errno is saved at once. ENOENT is a plain missing path, and only other failures reach
        // `error`.
        const int err = errno;
        if (err == ENOENT) {
            return PathKind::kMissing;
        }
        if (error != nullptr) {
            *error = err;
        }
        return PathKind::kUnusable;
    }
    if (S_ISDIR(info.st_mode)) {
        return PathKind::kFolder;
    }
    // stat follows links, so a link to a regular file is kFile.
    return S_ISREG(info.st_mode) ? PathKind::kFile : PathKind::kOther;
}

std::string ParentFolder(const std::string& path) {
    std::string trimmed = path;
    // Examples: "a/b/" trims to "a/b" and gives "a"; "/x" gives "/"; "name" gives "."; "/" stays
    // "/" because one character is always kept.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

namespace {

// Whether a new file could be made in the existing folder `folder`: an unnamed file is made and
// dropped again, so nothing stays behind; where the file system has no unnamed files, the
// permission bits decide.
int ProbeFolder(const std::string& folder) {
    // O_TMPFILE makes a file with no name in the folder, so closing it frees the file and there is
    // nothing to unlink.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    const int err = errno;
    // These errors mean unnamed files are not available here. Any other error, such as EACCES or
    // EROFS, is itself the answer.
    if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL) {
        return err;
    }
    // The fallback judges only permission bits; adding a name needs both write and search
    // permission.
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// `path` against the current folder, nothing resolved; nothing when `path` is empty or the
// current folder cannot be found.
std::optional<std::filesystem::path> AgainstCurrentFolder(const std::string& path) {
    // std::filesystem::absolute joins the path with the current folder by name, without touching
    // links.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // An empty path is refused even when absolute succeeded, so callers never get the bare current
    // folder for it.
    if (path.empty() || error) {
        return std::nullopt;
    }
    return absolute;
}

}  // namespace

int FolderWritableError(const std::string& folder) {
    std::string current = folder.empty() ? "." : folder;
    for (;;) {
        int error = 0;
        switch (KindOfPath(current, &error)) {
            case PathKind::kFolder:
                return ProbeFolder(current);
            case PathKind::kFile:
            case PathKind::kOther:
                return ENOTDIR;
            case PathKind::kUnusable:
                return error;
            // A missing folder is judged by its nearest existing ancestor. Example: for "/srv/a/b"
            // with only "/srv" present, "/srv" is probed.
            case PathKind::kMissing: {
                const std::string parent = ParentFolder(current);
                // ParentFolder returns its own input for "/" and ".", so reaching one of them
                // while it is missing ends the walk with ENOENT instead of looping.
                if (parent == current) {
                    return ENOENT;
                }
                current = parent;
                break;
            }
        }
    }
}

int FileWritableError(const std::string& path) {
    int error = 0;
    switch (KindOfPath(path, &error)) {
        case PathKind::kFolder:
            return EISDIR;
        case PathKind::kOther:
            return EINVAL;
        case PathKind::kUnusable:
            return error;
        case PathKind::kMissing:
            // A missing file counts as writable when its folder would take a new file, even if
            // that folder does not exist yet.
            return FolderWritableError(ParentFolder(path));
        case PathKind::kFile:
            break;
    }
    // Opened for appending without truncation, so the check leaves the content as it was.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

bool FileHoldsPdfDocument(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer. The type is then
    // checked on the descriptor, so a pipe or device is never read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    char head[1024];
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do {
            // Reads from offset 0 and retries when a signal interrupts. `got` stays -1 for
            // anything that is not a regular file.
            got = ::pread(fd, head, sizeof head, 0);
        } while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    return got > 0 && std::string_view(head, static_cast<std::size_t>(got)).find("%PDF-") !=
                          std::string_view::npos;
}

std::string AbsolutePath(const std::string& path) {
    const auto absolute = AgainstCurrentFolder(path);
    if (!absolute) {
        return path;
    }
    std::string normal = absolute->lexically_normal().string();
    // Puts back the trailing slash from `path` when normalizing did not keep it.
    if (path.back() == '/' && normal.back() != '/') {
        normal.push_back('/');
    }
    return normal;
}

std::string ResolvedFolderPath(const std::string& folder) {
    const auto absolute = AgainstCurrentFolder(folder);
    if (!absolute) {
        return folder;
    }
    std::filesystem::path existing = *absolute;
    std::filesystem::path missing;
    // Walks up from the full path until realpath succeeds, collecting the names that do not exist
    // yet in `missing`. Example: for "/home/u/new/sub" with "/home/u" existing, "/home/u" is
    // resolved and "new/sub" is appended.
    for (;;) {
        if (char* resolved = ::realpath(existing.c_str(), nullptr); resolved != nullptr) {
            // Joining an empty `missing` leaves a trailing separator, which the loop below strips.
            // realpath's buffer is freed right after.
            std::string path = (std::filesystem::path(resolved) / missing).lexically_normal();
            std::free(resolved);
            while (path.size() > 1 && path.back() == '/') {
                path.pop_back();
            }
            return path;
        }
        // Even the root could not be resolved, so the path is made absolute by name only.
        if (!existing.has_relative_path()) {
            return AbsolutePath(folder);
        }
        missing = existing.filename() / missing;
        existing = existing.parent_path();
    }
}

bool SameFileOrFolder(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    // The same device and inode mean one object, whatever names or links lead to it. A failed stat
    // on either path gives false.
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names, int& error) {
    names.clear();
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        error = errno;
        return false;
    }
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // and read after the loop to tell the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    error = errno;
    ::closedir(directory);
    return error == 0;
}

std::string ErrorReason(int error) {
    std::string text = std::strerror(error);
    // A full stop is added only when the text lacks one, so messages can end a sentence with it.
    if (!text.empty() && text.back() != '.') {
        text.push_back('.');
    }
    return text;
}

ReadOutcome ReadRegularFileWithin(const std::string& path, std::uintmax_t largest,
                                  std::string& bytes, int* error, bool followLinks) {
    bytes.clear();
    // Reads errno at the moment it is called, so each use sits directly after the call that
    // failed.
    const auto failed = [error](ReadOutcome outcome) {
        if (error != nullptr) {
            *error = errno;
        }
        return outcome;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                                            (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        // ENOENT becomes kMissing so callers can treat an absent file as empty. With `followLinks`
        // false, a link fails here with ELOOP as kFailed.
        return failed(errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed);
    }
    struct stat info {};
    // Type and size are checked on the open descriptor, so they describe the file that will
    // actually be read.
    if (::fstat(fd, &info) != 0) {
        const ReadOutcome outcome = failed(ReadOutcome::kFailed);
        ::close(fd);
        return outcome;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return S_ISDIR(info.st_mode) ? ReadOutcome::kFolder : ReadOutcome::kNotRegular;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > largest) {
        ::close(fd);
        return ReadOutcome::kTooLarge;
    }
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const ReadOutcome outcome = failed(ReadOutcome::kFailed);
            ::close(fd);
            bytes.clear();
            return outcome;
        }
        if (got == 0) {
            break;
        }
        // Checked again while reading because the file may grow after fstat. `bytes` is cleared on
        // every failure, so callers never see part of a file.
        if (bytes.size() + static_cast<std::size_t>(got) > largest) {
            ::close(fd);
            bytes.clear();
            return ReadOutcome::kTooLarge;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ReadOutcome::kRead;
}

std::string SizeText(std::uintmax_t bytes) {
    constexpr std::uintmax_t kKibibyte = 1024;
    // Picks the largest unit that divides the size exactly. Examples: 536870912 gives "512 MiB",
    // 65536 gives "64 KiB", 1536 gives "1536 bytes" and 1 gives "1 byte".
    if (bytes >= kKibibyte * kKibibyte && bytes % (kKibibyte * kKibibyte) == 0) {
        return std::to_string(bytes / (kKibibyte * kKibibyte)) + " MiB";
    }
    if (bytes >= kKibibyte && bytes % kKibibyte == 0) {
        return std::to_string(bytes / kKibibyte) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string ReadRefusalReason(ReadOutcome outcome, std::uintmax_t largest, int error) {
    switch (outcome) {
        case ReadOutcome::kRead:
            return {};
        case ReadOutcome::kMissing:
            return std::strerror(ENOENT);
        case ReadOutcome::kFolder:
            return "it is a folder";
        case ReadOutcome::kNotRegular:
            return "it is not a regular file (a pipe, device or socket)";
        case ReadOutcome::kTooLarge:
            return "it is larger than " + SizeText(largest);
        case ReadOutcome::kFailed:
            break;
    }
    // kFailed uses the system's text for `error`.
    return std::strerror(error);
}

int MakeFoldersBelow(const std::string& base, const std::string& relative) {
    // Each step works relative to an open descriptor of the folder above, so every name is looked
    // up inside the folder opened before it.
    int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return errno;
    }
    int error = 0;
    for (std::size_t start = 0; start < relative.size() && error == 0;) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string name = relative.substr(start, end - start);
        start = end + 1;
        // Empty parts from doubled or trailing slashes are skipped: "a//b/" makes "a" and then
        // "b".
        if (name.empty()) {
            continue;
        }
        // EEXIST is accepted here; the openat below decides whether what exists is a folder.
        if (::mkdirat(folder, name.c_str(), 0755) != 0 && errno != EEXIST) {
            error = errno;
            break;
        }
        const int next =
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            error = errno;
            // O_DIRECTORY makes a link fail with ENOTDIR, as a file does; tell them apart.
            struct stat info {};
            // Looked at without following links, because ENOTDIR alone cannot tell a link from a
            // file.
            if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode)) {
                error = ELOOP;
            }
        }
        ::close(folder);
        // The previous folder is always closed. After a failure `next` is negative and `error`
        // ends the loop, so no descriptor is closed twice.
        folder = next;
    }
    if (folder >= 0) {
        ::close(folder);
    }
    return error;
}

int ReplaceFileWith(const std::string& path, const std::string& bytes) {
    struct stat existing {};
    // lstat looks at the name itself, so a link at `path` is refused rather than replaced.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            return ELOOP;
        }
        if (S_ISDIR(existing.st_mode)) {
            return EISDIR;
        }
        if (!S_ISREG(existing.st_mode)) {
            return EINVAL;
        }
    } else if (errno != ENOENT) {
        return errno;
    }
    // The temporary file sits in the same folder as `path`, so the rename stays within one file
    // system. mkostemp replaces the X's with a unique name.
    std::string temporary = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    // Loops because write may take fewer bytes than asked; EINTR simply retries.
    for (std::size_t written = 0; written < bytes.size() && error == 0;) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno != EINTR) {
            error = errno;
        } else if (count > 0) {
            written += static_cast<std::size_t>(count);
        }
    }
    // fsync runs before the rename so the new content is on disk before the name points to it.
    if (error == 0 && (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0)) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    // The rename happens only if every step went well. Otherwise the temporary file is unlinked
    // below.
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}
