/*
 * Finds the "*.api" modules of a folder, loads each through wx's plug-in manager, and starts those
 * that export the entry symbol, each with the next extension id. A failure is kept as that
 * plug-in's reason and never stops the scan. Every module whose entry was found goes into a
 * process-wide list, so that ReleasePlugInModules can unload it at program end; UnloadPlugIns only
 * runs the plug-ins' unload hooks.
 */
#include "window/PlugInLoader.h"

#include <wx/dynload.h>
#include <wx/translation.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace host {
namespace {

constexpr std::uint32_t kFirstExtensionId = 1;

// The loader's reason, without the path it starts with (the report names the path itself).
std::string LastLoaderError(const std::string& path) {
    // dlerror returns the last message and clears it; LoadPlugIns clears it before each load, so a
    // message left by an earlier module is never reported here.
    const char* error = dlerror();
    if (error == nullptr) {
        return _("the module could not be loaded").utf8_string();
    }
    std::string reason = error;
    // A prefix test: with path "/p/a.api", "/p/a.api: cannot open" becomes "cannot open".
    if (reason.rfind(path + ": ", 0) == 0) {
        reason.erase(0, path.size() + 2);
    }
    return reason;
}

// Built on first use and kept for the whole process; it holds only modules whose code may have
// run.
std::vector<std::string>& LoadedModules() {
    static std::vector<std::string> modules;
    return modules;
}

}  // namespace

std::string DefaultPlugInsFolder(const std::string& executablePath) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(executablePath).parent_path();
    std::error_code error;
    for (const fs::path& candidate :
         {folder / "plugins", folder / ".." / "lib" / "sealbatch" / "plugins"}) {
        // The error_code overloads make an unreadable candidate count as absent instead of
        // throwing.
        if (fs::is_directory(candidate, error)) {
            return fs::weakly_canonical(candidate, error).string();
        }
    }
    // With neither folder present, the build-tree path is still returned, so the reports can name
    // a folder.
    return (folder / "plugins").string();
}

std::vector<LoadedPlugIn> LoadPlugIns(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> modules;
    std::error_code error;
    // A missing or unreadable folder ends the loop with the error set, which gives an empty
    // plug-in list.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".api" && it->is_regular_file(error)) {
            modules.push_back(it->path().string());
        }
    }
    // Directory order is unspecified; sorting by path fixes both the load order and the ids.
    std::sort(modules.begin(), modules.end());

    std::vector<LoadedPlugIn> loaded;
    // Only modules that reach StartPlugIn take an id, so the ids stay consecutive across failed
    // modules.
    std::uint32_t extensionId = kFirstExtensionId;
    for (const std::string& path : modules) {
        LoadedPlugIn plugIn;
        plugIn.path = path;
        dlerror();
        // Through wx's plug-in manager, so that wx libraries the module brings in are initialised.
        wxPluginLibrary* library = wxPluginManager::LoadLibrary(
            wxString::FromUTF8(path), wxDL_NOW | wxDL_VERBATIM | wxDL_QUIET);
        if (library == nullptr) {
            plugIn.started.failure = LastLoaderError(path);
        } else {
            // HasSymbol asks quietly; GetSymbol would log a missing one in a message box.
            if (!library->HasSymbol(kPlugInMainSymbol)) {
                plugIn.started.failure = _("it has no PlugInMain entry").utf8_string();
                // None of its code ran, so nothing can point into it.
                wxPluginManager::UnloadLibrary(wxString::FromUTF8(path));
            } else {
                // Recorded before the start, so the module stays loaded even when starting it
                // fails.
                LoadedModules().push_back(path);
                plugIn.started = StartPlugIn(
                    reinterpret_cast<PlugInMainProc>(library->GetSymbol(kPlugInMainSymbol)),
                    extensionId++);
            }
        }
        loaded.push_back(std::move(plugIn));
    }
    return loaded;
}

void ReleasePlugInModules() {
    for (const std::string& path : LoadedModules()) {
        wxPluginManager::UnloadLibrary(wxString::FromUTF8(path));
    }
    LoadedModules().clear();
}

void UnloadPlugIns(std::vector<LoadedPlugIn>& plugIns) {
    for (LoadedPlugIn& plugIn : plugIns) {
        UnloadPlugIn(plugIn.started);
    }
}

}  // namespace host
