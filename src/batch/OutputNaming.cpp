/*
 * Builds the path of a secured copy and, when that name is taken, numbers it. The path is the
 * output folder, optionally followed by the input's subfolder below a tree folder, then the file
 * name. MakeUniqueOutputPath asks a `taken` predicate about the path and then about "_1", "_2" and
 * so on until one is free. The file-name part is shortened at a UTF-8 boundary so that name,
 * suffix and extension together fit in 255 bytes. ChooseOutputPath builds that predicate from the
 * run's own placements and from lstat of the candidate: with `replace`, only a name held by
 * something that is not a regular file or link counts as taken; without it, any existing name
 * does.
 */
#include "batch/OutputNaming.h"

#include <sys/stat.h>

#include <cstdint>

namespace {

constexpr std::size_t kDirectoryCapacity = 4095;
constexpr std::size_t kNameCapacity = 255;
constexpr std::size_t kExtensionCapacity = 255;
constexpr std::size_t kFileNameLimit = 255;  // bytes of one path component

// Shortens `name` to at most `limit` bytes without cutting a UTF-8 sequence in half.
std::string ShortenName(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) {
        return name;
    }
    std::size_t cut = limit;
    // cut indexes the first byte to be dropped. If it is a UTF-8 continuation byte, the character
    // it belongs to is dropped whole: "abcdéf" with limit 5 has 0xA9 at index 5, so the cut moves
    // back to 4 and the result is "abcd".
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut);
}

}  // namespace

CFilename::Parts CFilename::SplitPath() const {
    Parts parts;
    const auto slash = path_.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path_.find_last_of('.');
    // A dot before nameStart belongs to a folder, so "a.b/c" has name "c" and no extension. For
    // "/x/.bashrc" the dot sits at nameStart, which gives an empty name and the extension
    // ".bashrc".
    const std::size_t nameEnd = (dot == std::string::npos || dot < nameStart) ? path_.size() : dot;
    parts.directory = path_.substr(0, nameStart);
    parts.name = path_.substr(nameStart, nameEnd - nameStart);
    parts.extension = path_.substr(nameEnd);
    if (parts.directory.size() > kDirectoryCapacity || parts.name.size() > kNameCapacity ||
        parts.extension.size() > kExtensionCapacity) {
        // Empty parts tell MakeUniqueOutputPath that the path could not be split.
        return {};
    }
    return parts;
}

std::string MakeOutputPath(const std::string& outputFolder, const std::string& fileName) {
    std::string path = outputFolder;
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    return path + fileName;
}

std::string SubfolderBelow(const std::string& treeFolder, const std::string& input) {
    if (treeFolder.empty()) {
        return {};
    }
    std::string prefix = treeFolder;
    if (prefix.back() != '/') {
        prefix.push_back('/');
    }
    const auto slash = input.find_last_of('/');
    // With treeFolder "/in" and input "/in/a/b/x.pdf", the prefix is "/in/" (4 bytes) and the last
    // slash is at 7, so the result is "a/b". For "/in/x.pdf" the slash at 3 comes before the end
    // of the prefix, so the result is empty.
    if (!input.starts_with(prefix) || slash == std::string::npos || slash < prefix.size()) {
        return {};
    }
    return input.substr(prefix.size(), slash - prefix.size());
}

std::string MakeOutputPath(const std::string& outputFolder, const std::string& treeFolder,
                           const std::string& input, const std::string& fileName) {
    const std::string subfolder = SubfolderBelow(treeFolder, input);
    return subfolder.empty() ? MakeOutputPath(outputFolder, fileName)
                             : MakeOutputPath(MakeOutputPath(outputFolder, subfolder), fileName);
}

bool MakeUniqueOutputPath(std::string& path) {
    return MakeUniqueOutputPath(path, &NameInUse);
}

bool MakeUniqueOutputPath(std::string& path, const std::function<bool(const std::string&)>& taken) {
    if (!taken(path)) {
        return true;
    }
    CFilename::Parts parts = CFilename(path).SplitPath();
    // All parts are empty only when SplitPath rejected a part that was too long.
    const bool split = !parts.directory.empty() || !parts.name.empty() || !parts.extension.empty();
    if (!split) {
        parts.name = path;  // cannot be split: number the whole path in place
    }
    // The loop ends only when `taken` reports a candidate free.
    for (std::int32_t n = 1;; ++n) {
        // Appended, not "_" + a temporary: GCC 12 at -O3 misreads that insert as an overlapping
        // copy (-Wrestrict).
        const std::string suffix = std::string("_").append(std::to_string(n));
        // With ".pdf" and "_1" the room is 255 - 2 - 4 = 249, so a 254-byte name is cut to 249 and
        // the candidate's last component is exactly 255 bytes.
        const std::size_t room = suffix.size() + parts.extension.size() >= kFileNameLimit
                                     ? 0
                                     : kFileNameLimit - suffix.size() - parts.extension.size();
        // An unsplit path is numbered whole and never shortened.
        const std::string name = split ? ShortenName(parts.name, room) : parts.name;
        const std::string candidate = std::string(parts.drive)
                                          .append(parts.directory)
                                          .append(name)
                                          .append(suffix)
                                          .append(parts.extension);
        if (!taken(candidate)) {
            path = candidate;
            return true;
        }
    }
}

bool NameInUse(const std::string& path) {
    // A name whose folder cannot be looked at counts as free: placing the copy there then fails
    // with the real reason, where counting it as taken would number on for ever.
    struct stat info {};
    // lstat looks at the link itself, so a link that leads nowhere still counts as in use.
    return ::lstat(path.c_str(), &info) == 0;
}

bool NameNotReplaceable(const std::string& path) {
    struct stat info {};
    // A missing name, a regular file and a link all count as replaceable; a folder, pipe or device
    // does not.
    return ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode);
}

std::string ChooseOutputPath(const std::string& wanted, bool replace,
                             const std::function<bool(const std::string&)>& placedByThisRun) {
    std::string path = wanted;
    MakeUniqueOutputPath(path, [&](const std::string& candidate) {
        // An empty placedByThisRun tests false and is skipped. The run's own names are checked
        // first, so they stay taken even when `replace` would allow an existing file to be
        // replaced.
        return (placedByThisRun && placedByThisRun(candidate)) ||
               (replace ? NameNotReplaceable(candidate) : NameInUse(candidate));
    });
    return path;
}
