/*
 * Drives the plug-in's entry points as a host would. PlugInMain answers a handshake version and
 * hands back PlugInSetup; setup imports host tables from a scripted core and stores
 * PlugInHandshake; the handshake fills in the extension name and the hooks the host runs. The menu
 * routines and window release below only append a word to MenuRuns, so a test can see which
 * routine each menu item reaches. Each test starts with four menus defined, the recorded runs
 * cleared and a module path given, and it ends by re-importing the real host core.
 */
#include "plugin/PlugInEntry.h"
#include "plugin/SealkitApp.h"

#include "HostCore.h"
#include "HostMenus.h"
#include "HostPlugIns.h"
#include "ScriptedHost.h"
#include "TestSupport.h"
#include "plugin/HostCalls.h"
#include "plugin/HostServices.h"
#include "plugin/PlugInCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

// This program starts the plug-in's entry without windows: its menu routines record the runs.
namespace {
// A function-local static, so the routines below and every test share one record.
std::vector<std::string>& MenuRuns() {
    static std::vector<std::string> runs;
    return runs;
}
}  // namespace
// These have external linkage, so the plug-in code that names them links to these recording
// versions in this program.
void SecureFilesMenuRoutine(void*) {
    MenuRuns().push_back("secure");
}
void SecureRecentFolderMenuRoutine(void*) {
    MenuRuns().push_back("recent");
}
void HelpContentsMenuRoutine(void*) {
    MenuRuns().push_back("help");
}
void AboutMenuRoutine(void*) {
    MenuRuns().push_back("about");
}
void ReleasePlugInWindows() {
    MenuRuns().push_back("release");
}
void FillWorkspaceRoutine(void*, void*) {
    MenuRuns().push_back("workspace");
}
// Only the number of documents is recorded; the names are ignored.
void DocumentsHandedRoutine(const char* const*, std::uint32_t count, void*) {
    MenuRuns().push_back("handed " + std::to_string(count));
}

namespace {

class PlugInEntryTest : public ::testing::Test {
  protected:
    // Menus are rebuilt before InitInstance, and MenuRuns is cleared so that routine runs from an
    // earlier test do not show up.
    PlugInEntryTest() {
        host::RemoveAllMenus();
        for (const char* menu : {"File", "Extensions", "UsingExtensions", "AboutExtensions"}) {
            host::DefineMenu(menu);
        }
        MenuRuns().clear();
        TheSealkitApp().InitInstance("/opt/sealbatch/plugins/Sealbatch.api");
    }
    ~PlugInEntryTest() override {
        host::RemoveAllMenus();
        ImportHostTables(host::HostCoreTable());
    }

    // Runs PlugInMain and setup as a host offering `version` would; the setup's result.
    bool Setup(std::uint32_t extensionId = 7) {
        std::uint32_t answered = 0;
        HostProc setupRoutine = nullptr;
        // A zero result from PlugInMain means the handshake was refused, so setup never runs.
        if (PlugInMain(kHostHandshakeVersion, &answered, &setupRoutine, nullptr) == 0) {
            return false;
        }
        // setup_ is a member because Handshake later reads the callback that setup writes into it.
        setup_ = HostSetupData{kHostHandshakeVersion, extensionId, scripted_.Table(), nullptr};
        // The routine comes back as a generic HostProc and must be cast to the setup signature
        // before it is called.
        return reinterpret_cast<PlugInSetupProc>(setupRoutine)(kHostHandshakeVersion, &setup_) != 0;
    }

    HostHandshakeData Handshake() {
        HostHandshakeData data{};
        data.handshakeVersion = kHostHandshakeVersion;
        // Needs a successful Setup first, since the callback called here is stored by setup.
        EXPECT_NE(reinterpret_cast<PlugInHandshakeProc>(setup_.handshakeCallback)(
                      kHostHandshakeVersion, &data),
                  0);
        return data;
    }

    // Hooks return nonzero on success.
    static bool RunHook(HostProc hook) { return reinterpret_cast<PlugInHookProc>(hook)() != 0; }

    std::vector<std::uint32_t> RequestsFor(const std::string& table) const {
        std::vector<std::uint32_t> versions;
        for (const auto& [name, version] : Grants().requests) {
            if (name == table) {
                versions.push_back(version);
            }
        }
        return versions;
    }

