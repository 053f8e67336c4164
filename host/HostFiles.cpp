/*
 * Implements the "AcroSupport" file operations over POSIX: path objects are counted string
 * records, files opened for reading hold a plain descriptor, and files opened for writing are
 * written to a PendingFile in the target's folder. CloseFile places a written file, flushed to
 * disk and renamed over the target with the old file's permission bits, only when every write
 * completed and RaiseCount has not moved since the open; otherwise the pending file is dropped
 * with the record and the old file stays. Streams only point at their file, which must outlive
 * them. WriteFileAtomically uses the same flush-and-place step for the host's own writes.
 */
#include "HostFiles.h"

#include "HostCore.h"
#include "HostPendingFiles.h"
#include "platform/Translation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// The record behind a HostFile: a read file owns its descriptor, a written file borrows the
// pending file's descriptor.
struct HostFileRecord {
    std::string path;
    int fd = -1;  // owned by `pending` when writing
    bool writing = false;
    std::unique_ptr<host::PendingFile> pending;  // writing: the file actually written
    // RaiseCount at the open; any raise between open and close makes CloseFile refuse to place the
    // file.
    std::uint64_t raiseCountAtOpen = 0;
    // Set for the duration of a WriteToStream; stays true when that write raises part way.
    bool writeFailed = false;
};

// Borrows `file` without owning it; CloseStream deletes only this record.
struct HostStreamRecord {
    HostFile file;
    bool writing;
};

