// The plug-in's side of the host handshake: the exported PlugInMain, setup, handshake, the four
// hooks, and the application object that holds the plug-in's state for as long as the module is
// loaded.
#pragma once

#include <HostAbi.h>

#include "settings/BatchSettings.h"

#include <cstdint>
#include <string>

#define SEALBATCH_PLUGIN_EXPORT __attribute__((visibility("default")))

// The only symbol the module exports. Answers kHostHandshakeVersion to a host that offers it or
// more, else the host's own number; hands out PlugInSetup.
extern "C" SEALBATCH_PLUGIN_EXPORT HostBool16 PlugInMain(std::uint32_t hostHandshakeVersion,
                                                         std::uint32_t* outHandshakeVersion,
                                                         HostProc* outSetup, void* hostData);

// Keeps the extension id and the core table, imports the host tables (false when a required one
// is missing) and hands back the handshake routine.
HostBool16 PlugInSetup(std::uint32_t handshakeVersion, HostSetupData* setup);
// Names the extension and hands the host the four hooks.
HostBool16 PlugInHandshake(std::uint32_t handshakeVersion, HostHandshakeData* handshake);

HostBool16 ExportTablesHook();
// Asks for the "Forms" table; false when the host does not grant it.
HostBool16 ImportAndRegisterHook();
// Adds the menu items (a missing host menu skips its item), makes the settings folder and loads
// the settings.
HostBool16 InitHook();
// Saves the settings and closes the plug-in's windows.
HostBool16 UnloadHook();

inline constexpr const char* kExtensionName = "QRVN:Sealbatch";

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
