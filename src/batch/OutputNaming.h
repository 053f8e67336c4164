// Where a secured copy goes: the output folder plus the input's file name, numbered when a file
// of that name exists and overwriting is not allowed.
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

// Replaces `path`, when a file exists there, by the first free "<name>_<n><extension>" for
// n = 1, 2, ... Always returns true. A numbered name that would exceed 255 bytes has its name
// part shortened (at a character boundary) so that the file can still be created.
bool MakeUniqueOutputPath(std::string& path);

// The same, with `taken` telling which paths are not free (for a plan, where the names given to
// earlier documents count as taken though no file is there yet).
bool MakeUniqueOutputPath(std::string& path, const std::function<bool(const std::string&)>& taken);
