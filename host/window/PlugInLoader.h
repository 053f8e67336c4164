// Finds the plug-ins folder and starts every "*.api" module in it.
#pragma once

#include "HostPlugIns.h"

#include <string>
#include <vector>

namespace host {

struct LoadedPlugIn {
    std::string path;
    StartedPlugIn started;  // started.failure says why it does not run
};

// The plug-ins folder of the program at `executablePath`: "plugins" beside it (the build tree),
// else "../lib/sealbatch/plugins" (installed); the first that exists.
std::string DefaultPlugInsFolder(const std::string& executablePath);

// Loads every "*.api" file of `folder` in name order and starts it with its own extension id.
// Modules stay loaded until ReleasePlugInModules: their menu routines point into them.
std::vector<LoadedPlugIn> LoadPlugIns(const std::string& folder);

// Calls the unload hook of every running plug-in, once.
void UnloadPlugIns(std::vector<LoadedPlugIn>& plugIns);

// Releases the modules of every plug-in loaded so far. Only when the program ends, after every
// window is gone and every unload hook ran: until then menu routines point into them.
void ReleasePlugInModules();

}  // namespace host
