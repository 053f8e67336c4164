// Starting a plug-in: the handshake through its PlugInMain, its setup and handshake routines,
// then its hooks in order (export tables, import and register, init); and its unload hook when
// the host ends. Loading the module itself is the window's business.
#pragma once

#include <HostAbi.h>

#include <cstdint>
#include <string>

namespace host {

struct StartedPlugIn {
    // True once the init hook returned true; only then does the plug-in get its unload hook.
    bool running = false;
    // Why the plug-in was not started; empty when it runs.
    std::string failure;
    std::string extensionName;
    PlugInHookProc unloadHook = nullptr;
};

// Runs the handshake and the start-up hooks of the plug-in whose entry is `plugInMain`, giving
// it `extensionId`. A refusal at any step stops there and is described in `failure`.
StartedPlugIn StartPlugIn(PlugInMainProc plugInMain, std::uint32_t extensionId);

// Calls the unload hook of a running plug-in once; later calls do nothing.
void UnloadPlugIn(StartedPlugIn& plugIn);

}  // namespace host
