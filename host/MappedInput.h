// An input document mapped into memory read-only, so that parsing a large file neither copies it
// nor makes a system call for every seek.
//
// Another program may truncate the file while it is mapped; reading a page past the new end then
// raises SIGBUS, which would end the whole batch. While a MappedInput lives, a SIGBUS inside its
// pages replaces them with zero pages and marks the input truncated instead: reading goes on with
// zeros, and the caller fails the document once it sees Truncated() (the file has changed, so the
// copy is worthless anyway). A SIGBUS anywhere else goes to the handler that was there before.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace host {

class MappedInput {
  public:
    // Maps `size` bytes of `fd` (size > 0). Null with errno set when the file cannot be mapped or
    // too many inputs are mapped at once; the caller then reads the file another way.
    static std::unique_ptr<MappedInput> Map(int fd, off_t size);
    ~MappedInput();
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;

    const char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // True once a read met a page beyond the end of the file: the file shrank while it was read.
    bool Truncated() const;

  private:
    MappedInput(const char* data, std::size_t size, std::size_t slot);

    const char* data_;
    std::size_t size_;
    std::size_t slot_;  // in the table the signal handler searches
};

}  // namespace host
