// The main window's workspace as plug-ins see it: one plug-in may fill an area of the window and
// take the documents the user hands to the window. The window decides when the area is filled
// and how a command runs; this registry only keeps what the plug-in offered.
#pragma once

#include <HostAbi.h>

#include <functional>
#include <string>
#include <vector>

namespace host {

struct WorkspaceOffer {
    HostWorkspaceFillProc fill = nullptr;
    HostDocumentsHandedProc handed = nullptr;
    void* clientData = nullptr;
};

// What the plug-in that took the workspace offered; empty while none did.
const WorkspaceOffer& Workspace();
// Forgets the offer, so that another plug-in may take the workspace (a window starting over;
// tests).
void ForgetWorkspace();

// Hands `paths` to the plug-in that takes documents, in this order; false when none does.
bool HandDocuments(const std::vector<std::string>& paths);

// How HostRunCommand runs a plug-in's routine: the window wraps it as it wraps a menu item.
// Without a runner (no window, or `runner` empty) the routine is called as it is.
using CommandRunner = std::function<void(const std::function<void()>& command)>;
void SetCommandRunner(CommandRunner runner);

}  // namespace host
