/*
 * Checks the plug-in's wrappers around host calls, using a BoundHost fixture and a TempDir of real
 * files on disk. The tests cover which paths count as readable files or as folders, how parent
 * folder chains are made, how a host error's message reaches the alerts, and whether text survives
 * a round trip unchanged. Guarded regions are tested for unwinding: a host raise returns false
 * from the nearest RunGuarded. Most tests end by asserting that no path objects stay live and that
 * the exception frame depth is back to zero, so each wrapper must release what it makes even when
 * it fails.
 */
#include "plugin/HostCalls.h"

#include "HostCore.h"
#include "HostFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Each test builds its own BoundHost and TempDir as members, so files made in one test are not
// seen by another.
class HostCallsTest : public ::testing::Test {
  protected:
    BoundHost host;
    TempDir dir;
};

TEST_F(HostCallsTest, FileExistsOnlyForFilesTheHostCanOpenForReading) {
    const std::string file = dir.WriteFile("present.pdf", "%PDF");
    const std::string folder = dir.MakeFolder("folder");
    // The link points at a target that is never created, so following it fails.
    ASSERT_EQ(::symlink((dir / "missing-target").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);  // opening it must not hang
    // Each case pairs a path with the expected answer. Only the readable regular file is true; the
    // empty path, a folder, a dangling link, a FIFO and a device node all count as absent, even
    // where something exists at the path.
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {"", false},
        {file, true},
        {folder, false},
        {dir / "missing.pdf", false},
        {dir / "dangling", false},  // an entry that cannot be opened counts as absent
        {dir / "pipe.pdf", false},
        {"/dev/null", false},
    };
    for (const auto& c : cases) {
        // The path goes into the failure message so that a failing case can be told apart from the
        // others.
        EXPECT_EQ(FileExists(c.path), c.exists) << "path: '" << c.path << "'";
    }
    if (::geteuid() != 0) {  // root reads any file
        const std::string locked = dir.WriteFile("locked.pdf", "%PDF");
        ::chmod(locked.c_str(), 0);
        EXPECT_FALSE(FileExists(locked));
    }
    // FileExists must release each path object it makes, including on the calls that return false.
    EXPECT_EQ(host::LivePathCount(), 0u);
}

TEST_F(HostCallsTest, FolderExistsOnlyForFolders) {
    const std::string file = dir.WriteFile("a.txt", "x");
    EXPECT_TRUE(FolderExists(dir.Path()));
    // A trailing slash still names the same folder.
    EXPECT_TRUE(FolderExists(dir.Path() + "/"));
    EXPECT_FALSE(FolderExists(""));
    EXPECT_FALSE(FolderExists(file));
    EXPECT_FALSE(FolderExists(dir / "missing"));
    EXPECT_EQ(host::LivePathCount(), 0u);
}

TEST_F(HostCallsTest, EnsureParentFolderCreatesTheChainAndSucceedsAgain) {
    const std::string target = dir / "A/B/file.csv";
    EXPECT_TRUE(EnsureParentFolder(target));
    EXPECT_TRUE(FolderExists(dir / "A/B"));
    // Only the parent chain is made; the target file itself is not created.
    EXPECT_FALSE(PathExists(target));
    // A second call on a chain that already exists succeeds rather than failing on folders already
    // present.
    EXPECT_TRUE(EnsureParentFolder(target));
    EXPECT_TRUE(EnsureParentFolder("bare-name.csv"));  // no parent: nothing to do
    EXPECT_EQ(host::LivePathCount(), 0u);
    // No exception frame stays pushed after a successful call.
    EXPECT_EQ(host::ExceptionFrameDepth(), 0u);
}

