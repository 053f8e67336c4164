/*
 * Collects input documents from folders. Scan lists the files in a folder whose names end in the
 * extension, then, when recursing, descends into each subfolder. Excluded turns the exclusion
 * paths into device and inode pairs once, so a file or folder is left out whatever its spelling,
 * and it notes each excluded path it meets. ChooseFolder runs the host's folder dialog inside
 * RunGuarded, and RunResultsToLeaveOut builds the exclusion paths for a run.
 */
#include "batch/InputCollection.h"

#include "platform/Files.h"
#include "plugin/HostCalls.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// For example, "a.PDF" with "pdf" has length 5, a dot at index 1 and a tail "PDF" that matches
// without regard to case; "apdf" fails because no dot precedes the extension.
bool HasExtension(const char* name, const std::string& extension) {
    const std::size_t length = std::strlen(name);
    if (length < extension.size() + 1 || name[length - extension.size() - 1] != '.') {
        return false;
    }
    const char* tail = name + length - extension.size();
    for (std::size_t i = 0; i < extension.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) !=
            std::tolower(static_cast<unsigned char>(extension[i]))) {
            return false;
        }
    }
    return true;
}

// Calls `visit` with each entry name of `folder` in directory order; hidden names are skipped.
// An unreadable folder yields nothing.
template <class Visit>
void ForEachVisibleEntry(const std::string& folder, Visit visit) {
    std::vector<std::string> names;
    int error = 0;
    ListFolder(folder, names, error);  // what could be read is used
    for (const auto& name : names) {
        if (name[0] != '.') {
            visit(name.c_str());
        }
    }
}

// Device and inode together identify a file whatever path reaches it; the path is kept so it can
// be noted as skipped.
struct Identity {
    dev_t device;
    ino_t inode;
    std::string path;
};

class Excluded {
  public:
    // With no exclusions, identities_ stays empty, so Matches never touches the null pointer and
    // always returns false.
    explicit Excluded(ScanExclusions* exclusions) : exclusions_(exclusions) {
        if (exclusions_ == nullptr) {
            return;
        }
        for (const auto& path : exclusions_->paths) {
            struct stat info {};
            // stat follows links, so an excluded path given through a link excludes its target; a
            // path that cannot be stat'ed is dropped.
            if (!path.empty() && ::stat(path.c_str(), &info) == 0) {
                identities_.push_back({info.st_dev, info.st_ino, path});
            }
        }
    }

    // True when `info` is an excluded file or folder; notes it as skipped once.
    bool Matches(const struct stat& info) {
        for (const auto& identity : identities_) {
            if (identity.device == info.st_dev && identity.inode == info.st_ino) {
                auto& skipped = exclusions_->skipped;
                // Each excluded path is noted once, however many times the scan meets it.
                if (std::find(skipped.begin(), skipped.end(), identity.path) == skipped.end()) {
                    skipped.push_back(identity.path);
                }
                return true;
            }
        }
        return false;
    }

  private:
    ScanExclusions* exclusions_;
    std::vector<Identity> identities_;
};

void Scan(const std::string& folder, const std::string& extension, PathList& list, bool recurse,
          Excluded& excluded) {
    // An empty or missing folder adds nothing; the check also keeps base.back() below from reading
    // an empty string.
    if (folder.empty() || !FolderExists(folder)) {
        return;
    }
    // Blanks are kept: on this platform they are part of a name, so trimming them would scan
    // another folder.
    std::string base = folder;
    if (base.back() != '/') {
        base.push_back('/');
    }
    // This first pass adds the folder's own files before any subfolder's, giving the order the
    // header describes.
    ForEachVisibleEntry(base, [&](const char* name) {
        if (!HasExtension(name, extension)) {
            return;
        }
        const std::string path = base + name;
        struct stat info {};
        // A link whose target cannot be stat'ed is still listed, since neither the folder test nor
        // the exclusion test can apply.
        const bool known = ::stat(path.c_str(), &info) == 0;
        if (known && S_ISDIR(info.st_mode)) {
            return;  // a folder named like a document is no document
        }
        if (known && excluded.Matches(info)) {
            return;
        }
        list.push_back(path);
    });
    if (!recurse) {
        return;
    }
    // This second pass lists the folder again and scans each subfolder fully before the next, so
    // results come depth first.
    ForEachVisibleEntry(base, [&](const char* name) {
        const std::string path = base + name;
        struct stat info {};
        // lstat: a link to a folder is not followed, so a link to an ancestor cannot loop.
        if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && !excluded.Matches(info)) {
            Scan(path, extension, list, true, excluded);
        }
    });
}

}  // namespace

std::string& LastInputFolder() {
    // This static is initialised on first use, starts empty and lives for the whole process.
    static std::string folder;
    return folder;
}

bool ChooseFolder(const std::string& title, std::string& folder) {
    bool chosen = false;
    RunGuarded([&] {
        HostFolderDialogParams params{};
        // The record's size is filled in before the other fields are set.
        params.recordSize = sizeof(HostFolderDialogParams);
        HostTextObject titleText(NewHostText(title));
        params.windowTitle = titleText.Get();
        params.initialFileSystem = HostGetDefaultFileSystem();
        HostPathObject initialPath(folder);
        params.initialPath = initialPath.Get();
        HostFileSystem chosenFileSystem = nullptr;
        HostPath chosenPath = nullptr;
        // A zero result means the dialog was cancelled; folder is left as it was.
        if (HostChooseFolder(&params, &chosenFileSystem, &chosenPath) == 0) {
            return;
        }
        chosen = true;
        HostPathObject chosenFolder = HostPathObject::Adopt(chosenPath, chosenFileSystem);
        // folder is cleared before the display string is read, so a chosen folder with no display
        // string returns true with folder empty.
        folder.clear();
        if (char* display = HostDisplayStringFromPath(chosenFileSystem, chosenFolder.Get())) {
            folder = display;
            HostFree(display);
        }
    });
    return chosen;
}

void ScanFolder(const std::string& folder, const std::string& extension, PathList& list,
                bool recurse) {
    Excluded nothing(nullptr);
    Scan(folder, extension, list, recurse, nothing);
}

void ScanFolder(const std::string& folder, const std::string& extension, PathList& list,
                bool recurse, ScanExclusions& exclusions) {
    Excluded excluded(&exclusions);
    Scan(folder, extension, list, recurse, excluded);
}

std::vector<std::string> RunResultsToLeaveOut(const std::string& outputFolder,
                                              const std::string& passwordFile) {
    // For example, an output folder "out" and a password file "pw.pdf" that holds a PDF document
    // give only {"out"}.
    if (FileHoldsPdfDocument(passwordFile)) {
        return {outputFolder};
    }
    return {outputFolder, passwordFile};
}
