// The routines behind the plug-in's menu items. The module defines them with its windows;
// a program that starts the plug-in's entry without windows (a test host) defines its own.
#pragma once

void SecureFilesMenuRoutine(void* clientData);
void SecureRecentFolderMenuRoutine(void* clientData);
void HelpContentsMenuRoutine(void* clientData);
void AboutMenuRoutine(void* clientData);

// Closes what the plug-in's windows keep open (the help window); called by the unload hook.
void ReleasePlugInWindows();
