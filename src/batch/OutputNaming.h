// Where a secured copy goes: the output folder plus the input's file name, numbered when the name
// is taken: by anything at all without overwriting; with overwriting, by a copy the same run placed
// or by something that is not a file (a folder, a pipe, a device), which is never replaced.
#pragma once

#include <functional>
#include <string>

// A path split into its parts. The separator is '/'; there are no drive letters here, so the
// drive part is always empty.
class CFilename {
  public:
    struct Parts {
        std::string drive;
        std::string directory;  // up to and including the last '/', else empty
        std::string name;       // up to the last '.' after the directory, else to the end
        std::string extension;  // from that last '.' (included), else empty
    };

    explicit CFilename(std::string path) : path_(std::move(path)) {}
    virtual ~CFilename() = default;

    // When a part exceeds its capacity (the platform's limits: 4095 bytes for the directory,
    // 255 for the name and for the extension), all four parts come back empty.
    Parts SplitPath() const;

  private:
    std::string path_;
};

// The output folder as stored, a '/' unless it already ends with one, then the file name.
std::string MakeOutputPath(const std::string& outputFolder, const std::string& fileName);

// The subfolder of `input` below `treeFolder` ("a/b" for "<treeFolder>/a/b/x.pdf"), or empty
// when the input lies directly in it, or not below it, or `treeFolder` is empty.
std::string SubfolderBelow(const std::string& treeFolder, const std::string& input);

// Where the copy named `fileName` of `input` goes: MakeOutputPath of the output folder, or, with
// a `treeFolder`, of the output folder's subfolder that matches the input's below `treeFolder`.
std::string MakeOutputPath(const std::string& outputFolder, const std::string& treeFolder,
                           const std::string& input, const std::string& fileName);

// Replaces `path`, when anything (a file, a folder, a link, even one that leads nowhere) has that
// name, by the first free "<name>_<n><extension>" for n = 1, 2, ... Always returns true. A numbered
// name that would exceed 255 bytes has its name part shortened (at a character boundary) so that
// the file can still be created.
bool MakeUniqueOutputPath(std::string& path);

// The same, with `taken` telling which paths are not free (for a plan, where the names given to
// earlier documents count as taken though no file is there yet).
bool MakeUniqueOutputPath(std::string& path, const std::function<bool(const std::string&)>& taken);

// True when anything has the name `path` (a link that leads nowhere too).
bool NameInUse(const std::string& path);

// True when something has the name `path` that overwriting must not replace: anything but a
// regular file or a symbolic link (which is replaced itself, never its target).
bool NameNotReplaceable(const std::string& path);

// The path a copy wanted at `wanted` gets: `wanted` itself, or its first free numbered name.
// Names `placedByThisRun` claims are taken (copies placed, or planned, for earlier inputs of the
// run; may be empty), and so is every name in use without `replace`; with it, only the names
// NameNotReplaceable, so that an earlier run's file is replaced but never a copy of the same run.
std::string ChooseOutputPath(const std::string& wanted, bool replace,
                             const std::function<bool(const std::string&)>& placedByThisRun);
