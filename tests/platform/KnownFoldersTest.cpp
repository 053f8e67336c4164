#include "platform/KnownFolders.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(KnownFoldersTest, FollowTheXdgVariablesAndCreateTheFolders) {
    ScopedHome home;
    std::string path;
    EXPECT_TRUE(GetDocumentsFolder(path));
    EXPECT_EQ(path, home.DocumentsFolder());
    EXPECT_TRUE(PathExists(path));
    EXPECT_TRUE(GetAppDataFolder(path));
    EXPECT_EQ(path, home.ConfigFolder());

    TempDir other;
    ScopedEnv documents("XDG_DOCUMENTS_DIR", (other.Path() + "/My Docs/").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (other.Path() + "/cfg").c_str());
    EXPECT_TRUE(GetDocumentsFolder(path));
    EXPECT_EQ(path, other.Path() + "/My Docs");
    EXPECT_TRUE(GetAppDataFolder(path));
    EXPECT_EQ(path, other.Path() + "/cfg");
    EXPECT_TRUE(PathExists(other.Path() + "/cfg"));
}

// Finding the documents or application-data folder makes nothing; a run that is refused must leave
// no folder.
TEST(KnownFoldersTest, FindingAFolderCreatesNothing) {
    ScopedHome home;
    TempDir other;
    for (const bool fromVariable : {false, true}) {
        SCOPED_TRACE(fromVariable ? "XDG_DOCUMENTS_DIR" : "HOME");
        ScopedEnv documents("XDG_DOCUMENTS_DIR",
                            fromVariable ? (other.Path() + "/Docs/").c_str() : "");
        const std::string expected = fromVariable ? other.Path() + "/Docs" : home.DocumentsFolder();
        std::string path;
        EXPECT_TRUE(FindDocumentsFolder(path));
        EXPECT_EQ(path, expected);
        EXPECT_FALSE(PathExists(expected));
    }
    std::string path;
    EXPECT_TRUE(FindAppDataFolder(path));
    EXPECT_EQ(path, home.ConfigFolder());
    EXPECT_FALSE(PathExists(path));
}

TEST(KnownFoldersTest, RelativeXdgValuesAreIgnored) {
    ScopedHome home;
    ScopedEnv documents("XDG_DOCUMENTS_DIR", "relative/docs");
    std::string path;
    EXPECT_TRUE(GetDocumentsFolder(path));
    EXPECT_EQ(path, home.DocumentsFolder());
}

TEST(KnownFoldersTest, FailsWithAnEmptyPathWhenTheFolderCannotBeMade) {
    TempDir dir;
    const std::string blocker = dir.WriteFile("blocker", "x");
    ScopedEnv documents("XDG_DOCUMENTS_DIR", (blocker + "/docs").c_str());
    std::string path = "stale";
    EXPECT_FALSE(GetDocumentsFolder(path));
    EXPECT_TRUE(path.empty());
}

}  // namespace
