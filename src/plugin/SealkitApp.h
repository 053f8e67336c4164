// The application object that holds the plug-in's state for as long as the module is loaded,
// for the entry and the menu routines alike.
#pragma once

#include "settings/BatchSettings.h"

#include <cstdint>
#include <string>

// The plug-in's application object: where its files are, and its one settings record. Built when
// the module is loaded, before PlugInMain runs.
class CSealkitApp {
  public:
    CSealkitApp();
    CSealkitApp(const CSealkitApp&) = delete;
    CSealkitApp& operator=(const CSealkitApp&) = delete;

    // Computes the file paths for the module at `modulePath` and the current user.
    void InitInstance(const std::string& modulePath);
    // Saves Settings to SettingsFilePath, making its folder when it is missing; false when the
    // file could not be written.
    bool SaveSettings();

    std::string SettingsFilePath;
    std::string HelpFilePath;
    std::uint32_t ExtensionId = 0;
    BatchSettings Settings;
};

CSealkitApp& TheSealkitApp();

// The help book beside the module: the module's path with its file's extension replaced by
// ".htb" (or ".htb" appended when it has none). Folder and name keep their case.
std::string HelpFilePathForModule(const std::string& modulePath);

// The file the code of this plug-in was loaded from (the module, or the program it is linked
// into).
std::string ThisModulePath();
