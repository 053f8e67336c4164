/*
 * These tests check how the documents and application-data folders are found, either from the XDG
 * variables, from the desktop's user-dirs.dirs file, or from defaults under the home folder. The
 * Get functions create the folder they return and report false with an emptied path when that
 * fails. The Find functions only name the path. Each test sets its home and variables through
 * ScopedHome and ScopedEnv, so the results depend only on the test's own temporary folders.
 */
#include "platform/KnownFolders.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
    // The trailing slash is dropped from the result ("/My Docs/" becomes "/My Docs"), while the
    // space inside the name is kept.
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
    // With the variable set to "", the home default is expected, so an empty value counts the same
    // as an unset one. In either case the reported folder must not exist afterwards.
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

// A value that is not absolute is passed over in favour of the home default, not resolved against
// the current folder.
TEST(KnownFoldersTest, RelativeXdgValuesAreIgnored) {
    ScopedHome home;
    ScopedEnv documents("XDG_DOCUMENTS_DIR", "relative/docs");
    std::string path;
    EXPECT_TRUE(GetDocumentsFolder(path));
    EXPECT_EQ(path, home.DocumentsFolder());
}

// blocker is a regular file, so no folder can be made beneath it. The path is cleared even though
// it held "stale" on entry.
TEST(KnownFoldersTest, FailsWithAnEmptyPathWhenTheFolderCannotBeMade) {
    TempDir dir;
    const std::string blocker = dir.WriteFile("blocker", "x");
    ScopedEnv documents("XDG_DOCUMENTS_DIR", (blocker + "/docs").c_str());
    std::string path = "stale";
    EXPECT_FALSE(GetDocumentsFolder(path));
    EXPECT_TRUE(path.empty());
}

// What the desktop's user-dirs.dirs says: the last line of the key counts, "$HOME/" stands for
// the home folder, and anything the file format does not allow is passed over.
TEST(KnownFoldersTest, ReadsTheDocumentsFolderOfUserDirs) {
    // DocumentsFolderFromUserDirs takes the file's text and the home folder and returns "" when no
    // line gives a usable path. A CRLF ending and spaces around the line are accepted, and a
    // trailing slash is removed.
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "/home/u/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\r\n", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", "/home/u/B"},
        {"  XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"  \n", "/home/u/Mes documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", ""},         // not in use
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", ""},  // neither $HOME/ nor absolute
        {"XDG_DOCUMENTS_DIR=$HOME/Unquoted\n", ""},
        {"#XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\n", ""},
        {"XDG_DOCUMENTS_DIRS=\"$HOME/Other\"\n", ""},
        {"", ""},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.text);
        EXPECT_EQ(DocumentsFolderFromUserDirs(one.text, "/home/u"), one.expected);
    }
}

// The desktop's file comes before the environment; without it the environment counts.
TEST(KnownFoldersTest, TheDesktopsUserDirsNameTheDocumentsFolder) {
    // With no user-dirs.dirs file yet, the variable decides the folder.
    ScopedHome home;
    TempDir other;
    ScopedEnv documents("XDG_DOCUMENTS_DIR", (other.Path() + "/FromEnvironment").c_str());
    std::string path;
    EXPECT_TRUE(FindDocumentsFolder(path));
    EXPECT_EQ(path, other.Path() + "/FromEnvironment");

    // create_directories lets the write succeed whether or not the config folder exists yet. Once
    // the file is there, its entry wins over the variable.
    std::filesystem::create_directories(home.ConfigFolder());
    std::ofstream(home.ConfigFolder() + "/user-dirs.dirs")
        << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_TRUE(GetDocumentsFolder(path));
    EXPECT_EQ(path, home.Path() + "/Dokumente");
    EXPECT_TRUE(PathExists(path));

    // XDG_CONFIG_HOME moves where user-dirs.dirs is read from, and an absolute entry in it is
    // taken as it stands.
    ScopedEnv config("XDG_CONFIG_HOME", (other.Path() + "/cfg").c_str());
    other.WriteFile("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/elsewhere\"\n");
    EXPECT_TRUE(FindDocumentsFolder(path));
    EXPECT_EQ(path, "/srv/elsewhere");
}

}  // namespace
