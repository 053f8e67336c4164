#include "batch/InputList.h"

#include "platform/Files.h"
#include "platform/Translation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The longest path the system takes (PATH_MAX on Linux, with its NUL).
constexpr std::size_t kLongestListEntry = 4096;

class Descriptor {
  public:
    explicit Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~Descriptor() {
        if (owned_ && fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
    bool owned_;
};

// Opens `file` for reading without blocking on a pipe; -1 with `reason` set when it cannot be
// read or is not a regular file or pipe.
int OpenList(const std::string& file, std::string& reason) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
        reason =
            S_ISDIR(info.st_mode) ? Tr("it is a folder") : Tr("it is not a regular file or pipe");
        ::close(fd);
        return -1;
    }
    // A pipe with a writer is read to its end, as standard input is.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

bool ReadInputList(const std::string& file, bool nulSeparated, std::vector<std::string>& inputs,
                   std::string& error) {
    // TRANSLATORS: {0} is the input list, {1} why it can't be read.
    const auto cannotRead = [&](const std::string& reason) {
        return FillIn(Tr("can't read the input list {0}: {1}."), {file, reason});
    };
    std::string reason;
    const bool standardInput = file == "-";
    Descriptor list(standardInput ? STDIN_FILENO : OpenList(file, reason), !standardInput);
    if (list.Get() < 0) {
        error = cannotRead(reason);
        return false;
    }
    const char separator = nulSeparated ? '\0' : '\n';
    std::string entry;
    int line = 1;
    const auto take = [&] {
        if (!nulSeparated && !entry.empty() && entry.back() == '\r') {
            entry.pop_back();
        }
        if (!entry.empty()) {
            inputs.push_back(entry);
        }
        entry.clear();
        ++line;
    };
    std::uintmax_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(list.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = cannotRead(std::strerror(errno));
            return false;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::uintmax_t>(got);
        if (total > kLargestBatchFile) {
            error = cannotRead(FillIn(Tr("it is larger than {0}"), {SizeText(kLargestBatchFile)}));
            return false;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == separator) {
                take();
                continue;
            }
            if (entry.size() == kLongestListEntry) {
                // TRANSLATORS: {0} is the input list, {1} an entry's (or line's) number, {2} a
                // number of bytes.
                error = FillIn(nulSeparated ? Tr("the input list {0}, entry {1} is longer than {2} "
                                                 "bytes; no path is that long.")
                                            : Tr("the input list {0}, line {1} is longer than {2} "
                                                 "bytes; no path is that long."),
                               {file, std::to_string(line), std::to_string(kLongestListEntry)});
                return false;
            }
            entry.push_back(buffer[i]);
        }
    }
    take();
    return true;
}
