#include "passwords/PasswordFileReplacement.h"

#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "platform/Translation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

using namespace passwordfile_detail;

namespace {

constexpr const char* kTemporaryInfix = ".tmp-";

// Temporary files beside `path` are "<path>.tmp-<random>"; only the holder of the lock makes
// them, so whatever of them it finds was left by a run that died. Made with O_EXCL, so never
// through a symbolic link.
int OpenTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    temporaryPath = path + kTemporaryInfix + "XXXXXX";
    return ::mkostemp(temporaryPath.data(), O_CLOEXEC);
}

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
        std::string kept = path + "." + std::to_string(number);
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

}  // namespace

namespace passwordfile_detail {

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

bool ReplaceFileWith(const std::string& path, const std::function<bool(BufferedWriter&)>& write,
                     std::string* kept) {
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

std::string KeptFileNotice(const std::string& kept) {
    return FormatMessage(Tr(kMessagePreviousPasswordFileKept), kept);
}

}  // namespace passwordfile_detail

bool NamesPasswordFileTemporary(const std::string& passwordFile, const std::string& path) {
    const std::string name = NameOf(path);
    const auto temporaryOf = [&name](const std::string& file) {
        const std::string prefix = NameOf(file) + kTemporaryInfix;
        return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
    };
    return (temporaryOf(passwordFile) || temporaryOf(ResumeListPath(passwordFile))) &&
           SameFileOrFolder(FolderOf(path), FolderOf(passwordFile));
}
