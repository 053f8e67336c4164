#include "CliContext.h"

#include "HostCore.h"
#include "plugin/HostServices.h"

#include <cstdio>

bool CliContext::BindHost() {
    if (!ImportHostTables(host::HostCoreTable())) {
        std::fprintf(stderr, "sealbatch: the host does not offer the operations Sealbatch needs\n");
        return false;
    }
    return true;
}

void CliContext::LoadSettings() {
    // There is no settings file yet: the construction defaults apply.
}
