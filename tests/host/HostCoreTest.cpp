/*
 * Exercises the host core through its public calls: atoms interned from text, a readable message
 * for each error code it can raise, the function tables it grants by name and version, and files
 * written through the host. The tests are independent. Those that reach the host's tables create a
 * BoundHost first. The last test writes through HostOpenFile and host::WriteFileAtomically, then
 * checks that no path objects stay alive afterwards.
 */
#include "HostCore.h"

#include "HostFiles.h"
#include "TestSupport.h"
#include "plugin/HostCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace {

// The same text must give the same atom on every lookup, different text must give a different
// atom, and AtomText must round-trip.
TEST(HostCoreTest, AtomsAreStablePerText) {
    const HostAtom standard = host::AtomFromString("Standard");
    EXPECT_EQ(host::AtomFromString("Standard"), standard);
    EXPECT_NE(host::AtomFromString("Cstring"), standard);
    EXPECT_EQ(host::AtomText(standard), "Standard");
}

TEST(HostCoreTest, EveryRaisedCodeHasAReadableMessage) {
    host::HostCoreTable();  // registers every area's texts
    std::vector<HostErrorCode> codes = {host::ErrorFromErrno(ENOSPC), host::ErrorFromErrno(EACCES),
                                        host::ErrorFromErrno(ENOTDIR)};
    // Walks the host-specific codes as one contiguous range from kHostErrorNotSupported up to
    // kErrorLastHostError, after the three errno-derived codes.
    for (HostErrorCode code = kHostErrorNotSupported; code <= host::kErrorLastHostError; ++code) {
        codes.push_back(code);  // every host-specific code
    }
    for (HostErrorCode code : codes) {
        const std::string text = host::ErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        // Finding this phrase counts as a code that has no text of its own.
        EXPECT_EQ(text.find("Unknown host error"), std::string::npos) << code;
    }
    EXPECT_EQ(host::ErrorText(host::ErrorFromErrno(ENOSPC)), "No space left on device.");
}

TEST(HostCoreTest, GrantsTheNamedTablesAtTheirVersions) {
    BoundHost bound;
    const HostFunctionTable* core = host::HostCoreTable();
    // Reaches the table-granting call through the core table's entry at its selector, cast to that
    // operation's procedure type.
    auto getTable = reinterpret_cast<hostabi::HostGetFunctionTableOp::ProcType>(
        core->entries[hostabi::HostGetFunctionTableOp::selector]);
    // AcroSupport is granted at 0x50000 but refused at 0x60000. An unknown name is refused at any
    // version shown.
    EXPECT_NE(getTable(host::AtomFromString("AcroSupport"), 0x50000), nullptr);
    EXPECT_EQ(getTable(host::AtomFromString("AcroSupport"), 0x60000), nullptr);
    EXPECT_NE(getTable(host::AtomFromString("Forms"), 0x10001), nullptr);
    EXPECT_EQ(getTable(host::AtomFromString("NoSuchTable"), 0x50000), nullptr);
}

// A file written through the host replaces its target only when nothing raised while it was
// open; a new file is private to its owner.
TEST(HostCoreTest, WrittenFilesCommitOnlyWhenComplete) {
    BoundHost bound;
    TempDir dir;
    const std::string target = dir.WriteFile("settings.cfs", "old content");
    // Returns RunGuarded's result, which is true when the body raised nothing. The Closer closes
    // the file on every path, including after a raise.
    auto writeThroughHost = [&](bool raiseBeforeClose) {
        return RunGuarded([&] {
            HostPathObject path(target);
            HostFile file = nullptr;
            ASSERT_EQ(HostOpenFile(static_cast<HostFileSystem>(nullptr), path.Get(),
                                   kHostFileModeWriteCreate, &file),
                      0);
            struct Closer {
                HostFile file;
                ~Closer() { HostCloseFile(file); }
            } closer{file};
            HostStream stream = HostOpenWriteStream(file, 0u);
            host::WriteToStream(stream, "new content");
            HostCloseStream(stream);
            if (raiseBeforeClose) {
                // Raising after the stream is closed but while the file is still open must discard
                // the whole write.
                host::Raise(host::kErrorBadParameter);
            }
        });
    };
    // Every name in the folder, hidden ones included: no temporary file may stay.
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    // A raised write must leave the old content, and the folder must hold only the target, with no
    // temporary file.
    EXPECT_FALSE(writeThroughHost(true));
    EXPECT_EQ(ReadFileBytes(target), "old content");
    EXPECT_EQ(names(), std::vector<std::string>{"settings.cfs"});
    EXPECT_TRUE(writeThroughHost(false));
    EXPECT_EQ(ReadFileBytes(target), "new content");

    host::WriteFileAtomically(dir / "fresh.csv", "x");
    // 0600 is read and write for the owner only.
    EXPECT_EQ(FileMode(dir / "fresh.csv"), 0600u);
    EXPECT_EQ(names(), (std::vector<std::string>{"fresh.csv", "settings.cfs"}));
    EXPECT_EQ(host::LivePathCount(), 0u);
}

}  // namespace
