// File operations the system performs on the platform directly: what is at a path, whether a
// folder can take new files, folder listings.
#pragma once

#include <string>
#include <vector>

// Removes the file at `path`; true when it is gone afterwards.
bool RemoveFile(const std::string& path);

enum class PathKind {
    kMissing,  // nothing there (or a link that leads nowhere)
    kFolder,
    kFile,      // a regular file
    kOther,     // a pipe, device or socket
    kUnusable,  // the path cannot be looked at (permission denied, a component is a file, ...)
};

// What is at `path`, links followed. For kUnusable, `error` (when given) receives the errno.
PathKind KindOfPath(const std::string& path, int* error = nullptr);

// Why new files could not be made in `folder`, as an errno value (ENOTDIR, EACCES, EROFS, ...);
// 0 when it is a folder that takes new files, or when it is missing and could be created because
// its nearest existing ancestor is such a folder. Creates nothing that stays behind.
int FolderWritableError(const std::string& folder);

// Why the file at `path` could not be written or created, as an errno value; 0 when it could.
// An existing file is opened for writing without being changed; a missing one is checked
// through its folder. A folder or a pipe or device is refused (EISDIR, EINVAL).
int FileWritableError(const std::string& path);

// True when a regular file at `path` is a PDF document: readers take a file as one when "%PDF-"
// appears in its first kilobyte. Never blocks on a pipe or device.
bool FileHoldsPdfDocument(const std::string& path);

// The folder part of `path` ("." for a bare name; trailing slashes ignored).
std::string ParentFolder(const std::string& path);

// `path` made absolute against the current folder, with "." and ".." and doubled slashes
// resolved by name (links are not resolved). A folder keeps its trailing slash.
std::string AbsolutePath(const std::string& path);

// True when both paths exist and name the same file or folder.
bool SameFileOrFolder(const std::string& first, const std::string& second);

// The names in `folder` in directory order, without "." and "..". False with `error` set (errno)
// when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, int& error);

// The system's text for an errno value, with a full stop ("No such file or directory.").
std::string ErrorReason(int error);
