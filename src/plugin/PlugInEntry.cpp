/*
 * Carries the plug-in through the host's start-up and shutdown. The host calls the exported
 * PlugInMain, which hands back PlugInSetup. Setup checks the versions, keeps the extension id,
 * imports the host tables and returns the handshake routine, which names the extension and hands
 * over four hooks. The hooks ask for the Forms table, add the menu items and the workspace and
 * load the settings, and at unload close the windows and save the settings. Each routine given to
 * the host is wrapped by the host as a callback tied to the extension id.
 */
#include "plugin/PlugInEntry.h"

#include "plugin/HostCalls.h"
#include "plugin/HostServices.h"
#include "plugin/PlugInCommands.h"
#include "plugin/SealkitApp.h"

namespace {

// One menu item the plug-in adds: the host menu it goes into, its title, its item name and the
// routine it runs.
struct PlugInMenuItem {
    const char* hostMenu;
    const char* title;  // in English; the menu shows it translated
    const char* itemName;
    HostMenuItemExecuteProc routine;
};

// Added in this order, each after the items already in its menu.
constexpr PlugInMenuItem kMenuItems[] = {
    {"Extensions", kSecureFilesTitle, kExtensionName, &SecureFilesMenuRoutine},
    {"Extensions", TR_NOOP("Secure &Recent Folder..."), "QRVN:SealbatchRecent",
     &SecureRecentFolderMenuRoutine},
    {"UsingExtensions", "Sealbatch...", "QRVN:SealbatchHelp", &HelpContentsMenuRoutine},
    {"AboutExtensions", "Sealbatch...", "QRVN:AboutSealbatch", &AboutMenuRoutine},
};

// Uses the core table and ExtensionId, so it works only after PlugInSetup has stored both.
HostProc Callback(HostProc routine) {
    return HostCreateCallback(TheSealkitApp().ExtensionId, routine);
}

template <class Proc>
HostProc AsHostProc(Proc proc) {
    return reinterpret_cast<HostProc>(proc);
}

// Takes the named menu from the menubar and appends a new item to it, then gives back its own
// references to the item and the menu.
void AddMenuItem(const PlugInMenuItem& row) {
    const HostMenubar bar = HostGetMenubar();
    const HostMenu menu = HostAcquireMenuByName(bar, row.hostMenu);
    // A host without this menu just goes without the item.
    if (menu == nullptr) {
        return;
    }
    const HostMenuItem item =
        HostNewMenuItem(Tr(row.title), row.itemName, nullptr, HostBool16{0}, '\0', std::int16_t{0},
                        nullptr, TheSealkitApp().ExtensionId);
    HostSetMenuItemExecute(item, Callback(AsHostProc(row.routine)), nullptr);
    HostAddMenuItem(menu, item, kHostMenuPositionAppend);
    HostReleaseMenuItem(item);
    HostReleaseMenu(menu);
}

}  // namespace

extern "C" HostBool16 PlugInMain(std::uint32_t hostHandshakeVersion,
                                 std::uint32_t* outHandshakeVersion, HostProc* outSetup,
                                 void* /*hostData*/) {
    // The lower of the two numbers: a host offering more gets kHostHandshakeVersion, a host
    // offering less gets its own number back.
    if (outHandshakeVersion != nullptr) {
        *outHandshakeVersion = hostHandshakeVersion >= kHostHandshakeVersion ? kHostHandshakeVersion
                                                                             : hostHandshakeVersion;
    }
    if (outSetup != nullptr) {
        *outSetup = AsHostProc(&PlugInSetup);
    }
    // Reports success even when an output pointer is null; the version checks happen in
    // PlugInSetup.
    return 1;
}

HostBool16 PlugInSetup(std::uint32_t handshakeVersion, HostSetupData* setup) {
    // Each of the three version numbers must equal kHostHandshakeVersion exactly, so a lower
    // number that PlugInMain echoed back is refused here.
    if (setup == nullptr || handshakeVersion != kHostHandshakeVersion ||
        setup->handshakeVersion != kHostHandshakeVersion || setup->coreTable == nullptr) {
        return 0;
    }
    // Stored before the import and before Callback below, which passes it to the host.
    TheSealkitApp().ExtensionId = setup->extensionId;
    if (!ImportHostTables(setup->coreTable)) {
        return 0;
    }
    // Reached only once the tables are in, since Callback goes through the core table.
    setup->handshakeCallback = Callback(AsHostProc(&PlugInHandshake));
    return 1;
}

HostBool16 PlugInHandshake(std::uint32_t handshakeVersion, HostHandshakeData* handshake) {
    if (handshake == nullptr || handshakeVersion != kHostHandshakeVersion) {
        return 0;
    }
    handshake->extensionName = HostAtomFromString(kExtensionName);
    handshake->exportTablesHook = Callback(AsHostProc(&ExportTablesHook));
    handshake->importAndRegisterHook = Callback(AsHostProc(&ImportAndRegisterHook));
    handshake->initHook = Callback(AsHostProc(&InitHook));
    handshake->unloadHook = Callback(AsHostProc(&UnloadHook));
    return 1;
}

// The plug-in exports no tables and just reports success.
HostBool16 ExportTablesHook() {
    return 1;
}

HostBool16 ImportAndRegisterHook() {
    bool granted = false;
    // granted starts false and is set only when the call returns, so a host raise inside leaves it
    // false and the hook reports failure.
    RunGuarded([&] { granted = ImportFormsTable(); });
    return granted ? 1 : 0;
}

HostBool16 InitHook() {
    for (const PlugInMenuItem& row : kMenuItems) {
        // A host that raises while one item is added still gets the others.
        RunGuarded([&] { AddMenuItem(row); });
    }
    // A host without the workspace operations raises here; the plug-in runs without them.
    RunGuarded([] {
        // Callback returns a plain HostProc, so each one is cast back to the type the workspace
        // operation takes.
        HostSetWorkspace(
            reinterpret_cast<HostWorkspaceFillProc>(Callback(AsHostProc(&FillWorkspaceRoutine))),
            reinterpret_cast<HostDocumentsHandedProc>(
                Callback(AsHostProc(&DocumentsHandedRoutine))),
            nullptr);
    });
    CSealkitApp& app = TheSealkitApp();
    // The folder is made before loading, as SaveSettings does before saving.
    EnsureParentFolder(app.SettingsFilePath);
    app.Settings.Load(app.SettingsFilePath);
    return 1;
}

HostBool16 UnloadHook() {
    // The windows first: the main window's place goes into the settings saved after them.
    ReleasePlugInWindows();
    TheSealkitApp().SaveSettings();
    return 1;
}
