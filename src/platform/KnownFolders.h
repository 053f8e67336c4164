// The user's known folders, after the XDG rules. Get... creates the folder when missing; Find...
// only says where it is.
#pragma once

#include <string>

// The home folder: $HOME when absolute, else the user database's; empty when neither is known.
std::string HomeFolder();

// The documents folder: XDG_DOCUMENTS_DIR as the desktop's user-dirs.dirs (in $XDG_CONFIG_HOME,
// else ~/.config) names it, else $XDG_DOCUMENTS_DIR when set and absolute, else $HOME/Documents.
// False with an empty `path` when no home folder is known or the folder cannot be created.
bool GetDocumentsFolder(std::string& path);

// Where the documents folder is, as GetDocumentsFolder finds it, without creating it. False with
// an empty `path` when no home folder is known.
bool FindDocumentsFolder(std::string& path);

// The folder XDG_DOCUMENTS_DIR names in `text`, a user-dirs.dirs file: "$HOME/..." (with `home`)
// or an absolute path in double quotes, the last such line counting. Empty when none is named,
// or when it names the home folder itself (the folder is not in use).
std::string DocumentsFolderFromUserDirs(const std::string& text, const std::string& home);

// The application-data folder: $XDG_CONFIG_HOME when set and absolute, else $HOME/.config.
// False with an empty `path` when no home folder is known or the folder cannot be created.
bool GetAppDataFolder(std::string& path);

// Where the application-data folder is, without creating it. False with an empty `path` when no
// home folder is known.
bool FindAppDataFolder(std::string& path);
