/*
 * Tests ScanFolder, which fills a PathList with the files of one extension found under a folder,
 * and ChooseFolder, which asks the host's folder dialog for a folder. gtest builds a fresh fixture
 * for each test, so the bound host and the temporary folder start over every time. Scan is
 * ScanFolder with "pdf" and with descent into subfolders on. ScanExclusions carries the paths to
 * leave out and gets back the ones that were actually skipped.
 */
#include "batch/InputCollection.h"

#include "HostCore.h"
#include "HostFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace {

class InputCollectionTest : public ::testing::Test {
  protected:
    // The true argument makes ScanFolder enter subfolders; the flat call in the first test passes
    // false and gets only the folder's own files.
    PathList Scan(const std::string& folder) {
        PathList list;
        ScanFolder(folder, "pdf", list, true);
        return list;
    }
    BoundHost host;
    TempDir dir;
};

TEST_F(InputCollectionTest, ListsOwnFilesFirstThenSubfoldersDepthFirst) {
    dir.WriteFile("In/a.pdf", "x");
    dir.WriteFile("In/S/b.pdf", "x");
    dir.WriteFile("In/S/T/c.pdf", "x");
    const PathList expected = {dir / "In/a.pdf", dir / "In/S/b.pdf", dir / "In/S/T/c.pdf"};
    EXPECT_EQ(Scan(dir / "In"), expected);
    EXPECT_EQ(Scan(dir / "In/"), expected);  // one separator either way
    // The trailing blank is kept, so "In " is a different folder from "In", and its scan sees only
    // blank.pdf.
    dir.WriteFile("In /blank.pdf", "x");     // a blank is part of a folder's name here
    EXPECT_EQ(Scan(dir / "In "), PathList{dir / "In /blank.pdf"});
    PathList flat;
    ScanFolder(dir / "In", "pdf", flat, false);
    EXPECT_EQ(flat, PathList{dir / "In/a.pdf"});
}

TEST_F(InputCollectionTest, SkipsHiddenNamesOtherExtensionsAndFoldersNamedLikeFiles) {
    // REPORT.PDF matches "pdf" despite its case. A file named just "pdf" has no extension. Names
    // starting with a full stop are skipped, and so are folders named that way. A folder named
    // old.pdf is entered, but it is never listed itself.
    dir.WriteFile("In/REPORT.PDF", "x");
    dir.WriteFile("In/notes.txt", "x");
    dir.WriteFile("In/pdf", "x");
    dir.WriteFile("In/.notes.pdf", "x");
    dir.WriteFile("In/.hidden/inside.pdf", "x");
    dir.WriteFile("In/old.pdf/inside.pdf", "x");  // a folder named like a document is entered
    EXPECT_EQ(Scan(dir / "In"), (PathList{dir / "In/REPORT.PDF", dir / "In/old.pdf/inside.pdf"}));
}

TEST_F(InputCollectionTest, EmptyAndMissingFoldersGiveNothing) {
    dir.MakeFolder("Empty/Sub");
    EXPECT_TRUE(Scan(dir / "Empty").empty());
    EXPECT_TRUE(Scan(dir / "Missing").empty());
    EXPECT_TRUE(Scan("").empty());
    EXPECT_TRUE(Scan(dir.WriteFile("file.pdf", "x")).empty());  // a file is no folder
}

TEST_F(InputCollectionTest, FollowsLinksToFilesButNotToFolders) {
    dir.WriteFile("In/a.pdf", "x");
    dir.WriteFile("Elsewhere/b.pdf", "x");
    // In/loop points back at In, so entering it would list a.pdf again without end; the expected
    // list shows that links to folders are not entered, while link.pdf is listed under its own
    // name.
    ASSERT_EQ(::symlink((dir / "In").c_str(), (dir / "In/loop").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "Elsewhere/b.pdf").c_str(), (dir / "In/link.pdf").c_str()), 0);
    PathList list = Scan(dir / "In");
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (PathList{dir / "In/a.pdf", dir / "In/link.pdf"}));
}

TEST_F(InputCollectionTest, ChooseFolderKeepsTheFolderWhenCancelled) {
    std::string folder = "/start/here";
    host.CancelFolderDialog();
    EXPECT_FALSE(ChooseFolder("Select input folder:", folder));
    EXPECT_EQ(folder, "/start/here");
    EXPECT_EQ(host.LastFolderDialogTitle(), "Select input folder:");
    EXPECT_EQ(host.LastFolderDialogStart(), "/start/here");

    host.SetChosenFolder(dir.Path());
    EXPECT_TRUE(ChooseFolder("Select input folder:", folder));
    EXPECT_EQ(folder, dir.Path());
    EXPECT_EQ(host::LivePathCount(), 0u);
    EXPECT_EQ(host::ExceptionFrameDepth(), 0u);
}

// The run's own output folder and password file are left out when they lie inside the input
// folder, whatever their spelling, and each is reported once.
TEST_F(InputCollectionTest, LeavesOutTheRunsOwnOutputByIdentity) {
    dir.WriteFile("In/a.pdf", "x");
    dir.WriteFile("In/Out/a.pdf", "x");
    dir.WriteFile("In/Out/deeper/b.pdf", "x");
    dir.WriteFile("In/S/records.pdf", "x");
    dir.WriteFile("In/S/c.pdf", "x");
    ASSERT_EQ(::symlink((dir / "In/S/c.pdf").c_str(), (dir / "In/link.pdf").c_str()), 0);
    ScanExclusions exclusions;
    // "In/S/../Out/" names In/Out by another spelling, so both files under it are dropped. The
    // missing path matches nothing and is not in skipped, while each match is reported once, as
    // spelled. link.pdf is kept even though it points at c.pdf.
    exclusions.paths = {dir / "In/S/../Out/", dir / "In/S/records.pdf", dir / "missing"};
    PathList list;
    ScanFolder(dir / "In", "pdf", list, true, exclusions);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (PathList{dir / "In/S/c.pdf", dir / "In/a.pdf", dir / "In/link.pdf"}));
    std::sort(exclusions.skipped.begin(), exclusions.skipped.end());
    EXPECT_EQ(exclusions.skipped,
              (std::vector<std::string>{dir / "In/S/../Out/", dir / "In/S/records.pdf"}));
}

}  // namespace
