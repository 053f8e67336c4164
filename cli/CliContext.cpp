#include "CliContext.h"

#include "HostCore.h"
#include "plugin/HostCalls.h"
#include "plugin/HostServices.h"
#include "settings/SettingsFile.h"

#include <sys/stat.h>

#include <cstdio>

bool CliContext::BindHost() {
    if (!ImportHostTables(host::HostCoreTable())) {
        std::fprintf(stderr, "sealbatch: the host does not offer the operations Sealbatch needs\n");
        return false;
    }
    return true;
}

void CliContext::LoadSettings() {
    const std::string path = SettingsFilePath();
    EnsureParentFolder(path);
    struct stat info {};
    if (!settings.Load(path) && ::stat(path.c_str(), &info) == 0) {
        std::fprintf(stderr,
                     "sealbatch: warning: the settings file %s can't be read; the defaults "
                     "apply\n",
                     path.c_str());
    }
}
