// The routines behind the plug-in's menu items. The module defines them with its windows;
// a program that starts the plug-in's entry without windows (a test host) defines its own.
#pragma once

#include <cstdint>

void SecureFilesMenuRoutine(void* clientData);
void SecureRecentFolderMenuRoutine(void* clientData);
void HelpContentsMenuRoutine(void* clientData);
void AboutMenuRoutine(void* clientData);

// The main window's workspace (HostSetWorkspace): fills the host's area `parentWindow`, and
// secures the files and folders the user hands to the window.
void FillWorkspaceRoutine(void* parentWindow, void* clientData);
void DocumentsHandedRoutine(const char* const* paths, std::uint32_t count, void* clientData);

// Closes what the plug-in's windows keep open (the help window) and keeps the main window's place
// in the settings; called by the unload hook before it saves them.
void ReleasePlugInWindows();
