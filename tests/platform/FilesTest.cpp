// What is at a path and whether a run could write there, asked without creating anything.
#include "platform/Files.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

// Each test gets its own TempDir holding one of every kind of entry the path functions must tell
// apart: a regular file, a folder, a named pipe, a link to nothing and a link to a folder.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.WriteFile("file.txt", "text");
        dir.MakeFolder("folder");
        // If making the pipe or a link fails, ASSERT ends SetUp with a fatal failure, so no test
        // body runs against a half-built folder.
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
        // The target "nowhere" is never created, so the link itself exists while following it
        // finds nothing.
        ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "folder-link").c_str()), 0);
    }
    // Returns sorted full paths of every entry under the test folder, so two snapshots compare
    // equal only if no entry was added or removed. The iterator does not descend through
    // folder-link, so folder's entries are not listed twice.
    std::vector<std::string> Everything() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
            names.push_back(entry.path().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

// Links are followed, so folder-link counts as a folder and dangling as missing, and a trailing
// slash still names the folder. A path that runs through a regular file is kUnusable rather than
// missing, and the optional error argument then receives ENOTDIR.
TEST_F(FilesTest, KindsOfPaths) {
    const std::pair<std::string, PathKind> cases[] = {
        {dir / "file.txt", PathKind::kFile},    {dir / "folder", PathKind::kFolder},
        {dir / "folder/", PathKind::kFolder},   {dir / "folder-link", PathKind::kFolder},
        {dir / "pipe", PathKind::kOther},       {dir / "missing", PathKind::kMissing},
        {dir / "dangling", PathKind::kMissing}, {dir / "file.txt/x", PathKind::kUnusable},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(KindOfPath(path), kind) << path;
    }
    int error = 0;
    KindOfPath(dir / "file.txt/x", &error);
    EXPECT_EQ(error, ENOTDIR);
}

// A path below folders that do not exist yet counts as writable (0), while a file or pipe standing
// where a folder is needed gives ENOTDIR. For files, an existing folder gives EISDIR and a pipe
// EINVAL. The snapshot and the unchanged contents of file.txt at the end show that no check
// created, removed or truncated anything.
TEST_F(FilesTest, WhetherAFolderOrFileCouldBeWrittenCreatesNothing) {
    const auto before = Everything();
    const std::pair<std::string, int> folders[] = {
        {dir / "folder", 0},         {dir / "folder/new/deeper", 0},  {dir / "folder-link/new", 0},
        {dir / "file.txt", ENOTDIR}, {dir / "file.txt/new", ENOTDIR}, {dir / "pipe/new", ENOTDIR},
    };
    for (const auto& [path, expected] : folders) {
        EXPECT_EQ(FolderWritableError(path), expected) << path;
    }
    // A file system that takes no new files, even from root.
    EXPECT_NE(FolderWritableError("/proc/self/new-folder"), 0);
    const std::pair<std::string, int> files[] = {
        {dir / "file.txt", 0},    {dir / "new.csv", 0},   {dir / "new/deeper/p.csv", 0},
        {dir / "folder", EISDIR}, {dir / "pipe", EINVAL}, {dir / "file.txt/p.csv", ENOTDIR},
    };
    for (const auto& [path, expected] : files) {
        EXPECT_EQ(FileWritableError(path), expected) << path;
    }
    EXPECT_EQ(Everything(), before);
    EXPECT_EQ(ReadFileBytes(dir / "file.txt"), "text");
}

// AbsolutePath works by name only: it drops "." and doubled slashes, folds ".." into its parent,
// keeps a trailing slash, prefixes relative paths with the current folder and leaves an empty path
// empty. ParentFolder ignores a trailing slash, gives "." for a bare name and treats "/" as its
// own parent.
TEST_F(FilesTest, PathsByName) {
    const std::string here = std::filesystem::current_path().string();
    const std::pair<std::string, std::string> absolute[] = {
        {"/a/b/../c", "/a/c"},
        {"/a//b/./c/", "/a/b/c/"},
        {"rel/x.csv", here + "/rel/x.csv"},
        {"out/", here + "/out/"},
        {"", ""},
    };
    for (const auto& [path, expected] : absolute) {
        EXPECT_EQ(AbsolutePath(path), expected) << path;
    }
    const std::pair<std::string, std::string> parents[] = {
        {"/a/b.csv", "/a"}, {"/a/b/", "/a"}, {"b.csv", "."}, {"/b.csv", "/"}, {"/", "/"},
    };
    for (const auto& [path, expected] : parents) {
        EXPECT_EQ(ParentFolder(path), expected) << path;
    }
    // Matches through the link and despite the trailing slash; a missing path matches nothing.
    EXPECT_TRUE(SameFileOrFolder(dir / "folder-link", dir / "folder/"));
    EXPECT_FALSE(SameFileOrFolder(dir / "folder", dir / "missing"));
}

// Resolved folders: links resolved before "..", as the system resolves them; a missing tail by
// name.
TEST_F(FilesTest, ResolvedFoldersFollowLinksAsFarAsTheFolderExists) {
    // The temporary folder may itself lie behind a link, so the expected values start from its
    // fully resolved form.
    const std::string real = std::filesystem::canonical(dir.Path());
    dir.MakeFolder("folder/inner");
    // The relative target is resolved against the link's own folder, so inner-link names
    // folder/inner.
    ASSERT_EQ(::symlink("folder/inner", (dir / "inner-link").c_str()), 0);
    const std::pair<std::string, std::string> cases[] = {
        {dir / "folder-link", real + "/folder"},
        {dir / "folder-link/", real + "/folder"},
        {dir / "inner-link/..", real + "/folder"},  // by name it would be the test folder
        {dir / "inner-link/../new/./deeper/..", real + "/folder/new"},
        {"/", "/"},
        {"", ""},
    };
    // For "inner-link/../new/./deeper/..", the link gives folder/inner and ".." gives folder; the
    // missing tail "new/./deeper/.." is then reduced by name to "new", giving real +
    // "/folder/new".
    for (const auto& [folder, expected] : cases) {
        EXPECT_EQ(ResolvedFolderPath(folder), expected) << folder;
    }
    const std::string here = std::filesystem::canonical(std::filesystem::current_path()).string();
    // Even when nothing on the path exists, the result starts from the current folder with its
    // links resolved.
    EXPECT_EQ(ResolvedFolderPath("not-there/x"), here + "/not-there/x");
}

// ListFolder returns bare names in no set order, with the pipe and the dangling link included. On
// failure it returns false and puts an errno value in error, which this test reuses across calls.
TEST_F(FilesTest, ListsAFolderOrSaysWhyNot) {
    std::vector<std::string> names;
    int error = 0;
    ASSERT_TRUE(ListFolder(dir.Path(), names, error));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"dangling", "file.txt", "folder", "folder-link", "pipe"}));
    EXPECT_FALSE(ListFolder(dir / "file.txt", names, error));
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_FALSE(ListFolder(dir / "missing", names, error));
    EXPECT_EQ(error, ENOENT);
}

