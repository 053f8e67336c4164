/*
 * Gives every fuzz target one scratch folder per process, made by FuzzFolder on its first call and
 * removed by an exit handler. WriteFuzzFile puts an input's bytes there so a reader can open them
 * by path, ClearFuzzFolder empties it between inputs, and ReadFuzzFile reads back what a reader
 * wrote. FuzzRequire turns a broken rule into an abort, which the fuzzer records as a crash.
 */
#include "FuzzSupport.h"

#include "passwords/PasswordFile.h"
#include "passwords/PasswordRecords.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

std::string MakeFolder() {
    // A memory file system is used only when /dev/shm is writable; otherwise the folder goes under
    // /tmp.
    const std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string folder = base + "/sealbatch-fuzz-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer.
    if (::mkdtemp(folder.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for the fuzz inputs");
    }
    return folder;
}

void RemoveFolderAtExit() {
    std::error_code ignored;
    std::filesystem::remove_all(FuzzFolder(), ignored);
}

}  // namespace

const std::string& FuzzFolder() {
    static const std::string folder = MakeFolder();
    // The handler is registered after the folder string is built, and exit runs handlers and
    // static destructors in reverse order, so removal runs while the string still exists.
    static const bool registered = std::atexit(RemoveFolderAtExit) == 0;
    (void)registered;
    return folder;
}

std::string WriteFuzzFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzFolder() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FuzzRequire(fd >= 0, "the fuzz folder takes files");
    std::size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop resumes at `done`; a zero or negative
        // result aborts.
        const ssize_t written = ::write(fd, data + done, size - done);
        FuzzRequire(written > 0, "the fuzz folder takes the whole input");
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);
    return path;
}

std::string ReadFuzzFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        // Reads in 64 KiB chunks until fread gives 0, so a file that cannot be opened and an empty
        // file both give "".
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
    }
    return bytes;
}

void ClearFuzzFolder() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(FuzzFolder(), ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// A kind-only XML BatchSettings lets PasswordRecordProblem judge each record; an empty vector
// passes.
bool XmlRecordsWellFormed(const std::vector<StoredPasswordRecord>& records) {
    BatchSettings xml;
    xml.PasswordFileKind = kPasswordFileXml;
    for (const auto& record : records) {
        if (!PasswordRecordProblem(xml, record.path, record.openPassword,
                                   record.permissionsPassword)
                 .empty()) {
            return false;
        }
    }
    return true;
}

void FuzzRequire(bool holds, const char* rule) {
    if (!holds) {
        std::fprintf(stderr, "fuzz: broken rule: %s\n", rule);
        std::abort();
    }
}
