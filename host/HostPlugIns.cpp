#include "HostPlugIns.h"

#include "HostCore.h"

#include <cstdio>

namespace host {
namespace {

std::string HexVersion(std::uint32_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", version);
    return text;
}

StartedPlugIn Refused(std::string failure) {
    StartedPlugIn refused;
    refused.failure = std::move(failure);
    return refused;
}

}  // namespace

StartedPlugIn StartPlugIn(PlugInMainProc plugInMain, std::uint32_t extensionId) {
    if (plugInMain == nullptr) {
        return Refused("it has no PlugInMain entry");
    }
    std::uint32_t answeredVersion = 0;
    HostProc setupRoutine = nullptr;
    if (plugInMain(kHostHandshakeVersion, &answeredVersion, &setupRoutine, nullptr) == 0) {
        return Refused("PlugInMain refused the host");
    }
    if (answeredVersion != kHostHandshakeVersion || setupRoutine == nullptr) {
        return Refused("it speaks handshake version " + HexVersion(answeredVersion) +
                       ", this host " + HexVersion(kHostHandshakeVersion));
    }
    HostSetupData setup{kHostHandshakeVersion, extensionId, HostCoreTable(), nullptr};
    if (reinterpret_cast<PlugInSetupProc>(setupRoutine)(kHostHandshakeVersion, &setup) == 0) {
        return Refused("its setup failed (a host function table it needs is missing)");
    }
    if (setup.handshakeCallback == nullptr) {
        return Refused("its setup gave no handshake routine");
    }
    HostHandshakeData handshake{};
    handshake.handshakeVersion = kHostHandshakeVersion;
    handshake.hostName = AtomFromString("Sealbatch Host");
    if (reinterpret_cast<PlugInHandshakeProc>(setup.handshakeCallback)(kHostHandshakeVersion,
                                                                       &handshake) == 0) {
        return Refused("it refused the handshake");
    }
    StartedPlugIn started;
    started.extensionName = AtomText(handshake.extensionName);
    const struct {
        HostProc hook;
        const char* name;
    } startHooks[] = {{handshake.exportTablesHook, "export tables"},
                      {handshake.importAndRegisterHook, "import and register"},
                      {handshake.initHook, "initialisation"}};
    for (const auto& [hook, name] : startHooks) {
        if (hook != nullptr && reinterpret_cast<PlugInHookProc>(hook)() == 0) {
            started.failure = std::string("its ") + name + " hook failed";
            return started;
        }
    }
    started.running = true;
    started.unloadHook = reinterpret_cast<PlugInHookProc>(handshake.unloadHook);
    return started;
}

void UnloadPlugIn(StartedPlugIn& plugIn) {
    if (!plugIn.running) {
        return;
    }
    plugIn.running = false;
    if (plugIn.unloadHook != nullptr) {
        plugIn.unloadHook();
    }
}

}  // namespace host
