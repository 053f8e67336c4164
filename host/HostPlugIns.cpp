/*
 * Drives a plug-in from its entry point to running. Each step calls a routine that the plug-in
 * handed back in the step before: PlugInMain yields the setup routine, the setup yields the
 * handshake routine, and the handshake fills in the hook pointers. A zero return or a missing
 * pointer at any step ends the chain with a translated reason in the returned StartedPlugIn.
 * UnloadPlugIn takes that same struct and uses its running flag to decide whether the unload hook
 * may run.
 */
#include "HostPlugIns.h"

#include "HostCore.h"
#include "platform/Translation.h"

#include <cstdio>

namespace host {
namespace {

// Formats the version as upper-case hex with a 0x prefix, so 2 gives "0x2"; 16 bytes hold "0x",
// eight hex digits and the terminator.
std::string HexVersion(std::uint32_t version) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", version);
    return text;
}

// The result has running false and only the reason set, so extensionName stays empty.
StartedPlugIn Refused(std::string failure) {
    StartedPlugIn refused;
    refused.failure = std::move(failure);
    return refused;
}

}  // namespace

StartedPlugIn StartPlugIn(PlugInMainProc plugInMain, std::uint32_t extensionId) {
    if (plugInMain == nullptr) {
        return Refused(Tr("it has no PlugInMain entry"));
    }
    std::uint32_t answeredVersion = 0;
    HostProc setupRoutine = nullptr;
    // The host offers its version, and PlugInMain answers through the two out-parameters with the
    // version it speaks and its setup routine.
    if (plugInMain(kHostHandshakeVersion, &answeredVersion, &setupRoutine, nullptr) == 0) {
        return Refused(Tr("PlugInMain refused the host"));
    }
    if (answeredVersion != kHostHandshakeVersion || setupRoutine == nullptr) {
        // TRANSLATORS: {0} and {1} are version numbers such as 0x2.
        return Refused(FillIn(Tr("it speaks handshake version {0}, this host {1}"),
                              {HexVersion(answeredVersion), HexVersion(kHostHandshakeVersion)}));
    }
    // The record gives the plug-in the host's function table and its extension id, and the plug-in
    // writes its handshake routine into the last member.
    HostSetupData setup{kHostHandshakeVersion, extensionId, HostCoreTable(), nullptr};
    if (reinterpret_cast<PlugInSetupProc>(setupRoutine)(kHostHandshakeVersion, &setup) == 0) {
        return Refused(Tr("its setup failed (a host function table it needs is missing)"));
    }
    if (setup.handshakeCallback == nullptr) {
        return Refused(Tr("its setup gave no handshake routine"));
    }
    HostHandshakeData handshake{};
    handshake.handshakeVersion = kHostHandshakeVersion;
    handshake.hostName = AtomFromString("Sealbatch Host");
    if (reinterpret_cast<PlugInHandshakeProc>(setup.handshakeCallback)(kHostHandshakeVersion,
                                                                       &handshake) == 0) {
        return Refused(Tr("it refused the handshake"));
    }
    StartedPlugIn started;
    started.extensionName = AtomText(handshake.extensionName);
    const struct {
        HostProc hook;
        const char* failure;
    } startHooks[] = {
        {handshake.exportTablesHook, TR_NOOP("its export tables hook failed")},
        {handshake.importAndRegisterHook, TR_NOOP("its import and register hook failed")},
        {handshake.initHook, TR_NOOP("its initialisation hook failed")}};
    // The hooks run in the table's order, and a null hook counts as success. The first hook that
    // returns zero stops the rest, with extensionName already filled in but running still false,
    // so UnloadPlugIn will not call the unload hook.
    for (const auto& [hook, failure] : startHooks) {
        if (hook != nullptr && reinterpret_cast<PlugInHookProc>(hook)() == 0) {
            // The texts in the table are only marked for translation, and they are translated
            // here, when one of them is reported.
            started.failure = Tr(failure);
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
    // The flag is cleared before the hook runs, so a second call returns at once, even one made
    // from inside the hook.
    plugIn.running = false;
    if (plugIn.unloadHook != nullptr) {
        plugIn.unloadHook();
    }
}

}  // namespace host