namespace host {
namespace {

std::atomic<std::size_t> g_livePaths = 0;  // paths are made on several threads

void CloseDescriptor(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Write may take fewer bytes than asked: asking for 100 and getting 60 advances by 60 and loops
// for the last 40. EINTR retries; other errors raise their errno code.
void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseErrno(errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// "a.pdf" gives ".", "/a.pdf" gives "/", "/tmp/x/a.pdf" gives "/tmp/x"; the pending file is made
// there so the rename stays within one folder.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Stat follows links; an existing target keeps all its permission bits, setuid, setgid and sticky
// included; a missing or unreadable target gets `newFileMode`.
unsigned ModeForReplacement(const std::string& path, unsigned newFileMode) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return info.st_mode & 07777;
    }
    return newFileMode;
}

// Flushes the pending file to disk and renames it over `path` with `mode`; raises on any
// failure, and the file is then dropped.
void CommitPending(std::unique_ptr<PendingFile> pending, const std::string& path, unsigned mode) {
    // Flushed before placing, so the file renamed into place already has its content on disk.
    if (::fsync(pending->Descriptor()) != 0) {
        RaiseErrno(errno);
    }
    bool placed = false;
    // TryPlace reports failure as an errno value, which is raised here.
    if (const int error = pending->TryPlace(path, true, static_cast<mode_t>(mode), placed);
        error != 0) {
        RaiseErrno(error);
    }
}

// ---- table entries ----

HostFileSystem GetDefaultFileSystem() {
    // The default file system is the null handle, the same value ChooseFolder reports.
    return nullptr;
}

// Only real paths decrement the count, balancing the increment in NewPath.
void ReleasePath(HostFileSystem, HostPath path) {
    if (path != nullptr) {
        delete path;
        --g_livePaths;
    }
}

HostPath PathFromString(HostFileSystem, HostAtom pathType, const char* text, void*) {
    // Only the C-string path type is accepted.
    if (AtomText(pathType) != kHostPathTypeCstring || text == nullptr) {
        Raise(kErrorBadParameter);
    }
    return NewPath(text);
}

// Failures come back as error codes rather than raises, except for a null path, which PathText
// raises.
HostErrorCode OpenFile(HostFileSystem, HostPath path, std::uint16_t mode, HostFile* outFile) {
    if (outFile == nullptr) {
        return kErrorBadParameter;
    }
    *outFile = nullptr;
    // Cleared first, so every failure leaves the caller with null.
    const std::string& target = PathText(path);
    if (target.empty()) {
        return kErrorInvalidPath;
    }
    auto file = std::make_unique<HostFileRecord>();
    file->path = target;
    if (mode == kHostFileModeRead) {
        // Non-blocking, so that a named pipe cannot hang the open; only regular files are files.
        file->fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (file->fd < 0) {
            return ErrorFromErrno(errno);
        }
        struct stat info {};
        // A folder reports EISDIR's code; a pipe, device or socket reports kErrorNotAFile.
        if (::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            CloseDescriptor(file->fd);
            return S_ISDIR(info.st_mode) ? ErrorFromErrno(EISDIR) : kErrorNotAFile;
        }
        ::fcntl(file->fd, F_SETFL, ::fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);
    } else if (mode == kHostFileModeWriteCreate) {
        // The target itself is not touched until CloseFile places the pending file.
        int error = 0;
        file->pending = PendingFile::TryCreate(FolderOf(target), error);
        if (!file->pending) {
            return ErrorFromErrno(error);
        }
        file->fd = file->pending->Descriptor();
        file->writing = true;
        file->raiseCountAtOpen = RaiseCount();
    } else {
        return kErrorBadFileMode;
    }
    *outFile = file.release();
    return 0;
}

HostErrorCode CloseFile(HostFile file) {
    if (file == nullptr) {
        return kErrorBadParameter;
    }
    // CloseFile takes the record back; a read file needs only its descriptor closed.
    std::unique_ptr<HostFileRecord> owned(file);
    if (!owned->writing) {
        CloseDescriptor(owned->fd);
        return 0;
    }
    // A raise while the file was open means its content may be incomplete: keep the old file.
    if (owned->writeFailed || RaiseCount() != owned->raiseCountAtOpen) {
        return kErrorDocumentSaveFailed;  // the pending file goes with the record
    }
    // A new file gets 0600; replacing an existing file keeps its mode.
    const unsigned mode = ModeForReplacement(owned->path, 0600);
    // Failures here raise instead of returning an error code.
    CommitPending(std::move(owned->pending), owned->path, mode);
    return 0;
}

HostPath GetFilePath(HostFile file) {
    if (file == nullptr) {
        Raise(kErrorBadParameter);
    }
    // A new path object, which the caller releases.
    return NewPath(file->path);
}

// A read stream only on a read file, a write stream only on a written file; any other request
// returns null without raising. The 32-bit argument is ignored.
HostStream OpenReadStream(HostFile file, std::uint32_t) {
    if (file == nullptr || file->writing) {
        return nullptr;
    }
    return new HostStreamRecord{file, false};
}

HostStream OpenWriteStream(HostFile file, std::uint32_t) {
    if (file == nullptr || !file->writing) {
        return nullptr;
    }
    return new HostStreamRecord{file, true};
}

// Deletes only the stream record; its file stays open until CloseFile.
HostErrorCode CloseStream(HostStream stream) {
    delete stream;
    return 0;
}

HostErrorCode GetItemProperties(HostFileSystem, HostPath path, HostItemProperties* properties) {
    // A caller's record smaller than the host's is rejected.
    if (properties == nullptr || properties->recordSize < sizeof(HostItemProperties)) {
        return kErrorBadParameter;
    }
    const std::string& target = PathText(path);
    // Cleared before the stat, so a failure reports the item as absent; an empty path reports
    // ENOENT's code.
    properties->exists = 0;
    properties->kind = 0;
    struct stat info {};
    if (target.empty() || ::stat(target.c_str(), &info) != 0) {
        return ErrorFromErrno(target.empty() ? ENOENT : errno);
    }
    properties->exists = 1;
    properties->kind = S_ISDIR(info.st_mode) ? kHostItemKindFolder : 0;
    return 0;
}

HostPath GetParentPath(HostFileSystem, HostPath path) {
    // Trailing slashes go first: "/a/b/" gives "/a", "/a" gives "/", while "a", "/" and "///" have
    // no parent and give null.
    std::string text = PathText(path);
    if (text.empty()) {
        Raise(kErrorInvalidPath);
    }
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    const auto slash = text.find_last_of('/');
    if (slash == std::string::npos || text == "/") {
        return nullptr;  // a bare name or the root has no parent
    }
    return NewPath(slash == 0 ? std::string("/") : text.substr(0, slash));
}

HostErrorCode CreateFolder(HostFileSystem, HostPath path, HostBool16 withAncestors) {
    const std::string& text = PathText(path);
    if (text.empty()) {
        Raise(kErrorInvalidPath);
    }
    if (withAncestors != 0) {
        CreateFolderChain(text);
    } else if (::mkdir(text.c_str(), 0777) != 0 && errno != EEXIST) {
        RaiseErrno(errno);
    }
    return 0;
}

char* DisplayStringFromPath(HostFileSystem, HostPath path) {
    const std::string& text = PathText(path);
    // Allocated with malloc, so the caller releases it with free.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        RaiseErrno(ENOMEM);
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

HostPath NewPath(std::string text) {
    // Counted so that LivePathCount shows paths made and not released.
    auto* path = new HostPathRecord{std::move(text)};
    ++g_livePaths;
    return path;
}

// The reference stays valid as long as the path object lives.
const std::string& PathText(HostPath path) {
    if (path == nullptr) {
        Raise(kErrorBadParameter);
    }
    return path->text;
}

std::size_t LivePathCount() {
    return g_livePaths;
}

HostFile NewReadFileRecord(const std::string& path) {
    // Its descriptor stays -1, so FreeFileRecord closes nothing.
    auto* file = new HostFileRecord;
    file->path = path;
    return file;
}

void FreeFileRecord(HostFile file) {
    if (file != nullptr) {
        CloseDescriptor(file->fd);
        delete file;
    }
}

bool ReadWholeDescriptor(int fd, off_t size, std::string& content) {
    // Sized up front and filled in a loop, since read may return less. With size 1000 and end of
    // file after 600 bytes, content is cut to 600 and true returned; bytes beyond `size` are never
    // read.
    content.resize(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                content.resize(filled);  // the file shrank while it was read
                return true;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

// Reads from the descriptor's current position to end of file in 64 KiB chunks, retrying EINTR and
// raising on any other error.
std::string ReadWholeStream(HostStream stream) {
    if (stream == nullptr || stream->writing || stream->file == nullptr) {
        Raise(kErrorBadParameter);
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(stream->file->fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseErrno(errno);
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

void WriteToStream(HostStream stream, const std::string& bytes) {
    if (stream == nullptr || !stream->writing || stream->file == nullptr) {
        Raise(kErrorBadParameter);
    }
    stream->file->writeFailed = true;  // cleared once every byte is written
    WriteAll(stream->file->fd, bytes.data(), bytes.size());
    stream->file->writeFailed = false;
}

// Builds the path one component at a time from the start, so each mkdir finds its parent in place.
void CreateFolderChain(const std::string& path) {
    if (path.empty()) {
        Raise(kErrorInvalidPath);
    }
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return;  // the usual case in a batch: the folder is already there
    }
    // "/a//b" starts from "/", makes "/a", skips the empty component between the slashes, then
    // makes "/a/b"; the loop ends when `start` passes the end.
    std::string partial;
    std::size_t start = 0;
    if (path.front() == '/') {
        partial = "/";
        start = 1;
    }
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            partial.append(path, start, end - start);
            if (::mkdir(partial.c_str(), 0777) != 0) {
                const int err = errno;
                struct stat info {};
                // EEXIST counts only when what exists is a folder; a file in the way raises
                // ENOTDIR's code.
                if (err != EEXIST || ::stat(partial.c_str(), &info) != 0 ||
                    !S_ISDIR(info.st_mode)) {
                    RaiseErrno(err == EEXIST ? ENOTDIR : err);
                }
            }
            partial.push_back('/');
        }
        start = end + 1;
    }
}

void WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned newFileMode) {
    // The mode is taken from the target before the pending file exists.
    const unsigned mode = ModeForReplacement(path, newFileMode);
    auto pending = std::make_unique<PendingFile>(FolderOf(path));
    WriteAll(pending->Descriptor(), bytes.data(), bytes.size());
    CommitPending(std::move(pending), path, mode);
}

void RegisterFileOperations() {
    auto& support = TableFor(hostabi::TableId::AcroSupport);
    support.Set<hostabi::HostGetDefaultFileSystemOp>(&GetDefaultFileSystem);
    support.Set<hostabi::HostReleasePathOp>(&ReleasePath);
    support.Set<hostabi::HostPathFromStringOp>(&PathFromString);
    support.Set<hostabi::HostOpenFileOp>(&OpenFile);
    support.Set<hostabi::HostCloseFileOp>(&CloseFile);
    support.Set<hostabi::HostGetFilePathOp>(&GetFilePath);
    support.Set<hostabi::HostOpenReadStreamOp>(&OpenReadStream);
    support.Set<hostabi::HostOpenWriteStreamOp>(&OpenWriteStream);
    support.Set<hostabi::HostCloseStreamOp>(&CloseStream);
    support.Set<hostabi::HostGetItemPropertiesOp>(&GetItemProperties);
    support.Set<hostabi::HostGetParentPathOp>(&GetParentPath);
    support.Set<hostabi::HostCreateFolderOp>(&CreateFolder);
    support.Set<hostabi::HostDisplayStringFromPathOp>(&DisplayStringFromPath);
    // Texts for the two error codes these operations add.
    RegisterErrorText(kErrorDocumentSaveFailed,
                      TR_NOOP("The file could not be written completely."));
    RegisterErrorText(kErrorNotAFile, TR_NOOP("The item is not a regular file."));
}

}  // namespace host
