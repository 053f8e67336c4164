// File operations the system performs on the platform directly: what is at a path, whether a
// folder can take new files, folder listings.
#pragma once

#include <cstdint>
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

// `folder` made absolute with its symbolic links resolved (realpath) as far as it exists; a part
// that does not exist yet follows by name, with "." and ".." resolved by name. No trailing slash
// (but "/" itself). `folder` unchanged when the current folder cannot be found.
std::string ResolvedFolderPath(const std::string& folder);

// True when both paths exist and name the same file or folder.
bool SameFileOrFolder(const std::string& first, const std::string& second);

// The names in `folder` in directory order, without "." and "..". False with `error` set (errno)
// when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, int& error);

// Files the user hands over that grow with the batch (the password data source, a password file
// read back or appended to, the input list) are read whole into memory; 512 MiB holds a million
// rows of 536 bytes each, a long path and two passwords of the longest kind.
inline constexpr std::uintmax_t kLargestBatchFile = std::uintmax_t{512} << 20;

enum class ReadOutcome {
    kRead,
    kMissing,
    kFolder,
    kNotRegular,  // a pipe, device or socket
    kTooLarge,
    kFailed,
};

// Reads the regular file at `path` (links followed) whole. It is opened without blocking, so that
// a pipe without a writer cannot hang the open, and looked at before a byte is read: a folder,
// pipe, device or socket is never read, and a file larger than `largest` bytes (also one that
// grows past it while it is read) is refused. For kMissing and kFailed, `error` (when given)
// receives the errno.
// With `followLinks` false, a symbolic link at `path` is not followed and fails with ELOOP.
ReadOutcome ReadRegularFileWithin(const std::string& path, std::uintmax_t largest,
                                  std::string& bytes, int* error = nullptr,
                                  bool followLinks = true);

// Why a read ended as `outcome`, as a clause for "Can't read <path>: <clause>.": "it is a folder",
// "it is larger than 512 MiB", the system's text for `error`, ...; empty for kRead.
std::string ReadRefusalReason(ReadOutcome outcome, std::uintmax_t largest, int error);

// A size in bytes for a message: "512 MiB", "64 KiB", "100 bytes".
std::string SizeText(std::uintmax_t bytes);

// The system's text for an errno value, with a full stop ("No such file or directory.").
std::string ErrorReason(int error);

// Makes the folders of `relative` ("a/b", no "." or ".." parts) below the existing folder
// `base`, each with mode 0755 less the umask; folders already there are kept. No symbolic link
// below `base` is followed: one where a folder belongs fails with ELOOP (as does a file, with
// ENOTDIR). Returns 0 or the errno value of the failure.
int MakeFoldersBelow(const std::string& base, const std::string& relative);

// Replaces the file at `path` by `bytes` in one rename: written to a temporary file beside it
// (mode 0600), flushed to the disk, then given the name. A symbolic link, folder or other
// non-regular file at `path` is refused (ELOOP, EISDIR, EINVAL) and left alone. Returns 0 or the
// errno value of the failure; the temporary file never stays behind.
int ReplaceFileWith(const std::string& path, const std::string& bytes);
