#include "HostPendingFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "HostCore.h"

namespace host {
namespace {

constexpr const char* kPendingPrefix = ".sealbatch-pending-";
constexpr const char* kEarlierSavePrefix = ".sealbatch-save-";

std::atomic<bool> g_unnamedAllowed{true};
std::atomic<unsigned> g_counter{0};

std::string Joined(const std::string& folder, const std::string& name) {
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

std::string NewHiddenName() {
    return kPendingPrefix + std::to_string(::getpid()) + "-" + std::to_string(++g_counter);
}

// Removes abandoned files of a folder once per process: a batch saves many copies into it.
void CleanFolderOnce(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> cleaned;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!cleaned.insert(folder).second) {
            return;
        }
    }
    RemoveAbandonedPendingFiles(folder);
}

// The PID in "<prefix>PID-N", or 0 when the name does not have that form.
pid_t PidInName(const char* name, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0) {
        return 0;
    }
    char* end = nullptr;
    const long pid = std::strtol(name + length, &end, 10);
    return pid > 0 && *end == '-' ? static_cast<pid_t>(pid) : 0;
}

bool ProcessIsGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// True when no process holds a lock on the file `name` of the folder `dirFd`.
bool NobodyHolds(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Links the open file `fd` (unnamed or not) as `target`; false with errno set on failure.
bool LinkDescriptor(int fd, const std::string& target) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
        return false;
    }
    // Without /proc, linking by descriptor needs the right to search any folder.
    return ::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace

PendingFile::PendingFile(const std::string& folder) : PendingFile(folder, NoRaise{}) {
    if (error_ != 0) {
        RaiseErrno(error_);
    }
}

std::unique_ptr<PendingFile> PendingFile::TryCreate(const std::string& folder, int& error) {
    std::unique_ptr<PendingFile> file(new PendingFile(folder, NoRaise{}));
    error = file->error_;
    if (error != 0) {
        file.reset();
    }
    return file;
}

PendingFile::PendingFile(const std::string& folder, NoRaise) : folder_(folder) {
    CleanFolderOnce(folder_);
    if (g_unnamedAllowed) {
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kCreationMode);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error_ = errno;
            return;
        }
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        hiddenPath_ = Joined(folder_, NewHiddenName());
        fd_ = ::open(hiddenPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kCreationMode);
        if (fd_ < 0) {
            hiddenPath_.clear();
            if (errno != EEXIST) {
                error_ = errno;
                return;
            }
        }
    }
    if (fd_ < 0) {
        error_ = EEXIST;
        return;
    }
    // Held for the file's life: a later run removes a hidden name of this file only once the
    // lock is free.
    if (::flock(fd_, LOCK_EX) != 0) {
        error_ = errno;
        Close();
    }
}

PendingFile::~PendingFile() {
    Close();
}

void PendingFile::Close() {
    if (!placed_ && !hiddenPath_.empty()) {
        ::unlink(hiddenPath_.c_str());
    }
    hiddenPath_.clear();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int PendingFile::LinkAsHiddenName() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = Joined(folder_, NewHiddenName());
        if (LinkDescriptor(fd_, path)) {
            hiddenPath_ = path;
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

bool PendingFile::Place(const std::string& target, bool replaceExisting) {
    bool placed = false;
    if (const int error = TryPlace(target, replaceExisting, std::nullopt, placed); error != 0) {
        RaiseErrno(error);
    }
    return placed;
}

int PendingFile::TryPlace(const std::string& target, bool replaceExisting,
                          std::optional<mode_t> keptMode, bool& placed) {
    placed = false;
    if (fd_ < 0 || placed_) {
        return EBADF;
    }
    if (!replaceExisting) {
        const bool linked = hiddenPath_.empty() ? LinkDescriptor(fd_, target)
                                                : ::link(hiddenPath_.c_str(), target.c_str()) == 0;
        if (!linked) {
            return errno == EEXIST ? 0 : errno;
        }
        if (!hiddenPath_.empty()) {
            ::unlink(hiddenPath_.c_str());
        }
    } else {
        if (keptMode && ::fchmod(fd_, *keptMode) != 0) {
            return errno;
        }
        // A rename needs a name to move: an unnamed file gets a hidden one first.
        if (hiddenPath_.empty()) {
            if (const int error = LinkAsHiddenName(); error != 0) {
                return error;
            }
        }
        if (::rename(hiddenPath_.c_str(), target.c_str()) != 0) {
            return errno;
        }
    }
    placed_ = placed = true;
    hiddenPath_.clear();
    Close();
    return 0;
}

bool SetUnnamedFilesAllowed(bool allowed) {
    return g_unnamedAllowed.exchange(allowed);
}

int RemoveAbandonedPendingFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    int removed = 0;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] != '.') {
            continue;
        }
        bool abandoned = false;
        if (const pid_t pid = PidInName(name, kPendingPrefix); pid != 0) {
            // The lock guards against processes this one cannot see; the PID against the moment
            // between a file's creation and its lock.
            abandoned = pid != ::getpid() && NobodyHolds(dirFd, name) && ProcessIsGone(pid);
        } else if (const pid_t earlier = PidInName(name, kEarlierSavePrefix); earlier != 0) {
            abandoned = earlier != ::getpid() && ProcessIsGone(earlier);
        }
        if (abandoned && ::unlinkat(dirFd, name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(dir);
    return removed;
}

}  // namespace host
