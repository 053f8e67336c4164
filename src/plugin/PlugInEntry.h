// The plug-in's side of the host handshake: the exported PlugInMain, setup, handshake and the four
// hooks. The application object they serve is in SealkitApp.h.
#pragma once

#include <HostAbi.h>

#include "platform/Translation.h"

#include <cstdint>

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
// The title of the Secure Files menu item, with its mnemonic.
inline constexpr const char* kSecureFilesTitle = TR_NOOP("&Secure Files...");
