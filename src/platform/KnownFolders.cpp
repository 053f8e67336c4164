/*
 * Finds the home, documents and application-data folders after the XDG rules, optionally creating
 * them. KnownFolder takes a folder named by the desktop first, then an absolute environment
 * variable, then a name below HomeFolder. It trims trailing slashes and creates the folder chain
 * when asked. For documents, the desktop's folder comes from user-dirs.dirs, read whole and parsed
 * by DocumentsFolderFromUserDirs.
 */
#include "platform/KnownFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

std::string HomeFolder() {
    // A relative HOME is ignored, and the user database is asked instead.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

namespace {

bool MakeFolderChain(const std::string& path) {
    std::string partial;
    for (std::size_t i = 0; i < path.size(); ++i) {
        partial.push_back(path[i]);
        // Makes each prefix that ends before a slash, then the whole path: "/a/b" makes "/a" and
        // then "/a/b". The leading slash alone is skipped, and new folders get mode 0700 less the
        // umask.
        if ((path[i] == '/' && i > 0) || i + 1 == path.size()) {
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat info {};
    // EEXIST also covers a file at that name, so the final stat confirms that a folder is really
    // there.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The documents folder the desktop's user-dirs.dirs names, or empty.
std::string DocumentsFolderOfDesktop() {
    const std::string home = HomeFolder();
    std::string config;
    // A relative XDG_CONFIG_HOME is ignored, the same way KnownFolder ignores relative variables.
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr && value[0] == '/') {
        config = value;
    } else if (!home.empty()) {
        config = home + "/.config";
    } else {
        return {};
    }
    std::ifstream file(config + "/user-dirs.dirs");
    if (!file) {
        return {};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return DocumentsFolderFromUserDirs(text.str(), home);
}

// `desktopFolder`, when not empty, comes first: what the desktop's own file names.
bool KnownFolder(const char* variable, const char* underHome, const std::string& desktopFolder,
                 bool create, std::string& path) {
    path.clear();
    std::string folder = desktopFolder;
    // The variable is used only when the desktop named no folder, and only an absolute value
    // counts.
    if (const char* value = std::getenv(variable);
        folder.empty() && value != nullptr && value[0] == '/') {
        folder = value;
    }
    if (folder.empty()) {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return false;
        }
        folder = home + "/" + underHome;
    }
    // Trailing slashes are trimmed, but "/" itself stays.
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

std::string DocumentsFolderFromUserDirs(const std::string& text, const std::string& home) {
    std::istringstream lines(text);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        // Leading blanks are skipped before the comment and key checks.
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
        if (line.compare(start, kKey.size(), kKey) != 0) {
            continue;
        }
        std::string value = line.substr(start + kKey.size());
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.pop_back();
        }
        // Only a value quoted at both ends counts; a line without quotes is skipped.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            continue;
        }
        value = value.substr(1, value.size() - 2);
        if (value == "$HOME" || value == "$HOME/") {
            continue;  // the desktop's way of saying the folder is not in use
        }
        if (value.starts_with("$HOME/")) {
            if (home.empty()) {
                continue;
            }
            // Replaces the five characters of "$HOME" with `home`: "$HOME/Docs" with home
            // "/home/u" gives "/home/u/Docs".
            value = std::string(home).append(value, 5);
        } else if (!value.starts_with("/")) {
            continue;  // the file allows nothing else
        }
        while (value.size() > 1 && value.back() == '/') {
            value.pop_back();
        }
        found = value;  // the last line of the key counts, as for the shell that reads it
    }
    return found;
}

bool GetDocumentsFolder(std::string& path) {
    // Differs from FindDocumentsFolder only in passing true to create the folder.
    return KnownFolder("XDG_DOCUMENTS_DIR", "Documents", DocumentsFolderOfDesktop(), true, path);
}

bool FindDocumentsFolder(std::string& path) {
    return KnownFolder("XDG_DOCUMENTS_DIR", "Documents", DocumentsFolderOfDesktop(), false, path);
}

bool GetAppDataFolder(std::string& path) {
    return KnownFolder("XDG_CONFIG_HOME", ".config", {}, true, path);
}

bool FindAppDataFolder(std::string& path) {
    return KnownFolder("XDG_CONFIG_HOME", ".config", {}, false, path);
}
