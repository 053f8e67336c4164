#include "window/PlugInLoader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <filesystem>

namespace {

TEST(PlugInLoaderTest, FindsThePlugInsFolderBesideTheProgramOrWhereItIsInstalled) {
    TempDir tree;
    tree.MakeFolder("build/plugins");
    tree.MakeFolder("usr/bin");
    tree.MakeFolder("usr/lib/sealbatch/plugins");
    tree.MakeFolder("bare/bin");
    const struct {
        std::string program;
        std::string folder;
    } cases[] = {
        {tree / "build/sealbatch-gui", tree / "build/plugins"},
        {tree / "usr/bin/sealbatch-gui", tree / "usr/lib/sealbatch/plugins"},
        // Neither exists: the folder beside the program is named, so the window can say where.
        {tree / "bare/bin/sealbatch-gui", tree / "bare/bin/plugins"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::filesystem::weakly_canonical(host::DefaultPlugInsFolder(c.program)),
                  std::filesystem::weakly_canonical(c.folder))
            << c.program;
    }
}

TEST(PlugInLoaderTest, ReportsEachModuleThatCannotBeStartedWithItsReason) {
    const wxInitializer wxLibrary;  // the plug-in manager needs wx's base library started
    ASSERT_TRUE(wxLibrary.IsOk());
    TempDir plugIns;
    plugIns.WriteFile("Broken.api", "not a module");
    plugIns.WriteFile("readme.txt", "not a plug-in either, and not looked at");
    plugIns.MakeFolder("Folder.api");
    // A real shared library without the entry.
    std::filesystem::copy_file(SEALBATCH_MODULE_WITHOUT_ENTRY, plugIns / "NoEntry.api");

    const auto loaded = host::LoadPlugIns(plugIns.Path());
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].path, plugIns / "Broken.api");
    EXPECT_FALSE(loaded[0].started.running);
    // The loader's reason ("file too short"), without the path that the report adds itself.
    EXPECT_FALSE(loaded[0].started.failure.empty());
    EXPECT_EQ(loaded[0].started.failure.find(plugIns.Path()), std::string::npos)
        << loaded[0].started.failure;
    EXPECT_EQ(loaded[1].path, plugIns / "NoEntry.api");
    EXPECT_FALSE(loaded[1].started.running);
    EXPECT_EQ(loaded[1].started.failure, "it has no PlugInMain entry");

    EXPECT_TRUE(host::LoadPlugIns(plugIns / "missing").empty());
}

}  // namespace
