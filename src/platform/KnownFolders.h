// The user's known folders, after the XDG rules. Get... creates the folder when missing; Find...
// only says where it is.
#pragma once

#include <string>

// The documents folder: $XDG_DOCUMENTS_DIR when set and absolute, else $HOME/Documents.
// False with an empty `path` when no home folder is known or the folder cannot be created.
bool GetDocumentsFolder(std::string& path);

// Where the documents folder is, as GetDocumentsFolder finds it, without creating it. False with
// an empty `path` when no home folder is known.
bool FindDocumentsFolder(std::string& path);

// The application-data folder: $XDG_CONFIG_HOME when set and absolute, else $HOME/.config.
// False with an empty `path` when no home folder is known or the folder cannot be created.
bool GetAppDataFolder(std::string& path);

// Where the application-data folder is, without creating it. False with an empty `path` when no
// home folder is known.
bool FindAppDataFolder(std::string& path);