// A report is replaced in one piece with mode 0600; a link, folder or pipe at its name is left
// alone, and no temporary file stays behind either way.
TEST_F(FilesTest, ReplacesAFileInOnePieceAndNeverThroughALink) {
    dir.WriteFile("old.txt", "old");
    ASSERT_EQ(::symlink((dir / "file.txt").c_str(), (dir / "file-link").c_str()), 0);
    const std::pair<std::string, int> cases[] = {
        {dir / "new.txt", 0},        {dir / "old.txt", 0},     {dir / "file-link", ELOOP},
        {dir / "dangling", ELOOP},   {dir / "folder", EISDIR}, {dir / "pipe", EINVAL},
        {dir / "missing/x", ENOENT},
    };
    // Each case takes its own snapshot, so a failing case proves that no temporary file was left
    // behind. A successful case may add an entry (new.txt), so only its contents and mode are
    // checked.
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        const auto before = Everything();
        EXPECT_EQ(ReplaceFileWith(path, "report\n"), error);
        if (error == 0) {
            EXPECT_EQ(ReadFileBytes(path), "report\n");
            EXPECT_EQ(FileMode(path), 0600u);
        } else {
            EXPECT_EQ(Everything(), before);
        }
    }
    // file-link pointed here, so its unchanged contents show that the refused replacement did not
    // write through the link.
    EXPECT_EQ(ReadFileBytes(dir / "file.txt"), "text");
}

// Folders are made below the base as needed; a link or a file where a folder belongs stops it.
TEST_F(FilesTest, MakesFoldersBelowABaseWithoutFollowingLinks) {
    // The second argument is relative to the base. A repeat call on folders that already exist
    // still returns 0.
    EXPECT_EQ(MakeFoldersBelow(dir.Path(), "made/deeper"), 0);
    EXPECT_EQ(KindOfPath(dir / "made/deeper"), PathKind::kFolder);
    EXPECT_EQ(MakeFoldersBelow(dir.Path(), "made/deeper"), 0);  // already there
    EXPECT_EQ(MakeFoldersBelow(dir.Path(), "folder-link/inside"), ELOOP);
    EXPECT_EQ(MakeFoldersBelow(dir.Path(), "file.txt/inside"), ENOTDIR);
    // The ELOOP case must not have created anything inside the link's target.
    EXPECT_FALSE(PathExists(dir / "folder/inside"));
}

}  // namespace
