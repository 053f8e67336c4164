#include "platform/KnownFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

bool MakeFolderChain(const std::string& path) {
    std::string partial;
    for (std::size_t i = 0; i < path.size(); ++i) {
        partial.push_back(path[i]);
        if ((path[i] == '/' && i > 0) || i + 1 == path.size()) {
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool KnownFolder(const char* variable, const char* underHome, bool create, std::string& path) {
    path.clear();
    std::string folder;
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        folder = value;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return false;
        }
        folder = home + "/" + underHome;
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (create && !MakeFolderChain(folder)) {
        return false;
    }
    path = folder;
    return true;
}

}  // namespace

bool GetDocumentsFolder(std::string& path) {
    return KnownFolder("XDG_DOCUMENTS_DIR", "Documents", true, path);
}

bool FindDocumentsFolder(std::string& path) {
    return KnownFolder("XDG_DOCUMENTS_DIR", "Documents", false, path);
}

bool GetAppDataFolder(std::string& path) {
    return KnownFolder("XDG_CONFIG_HOME", ".config", true, path);
}

bool FindAppDataFolder(std::string& path) {
    return KnownFolder("XDG_CONFIG_HOME", ".config", false, path);
}
