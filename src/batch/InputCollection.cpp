#include "batch/InputCollection.h"

#include "plugin/HostCalls.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>

namespace {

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
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') {
            visit(entry->d_name);
        }
    }
    ::closedir(directory);
}

}  // namespace

std::string& LastInputFolder() {
    static std::string folder;
    return folder;
}

bool ChooseFolder(const std::string& title, std::string& folder) {
    bool chosen = false;
    RunGuarded([&] {
        HostFolderDialogParams params{};
        params.recordSize = sizeof(HostFolderDialogParams);
        HostTextObject titleText(NewHostText(title));
        params.windowTitle = titleText.Get();
        params.initialFileSystem = HostGetDefaultFileSystem();
        HostPathObject initialPath(folder);
        params.initialPath = initialPath.Get();
        HostFileSystem chosenFileSystem = nullptr;
        HostPath chosenPath = nullptr;
        if (HostChooseFolder(&params, &chosenFileSystem, &chosenPath) == 0) {
            return;
        }
        chosen = true;
        HostPathObject chosenFolder = HostPathObject::Adopt(chosenPath, chosenFileSystem);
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
    if (folder.empty() || !FolderExists(folder)) {
        return;
    }
    // Blanks are kept: on this platform they are part of a name, so trimming them would scan
    // another folder.
    std::string base = folder;
    if (base.back() != '/') {
        base.push_back('/');
    }
    ForEachVisibleEntry(base, [&](const char* name) {
        if (!HasExtension(name, extension)) {
            return;
        }
        const std::string path = base + name;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return;  // a folder named like a document is no document
        }
        list.push_back(path);
    });
    if (!recurse) {
        return;
    }
    ForEachVisibleEntry(base, [&](const char* name) {
        const std::string path = base + name;
        struct stat info {};
        // lstat: a link to a folder is not followed, so a link to an ancestor cannot loop.
        if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            ScanFolder(path, extension, list, true);
        }
    });
}
