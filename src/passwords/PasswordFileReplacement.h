// Replacing a password file whole through a temporary file beside it, and keeping the file it
// replaces under a numbered name.
#pragma once

#include "passwords/PasswordFileInternal.h"

#include <cstddef>
#include <functional>
#include <string>

namespace passwordfile_detail {

// Removes the temporary files beside `path` that a run that died left; only the holder of the
// lock calls it.
void RemoveStaleTemporaries(const std::string& path);

// Writes to a descriptor (or adds to a text in memory) through a buffer of its own; after the
// first failure nothing more is written and Finish returns false.
class BufferedWriter {
  public:
    explicit BufferedWriter(int fd) : fd_(fd) {}
    explicit BufferedWriter(std::string* memory) : memory_(memory) {}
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
        if (memory_ != nullptr) {
            memory_->append(buffer_);
        } else {
            ok_ = ok_ && WriteAll(fd_, buffer_);
        }
        buffer_.clear();
    }
    int fd_ = -1;
    std::string* memory_ = nullptr;
    bool ok_ = true;
    std::string buffer_;
};

// Replaces `path` with what `write` puts through a temporary file and a rename: the old content
// stays whole until the new one is complete on disk. A new file gets mode 0600, an existing one
// keeps its mode. With `kept` given, a previous file that holds anything and differs from the
// new content is first kept under another name (KeepPreviousFile), which `kept` receives; when
// it cannot be kept, `path` is not replaced.
bool ReplaceFileWith(const std::string& path, const std::function<bool(BufferedWriter&)>& write,
                     std::string* kept = nullptr);

// "The previous password file was kept as <kept>."
std::string KeptFileNotice(const std::string& kept);

}  // namespace passwordfile_detail
