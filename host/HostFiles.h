// Our host's file system over POSIX: path objects are platform path strings, files are file
// descriptors. Files opened for writing are written to a pending file (see HostPendingFiles.h)
// beside the target and renamed into place when closed, only if no host exception was raised
// while they were open.
#pragma once

#include <HostAbi.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

struct HostPathRecord {
    std::string text;
};

namespace host {

// Path objects.
HostPath NewPath(std::string text);
const std::string& PathText(HostPath path);  // raises kErrorBadParameter for a null path
std::size_t LivePathCount();                 // path objects made and not yet released

// Opens a host file on an existing path for documents that the host opened itself.
HostFile NewReadFileRecord(const std::string& path);
// Frees a record made by NewReadFileRecord; its owner calls this when the document closes.
void FreeFileRecord(HostFile file);

// Reads all of `fd` (of `size` bytes) into `content`, shorter when the file shrank while it was
// read; false with errno set on a read error.
bool ReadWholeDescriptor(int fd, off_t size, std::string& content);

// Streams: whole-content reads and writes, used by the cabinet serialisation.
std::string ReadWholeStream(HostStream stream);                   // raises on a read error
void WriteToStream(HostStream stream, const std::string& bytes);  // raises on a write error

// Creates `path` and its missing ancestors; an existing folder is no failure. Raises on failure.
void CreateFolderChain(const std::string& path);

// Writes `bytes` to `path` atomically: a pending file in the same folder, flushed to disk, then
// renamed over the target. New files get `newFileMode`; an existing file keeps its mode.
// Raises with the errno code on failure and leaves no temporary file behind.
void WriteFileAtomically(const std::string& path, const std::string& bytes,
                         unsigned newFileMode = 0600);

}  // namespace host