TEST_F(HostCallsTest, EnsureParentFolderFailsWhenTheHostRaises) {
    const std::string blocker = dir.WriteFile("blocker", "a file where a folder should be");
    // A regular file in the middle of the chain makes folder creation raise, and
    // EnsureParentFolder turns that raise into false.
    EXPECT_FALSE(EnsureParentFolder(blocker + "/sub/file.csv"));
    EXPECT_FALSE(EnsureParentFolder(""));  // the host refuses an empty path
    EXPECT_EQ(host::LivePathCount(), 0u);
    // Frames and path objects are released even when the host raises.
    EXPECT_EQ(host::ExceptionFrameDepth(), 0u);
}

TEST_F(HostCallsTest, ReportHostErrorShowsTheMessageOfTheLastRaise) {
    const std::string blocker = dir.WriteFile("blocker", "x");
    // CreateFolderChain is called directly inside RunGuarded, so its raise comes back here as
    // false instead of leaving the test.
    ASSERT_FALSE(RunGuarded([&] { host::CreateFolderChain(blocker + "/sub"); }));
    // ReportHostError reads the code left by that raise and shows its message as a single alert.
    ReportHostError();
    ASSERT_EQ(host.Alerts().size(), 1u);
    EXPECT_EQ(host.Alerts()[0], "Not a directory.");
}

TEST_F(HostCallsTest, HostTextsKeepBytesUnchanged) {
    // Mixes a two-byte UTF-8 sequence, XML-special characters and a control byte to show that no
    // escaping or conversion happens in either direction.
    const std::string bytes = "Caf\xc3\xa9 & <co> \x01";
    HostText text = NewHostText(bytes);
    EXPECT_EQ(HostTextString(text), bytes);
    // Each text made by NewHostText is handed back to the host to be destroyed.
    HostDestroyText(text);
}

// A raise inside a region: control returns to the region with false, the frame is popped once,
// and every path object made inside is released. Nested regions catch their own raises only.
TEST_F(HostCallsTest, GuardedRegionsUnwindToTheInnermostRegion) {
    std::vector<std::string> steps;
    const bool outer = RunGuarded([&] {
        HostPathObject first(dir / "one");
        const bool inner = RunGuarded([&] {
            HostPathObject second(dir / "two");
            steps.push_back("inner before raise");
            // The raise jumps out of the inner lambda, so the next step never runs.
            host::Raise(host::kErrorInvalidPath);
            steps.push_back("inner after raise");
        });
        steps.push_back(inner ? "inner true" : "inner false");
        // The code of the innermost raise can still be read after its region has returned.
        EXPECT_EQ(HostGetExceptionCode(), host::kErrorInvalidPath);
        // Only the outer frame is still pushed, and only first is still live, because second was
        // released when the inner region unwound.
        EXPECT_EQ(host::ExceptionFrameDepth(), 1u);
        EXPECT_EQ(host::LivePathCount(), 1u);
        // This raise is caught by the outer region, since the inner one has already finished.
        host::Raise(host::kErrorBadParameter);
    });
    EXPECT_FALSE(outer);
    EXPECT_EQ(HostGetExceptionCode(), host::kErrorBadParameter);
    EXPECT_EQ(steps, (std::vector<std::string>{"inner before raise", "inner false"}));
    EXPECT_EQ(host::ExceptionFrameDepth(), 0u);
    EXPECT_EQ(host::LivePathCount(), 0u);

    // A region that ends normally returns true, and it still pops its frame and frees its path
    // object.
    EXPECT_TRUE(RunGuarded([&] { HostPathObject quiet(dir / "quiet"); }));
    EXPECT_EQ(host::ExceptionFrameDepth(), 0u);
    EXPECT_EQ(host::LivePathCount(), 0u);
}

TEST_F(HostCallsTest, OtherExceptionsLeaveTheRegionWithItsFramePopped) {
    // A C++ exception passes through RunGuarded unchanged, yet the frame that RunGuarded pushed is
    // still popped.
    EXPECT_THROW(RunGuarded([] { throw std::runtime_error("not a host raise"); }),
                 std::runtime_error);
    EXPECT_EQ(host::ExceptionFrameDepth(), 0u);
}

}  // namespace
