#include "window/PlugInLoader.h"

#include <wx/dynload.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace host {
namespace {

constexpr std::uint32_t kFirstExtensionId = 1;

std::string LastLoaderError() {
    const char* error = dlerror();
    return error != nullptr ? error : "the module could not be loaded";
}

}  // namespace

std::string DefaultPlugInsFolder(const std::string& executablePath) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(executablePath).parent_path();
    std::error_code error;
    for (const fs::path& candidate :
         {folder / "plugins", folder / ".." / "lib" / "sealbatch" / "plugins"}) {
        if (fs::is_directory(candidate, error)) {
            return fs::weakly_canonical(candidate, error).string();
        }
    }
    return (folder / "plugins").string();
}

std::vector<LoadedPlugIn> LoadPlugIns(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> modules;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".api" && it->is_regular_file(error)) {
            modules.push_back(it->path().string());
        }
    }
    std::sort(modules.begin(), modules.end());

    std::vector<LoadedPlugIn> loaded;
    std::uint32_t extensionId = kFirstExtensionId;
    for (const std::string& path : modules) {
        LoadedPlugIn plugIn;
        plugIn.path = path;
        dlerror();
        // Through wx's plug-in manager, so that wx libraries the module brings in are initialised.
        wxPluginLibrary* library = wxPluginManager::LoadLibrary(
            wxString::FromUTF8(path), wxDL_NOW | wxDL_VERBATIM | wxDL_QUIET);
        if (library == nullptr) {
            plugIn.started.failure = LastLoaderError();
        } else {
            // HasSymbol asks quietly; GetSymbol would log a missing one in a message box.
            void* entry = library->HasSymbol(kPlugInMainSymbol)
                              ? library->GetSymbol(kPlugInMainSymbol)
                              : nullptr;
            plugIn.started = StartPlugIn(reinterpret_cast<PlugInMainProc>(entry), extensionId++);
        }
        loaded.push_back(std::move(plugIn));
    }
    return loaded;
}

void UnloadPlugIns(std::vector<LoadedPlugIn>& plugIns) {
    for (LoadedPlugIn& plugIn : plugIns) {
        UnloadPlugIn(plugIn.started);
    }
}

}  // namespace host
