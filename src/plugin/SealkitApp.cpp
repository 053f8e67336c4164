/*
 * Defines the single application object, built at module load from the module's own path, and the
 * helpers that derive its help file path.
 */
#include "plugin/SealkitApp.h"

#include "plugin/HostCalls.h"
#include "settings/SettingsFile.h"

#include <dlfcn.h>

namespace {

// Built when the module is loaded, as the host expects of a plug-in's application object.
CSealkitApp g_application;

}  // namespace

CSealkitApp::CSealkitApp() {
    InitInstance(ThisModulePath());
}

void CSealkitApp::InitInstance(const std::string& modulePath) {
    HelpFilePath = HelpFilePathForModule(modulePath);
    SettingsFilePath = ::SettingsFilePath();
}

bool CSealkitApp::SaveSettings() {
    EnsureParentFolder(SettingsFilePath);
    return Settings.Save(SettingsFilePath);
}

CSealkitApp& TheSealkitApp() {
    return g_application;
}

std::string HelpFilePathForModule(const std::string& modulePath) {
    // Example: "/opt/x/sealbatch.so" gives "/opt/x/sealbatch.htb". In "/opt/v1.2/plugin" the only
    // dot is in the folder, so the result is "/opt/v1.2/plugin.htb".
    const std::size_t nameStart = modulePath.find_last_of('/') + 1;  // 0 when there is no folder
    const std::size_t dot = modulePath.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return (hasExtension ? modulePath.substr(0, dot) : modulePath) + ".htb";
}

std::string ThisModulePath() {
    Dl_info info{};
    // dladdr on one of this module's own functions names the file that holds this code. On failure
    // the path is empty and the help path becomes ".htb".
    if (dladdr(reinterpret_cast<void*>(&ThisModulePath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}