    // Each entry joins the item's name and title with a space, to match the expected lists in the
    // tests.
    static std::vector<std::string> ItemNames(const std::string& menu) {
        std::vector<std::string> names;
        for (const auto& item : host::MenuItems(menu)) {
            names.push_back(item.name + " " + item.title);
        }
        return names;
    }

    // ScopedHome gives each test its own home folder, from which the settings path is derived.
    ScopedHome home_;
    ScriptedCoreTable scripted_;
    HostSetupData setup_{};
};

TEST_F(PlugInEntryTest, AnswersTheHandshakeVersionAndSetupTakesOnlyItsOwn) {
    const struct {
        std::uint32_t offered;
        std::uint32_t answered;
    } cases[] = {{0x30000, 0x20000}, {0x20000, 0x20000}, {0x10000, 0x10000}};
    for (const auto& c : cases) {
        std::uint32_t answered = 0;
        HostProc setupRoutine = nullptr;
        EXPECT_NE(PlugInMain(c.offered, &answered, &setupRoutine, nullptr), 0);
        EXPECT_EQ(answered, c.answered) << std::hex << c.offered;
        EXPECT_EQ(setupRoutine, reinterpret_cast<HostProc>(&PlugInSetup));
    }
    const struct {
        std::uint32_t argument;
        std::uint32_t record;
        bool accepted;
    } setups[] = {{0x20000, 0x20000, true},
                  {0x10000, 0x10000, false},
                  {0x30000, 0x30000, false},
                  {0x20000, 0x10000, false},
                  {0x10000, 0x20000, false}};
    for (const auto& s : setups) {
        HostSetupData data{s.record, 3, scripted_.Table(), nullptr};
        EXPECT_EQ(PlugInSetup(s.argument, &data) != 0, s.accepted)
            << std::hex << s.argument << " " << s.record;
        EXPECT_EQ(data.handshakeCallback != nullptr, s.accepted);
    }
    HostHandshakeData handshake{};
    // The handshake refuses version 0x10000 and leaves the record zeroed.
    EXPECT_EQ(PlugInHandshake(0x10000, &handshake), 0);
    EXPECT_EQ(handshake.initHook, nullptr);
}

TEST_F(PlugInEntryTest, ImportsTablesAtTheVersionsTheHostGrants) {
    // PDSysFont is granted only at a lower version, to show that it is kept after the descending
    // search.
    Grants().grantedVersions["PDSysFont"] = {0x40005};
    ASSERT_TRUE(Setup(41));
    EXPECT_EQ(CurrentHostImports().Table(hostabi::TableId::PDSysFont).version, 0x40005u);
    EXPECT_EQ(RequestsFor("PDSysFont"), (std::vector<std::uint32_t>{0x50000, 0x40005}));
    EXPECT_EQ(CurrentHostImports().core, scripted_.Table());
    // Setup stores the extension id from the setup record in the app.
    EXPECT_EQ(TheSealkitApp().ExtensionId, 41u);
    EXPECT_EQ(setup_.handshakeCallback, reinterpret_cast<HostProc>(&PlugInHandshake));
}

TEST_F(PlugInEntryTest, RefusesAHostWithoutAcroViewAndAsksForNothingAfterIt) {
    Grants().grantedVersions.erase("AcroView");
    EXPECT_FALSE(Setup());
    // The refusal ends the search at AcroView, and setup leaves no handshake callback behind.
    EXPECT_EQ(RequestsFor("AcroView"), std::vector<std::uint32_t>{0x50000});
    EXPECT_TRUE(RequestsFor("PDSWrite").empty());
    EXPECT_EQ(setup_.handshakeCallback, nullptr);
}

TEST_F(PlugInEntryTest, HandshakeNamesTheExtensionAndTheHooksRunInOrder) {
    ASSERT_TRUE(Setup());
    const HostHandshakeData handshake = Handshake();
    // The extension name comes back as an atom, which the host turns back into text.
    EXPECT_EQ(host::AtomText(handshake.extensionName), "QRVN:Sealbatch");
    // The hooks run in the order the host calls them: export; then import-and-register, which also
    // imports Forms; then init, which adds the menu items.
    EXPECT_TRUE(RunHook(handshake.exportTablesHook));
    EXPECT_TRUE(RunHook(handshake.importAndRegisterHook));
    EXPECT_EQ(RequestsFor("Forms"), std::vector<std::uint32_t>{0x10001});
    EXPECT_TRUE(RunHook(handshake.initHook));
    // Both items go into Extensions, and one item each goes into UsingExtensions and
    // AboutExtensions.
    EXPECT_EQ(ItemNames("Extensions"),
              (std::vector<std::string>{"QRVN:Sealbatch &Secure Files...",
                                        "QRVN:SealbatchRecent Secure &Recent Folder..."}));
    EXPECT_EQ(ItemNames("UsingExtensions"),
              std::vector<std::string>{"QRVN:SealbatchHelp Sealbatch..."});
    EXPECT_EQ(ItemNames("AboutExtensions"),
              std::vector<std::string>{"QRVN:AboutSealbatch Sealbatch..."});
    for (const char* item :
         {"QRVN:AboutSealbatch", "QRVN:Sealbatch", "QRVN:SealbatchRecent", "QRVN:SealbatchHelp"}) {
        // Running each item by name reaches its own routine, and MenuRuns confirms the mapping in
        // execution order.
        EXPECT_TRUE(host::ExecuteMenuItem(item)) << item;
    }
    EXPECT_EQ(MenuRuns(), (std::vector<std::string>{"about", "secure", "recent", "help"}));
}

TEST_F(PlugInEntryTest, ImportAndRegisterFailsWithoutForms) {
    // Forms granted only at 0x20000 is not accepted, because the plug-in asks for 0x10001 alone.
    Grants().grantedVersions["Forms"] = {0x20000};
    ASSERT_TRUE(Setup());
    EXPECT_FALSE(RunHook(Handshake().importAndRegisterHook));
    EXPECT_EQ(RequestsFor("Forms"), std::vector<std::uint32_t>{0x10001});
}

TEST_F(PlugInEntryTest, AMissingHostMenuSkipsOnlyItsItemAndItemsGoAfterTheHostsOwn) {
    // Only two of the four menus exist in this test.
    host::RemoveAllMenus();
    host::DefineMenu("Extensions");
    host::DefineMenu("UsingExtensions");
    ASSERT_TRUE(Setup());
    // An item the host (or an earlier plug-in) put there first.
    RunGuarded([] {
        HostMenuItem first = HostNewMenuItem("Other...", "XYZ:Other", nullptr, HostBool16{0}, '\0',
                                             std::int16_t{0}, nullptr, std::uint32_t{1});
        HostAddMenuItem(HostAcquireMenuByName(HostGetMenubar(), "Extensions"), first, 0);
    });
    // Init still succeeds when AboutExtensions is absent.
    EXPECT_TRUE(RunHook(Handshake().initHook));
    EXPECT_EQ(ItemNames("Extensions"),
              (std::vector<std::string>{"XYZ:Other Other...", "QRVN:Sealbatch &Secure Files...",
                                        "QRVN:SealbatchRecent Secure &Recent Folder..."}));
    EXPECT_EQ(ItemNames("UsingExtensions"),
              std::vector<std::string>{"QRVN:SealbatchHelp Sealbatch..."});
    // The plug-in does not create a missing menu, so the About item is never added and cannot be
    // run.
    EXPECT_FALSE(host::MenuExists("AboutExtensions"));
    EXPECT_FALSE(host::ExecuteMenuItem("QRVN:AboutSealbatch"));
}

TEST_F(PlugInEntryTest, InitMakesTheSettingsFolderAndLoadsUnloadSaves) {
    CSealkitApp& app = TheSealkitApp();
    // InitInstance derives the settings path from the config folder of the test's home.
    app.InitInstance("/opt/sealbatch/plugins/Sealbatch.api");
    EXPECT_EQ(app.SettingsFilePath, home_.ConfigFolder() + "/Quorvane/Sealbatch/Sealbatch.cfs");
    ASSERT_TRUE(Setup());
    const HostHandshakeData handshake = Handshake();

    // First run: no file; the folder chain is made and the defaults stay.
    app.Settings.InputType = 1;
    // With no settings file present, init only creates the folder chain and leaves the in-memory
    // settings as they are.
    EXPECT_TRUE(RunHook(handshake.initHook));
    EXPECT_TRUE(PathExists(home_.ConfigFolder() + "/Quorvane/Sealbatch"));
    EXPECT_FALSE(PathExists(app.SettingsFilePath));
    EXPECT_EQ(app.Settings.InputType, 1);

    app.Settings.InputType = 0;
    app.Settings.OutputFolder = home_.Path() + "/Out/";
    // The unload hook writes the settings file.
    EXPECT_TRUE(RunHook(handshake.unloadHook));
    ASSERT_TRUE(PathExists(app.SettingsFilePath));

    app.Settings.InputType = 1;
    app.Settings.OutputFolder.clear();
    // Init runs again on an empty menu bar; this time it finds the file and loads the saved values
    // over the changed ones.
    host::RemoveAllMenus();
    EXPECT_TRUE(RunHook(handshake.initHook));
    EXPECT_EQ(app.Settings.InputType, 0);
    EXPECT_EQ(app.Settings.OutputFolder, home_.Path() + "/Out/");
}

TEST_F(PlugInEntryTest, HelpBookLiesBesideTheModuleUnderTheSameName) {
    const struct {
        const char* module;
        const char* help;
    } cases[] = {
        {"/opt/sealbatch/plugins/Sealbatch.api", "/opt/sealbatch/plugins/Sealbatch.htb"},
        {"/opt/sealbatch/plugins/sealbatch.api", "/opt/sealbatch/plugins/sealbatch.htb"},
        {"/Opt/Plug.Ins/SEALBATCH.API", "/Opt/Plug.Ins/SEALBATCH.htb"},
        {"/usr/lib/my.api.d/Sealbatch.api", "/usr/lib/my.api.d/Sealbatch.htb"},
        {"/usr/lib/plug.ins/Sealbatch", "/usr/lib/plug.ins/Sealbatch.htb"},
        {"Sealbatch.api", "Sealbatch.htb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelpFilePathForModule(c.module), c.help) << c.module;
    }
    EXPECT_EQ(ThisModulePath().rfind('/'), ThisModulePath().find_last_of('/'));
    // ThisModulePath resolves to the file of the running test program.
    EXPECT_NE(ThisModulePath().find("PlugInEntryTest"), std::string::npos) << ThisModulePath();
}

// A plug-in entry that speaks an older handshake than our host.
HostBool16 OldPlugInMain(std::uint32_t, std::uint32_t* answered, HostProc* setup, void*) {
    *answered = 0x10000;
    *setup = reinterpret_cast<HostProc>(&PlugInSetup);
    // Reports success whatever version was offered, which leaves the refusal to the host's own
    // version check.
    return 1;
}

TEST_F(PlugInEntryTest, OurHostStartsThePlugInAndRefusesAnOlderOne) {
    // StartPlugIn runs the plug-in against the real host core, so those tables are imported first.
    ImportHostTables(host::HostCoreTable());
    host::StartedPlugIn started = host::StartPlugIn(&PlugInMain, 12);
    EXPECT_TRUE(started.running) << started.failure;
    EXPECT_EQ(started.extensionName, "QRVN:Sealbatch");
    EXPECT_EQ(ItemNames("Extensions"),
              (std::vector<std::string>{"QRVN:Sealbatch &Secure Files...",
                                        "QRVN:SealbatchRecent Secure &Recent Folder..."}));
    TheSealkitApp().Settings.InputType = 0;
    host::UnloadPlugIn(started);
    host::UnloadPlugIn(started);  // once only
    EXPECT_FALSE(started.running);
    // The window-release routine ran exactly once, despite the two unload calls.
    EXPECT_EQ(std::count(MenuRuns().begin(), MenuRuns().end(), "release"), 1);
    // Unloading also saved the settings file.
    EXPECT_TRUE(PathExists(TheSealkitApp().SettingsFilePath));

    host::StartedPlugIn old = host::StartPlugIn(&OldPlugInMain, 13);
    EXPECT_FALSE(old.running);
    // The failure text names the version that was refused.
    EXPECT_NE(old.failure.find("0x10000"), std::string::npos) << old.failure;
}

}  // namespace
