/*
 * Tests the host's cabinets, keyed stores of ints, bools, texts and nested cabinets, through the
 * host calls. Values go in by HostCabinetPut*, are written to a host file through a write stream
 * by HostWriteCabinet, and come back by HostReadCabinet; the tests compare the exact JSON bytes.
 * Calls that may raise run under RunGuarded, whose false result means a raise, and
 * HostGetExceptionCode then gives its code. Each test gets a fresh BoundHost and TempDir from the
 * fixture.
 */
#include "HostCore.h"
#include "plugin/HostCalls.h"
#include "plugin/HostServices.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace {

// Every HostOpenFile here is given this null file system.
constexpr HostFileSystem kFs = nullptr;
constexpr std::uint32_t kNoFlags = 0;

// A host file opened through the host's operations, closed by the test (or here, after a raise
// left it open).
struct HostFileSession {
    HostFile file = nullptr;
    HostStream stream = nullptr;
    // Closes the stream before the file it was opened on, and only handles still set; the helpers
    // clear a handle once they close it themselves.
    ~HostFileSession() {
        if (stream != nullptr) {
            HostCloseStream(stream);
        }
        if (file != nullptr) {
            HostCloseFile(file);
        }
    }
};

// Writes `cabinet` to `path` with HostWriteCabinet; `beforeClose` runs inside the region after
// the write. Returns true when the region completed and the file closed with 0.
bool WriteThroughHost(
    const std::string& path, HostCabinet cabinet,
    const std::function<void()>& beforeClose = [] {}) {
    HostFileSession session;
    // Starts at -1 so that an open that fails without raising, which still lets RunGuarded
    // complete, counts as a failed write.
    HostErrorCode closed = -1;
    const bool completed = RunGuarded([&] {
        HostPathObject pathObject(path);
        if (HostOpenFile(kFs, pathObject.Get(), kHostFileModeWriteCreate, &session.file) != 0) {
            return;
        }
        session.stream = HostOpenWriteStream(session.file, kNoFlags);
        HostWriteCabinet(cabinet, session.stream);
        // Runs after the write but before either close, so a test can raise while the file is
        // still open.
        beforeClose();
        // std::exchange clears the session's handle before the close, so a close that raises is
        // never followed by a second close in the destructor.
        HostCloseStream(std::exchange(session.stream, nullptr));
        closed = HostCloseFile(std::exchange(session.file, nullptr));
    });
    return completed && closed == 0;
}

// Reads the cabinet at `path` with HostReadCabinet; nullptr with `code` set when the host raised.
HostCabinet ReadThroughHost(const std::string& path, HostErrorCode& code) {
    HostFileSession session;
    HostCabinet cabinet = nullptr;
    // An open that fails without raising returns nullptr with code 0; only a raise sets a code.
    code = 0;
    const bool completed = RunGuarded([&] {
        HostPathObject pathObject(path);
        if (HostOpenFile(kFs, pathObject.Get(), kHostFileModeRead, &session.file) != 0) {
            return;
        }
        session.stream = HostOpenReadStream(session.file, kNoFlags);
        // The stream and file stay open here and are closed by the session's destructor on return.
        cabinet = HostReadCabinet(session.stream);
    });
    if (!completed) {
        code = HostGetExceptionCode();
    }
    return cabinet;
}

HostErrorCode CodeOfRaise(const std::function<void()>& body) {
    // Returns 0 when the body completes, else the code of its raise.
    return RunGuarded(body) ? 0 : HostGetExceptionCode();
}

class HostCabinetsTest : public ::testing::Test {
  protected:
    // Every call overwrites the same cabinet.json; EXPECT rather than ASSERT lets it still return
    // whatever bytes the file holds.
    std::string Serialised(HostCabinet cabinet) {
        const std::string path = dir / "cabinet.json";
        EXPECT_TRUE(WriteThroughHost(path, cabinet));
        return ReadFileBytes(path);
    }

    BoundHost host;
    TempDir dir;
};

// Keys keep insertion order, not sorted order: "b" stays ahead of "a" even after it is replaced.
TEST_F(HostCabinetsTest, KeepsKeysInOrderWithTheirKindsThroughAFile) {
    HostCabinet root = HostNewCabinet();
    ASSERT_TRUE(RunGuarded([&] {
        HostCabinetPutInt(root, "b", 7);
        HostCabinetPutBool(root, "a", true);
        HostCabinetPutText(root, "c", NewHostText("x \"y\" \xC3\xA9"));
        HostCabinet sub = HostNewCabinet();
        HostCabinetPutInt(sub, "n", -5);
        HostCabinetPutText(sub, "empty", NewHostText(""));
        HostCabinetPutCabinet(root, "d", sub);
        HostCabinetPutInt(root, "b", 8);  // replaced where it stands
    }));
    // Four spaces per level, quotes escaped, and the two UTF-8 bytes of the accented letter kept
    // raw rather than escaped.
    const std::string expected =
        "{\n"
        "    \"b\": 8,\n"
        "    \"a\": true,\n"
        "    \"c\": \"x \\\"y\\\" \xC3\xA9\",\n"
        "    \"d\": {\n"
        "        \"n\": -5,\n"
        "        \"empty\": \"\"\n"
        "    }\n"
        "}\n";
    EXPECT_EQ(Serialised(root), expected);
    HostDestroyCabinet(root);

    HostErrorCode code = 0;
    HostCabinet read = ReadThroughHost(dir / "cabinet.json", code);
    ASSERT_NE(read, nullptr) << code;
    ASSERT_TRUE(RunGuarded([&] {
        EXPECT_EQ(HostCabinetGetInt(read, "b", 0), 8);
        EXPECT_TRUE(HostCabinetGetBool(read, "a", false));
        EXPECT_EQ(HostTextString(HostCabinetGetText(read, "c")), "x \"y\" \xC3\xA9");
        HostCabinet sub = HostCabinetGetCabinet(read, "d");
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(HostCabinetGetInt(sub, "n", 0), -5);
        // Missing keys give the default or nothing.
        EXPECT_EQ(HostCabinetGetInt(read, "missing", 42), 42);
        EXPECT_FALSE(HostCabinetGetBool(sub, "missing", false));
        EXPECT_EQ(HostCabinetGetText(read, "missing"), nullptr);
        EXPECT_EQ(HostCabinetGetCabinet(read, "missing"), nullptr);
    }));
    // Reading and writing again gives the same bytes, so a round trip is stable.
    EXPECT_EQ(Serialised(read), expected);

    ASSERT_TRUE(RunGuarded([&] { HostCabinetMakeEmpty(read); }));
    EXPECT_EQ(Serialised(read), "{}\n");
    HostDestroyCabinet(read);
}

// A value of one kind is never converted to another: the text "1" is no int, and asking for it
// raises.
TEST_F(HostCabinetsTest, AskingForAnotherKindRaisesDamaged) {
    HostCabinet root = HostNewCabinet();
    ASSERT_TRUE(RunGuarded([&] {
        HostCabinetPutInt(root, "int", 1);
        HostCabinetPutText(root, "text", NewHostText("1"));
        HostCabinetPutCabinet(root, "cabinet", HostNewCabinet());
        HostCabinetPutBool(root, "bool", true);
    }));
    const std::pair<const char*, std::function<void()>> asks[] = {
        {"bool of int", [&] { HostCabinetGetBool(root, "int", false); }},
        {"int of text", [&] { HostCabinetGetInt(root, "text", 0); }},
        {"int of bool", [&] { HostCabinetGetInt(root, "bool", 0); }},
        {"text of cabinet", [&] { HostCabinetGetText(root, "cabinet"); }},
        {"cabinet of text", [&] { HostCabinetGetCabinet(root, "text"); }},
    };
    for (const auto& [name, ask] : asks) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CodeOfRaise(ask), host::kErrorDamagedCabinet);
    }
    HostDestroyCabinet(root);
}

TEST_F(HostCabinetsTest, DataThatIsNoCabinetRaisesDamaged) {
    const std::pair<const char*, std::string> contents[] = {
        {"empty", ""},
        {"not JSON", "InputType=1"},
        {"cut short", "{\"a\": {\"b\": 1}"},
        {"array at the top", "[1, 2]"},
        {"text at the top", "\"x\""},
        {"fraction", "{\"a\": 1.5}"},
        {"null", "{\"a\": null}"},
        {"array value", "{\"a\": [1]}"},
        {"beyond 32 bits", "{\"a\": 2147483648}"},
        {"below 32 bits", "{\"a\": -2147483649}"},
        {"not UTF-8", "{\"a\": \"\xFF\"}"},
        {"nested too deep", std::string(200, '{') + std::string(200, '}')},
        {"binary", std::string("\0\x01\x02{", 4)},
    };
    for (const auto& [name, content] : contents) {
        SCOPED_TRACE(name);
        HostErrorCode code = 0;
        HostCabinet cabinet = ReadThroughHost(dir.WriteFile("bad.json", content), code);
        EXPECT_EQ(cabinet, nullptr);
        EXPECT_EQ(code, host::kErrorDamagedCabinet);
        // A case the reader wrongly accepts is still destroyed, so one failure does not leak into
        // the next.
        if (cabinet != nullptr) {
            HostDestroyCabinet(cabinet);
        }
    }
    // The edges of the integer range are values, not damage.
    HostErrorCode code = 0;
    HostCabinet edges = ReadThroughHost(
        dir.WriteFile("edges.json", "{\"max\": 2147483647, \"min\": -2147483648}"), code);
    ASSERT_NE(edges, nullptr) << code;
    EXPECT_TRUE(RunGuarded([&] {
        EXPECT_EQ(HostCabinetGetInt(edges, "max", 0), 2147483647);
        // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int, which
        // would make -2147483648 a long.
        EXPECT_EQ(HostCabinetGetInt(edges, "min", 0), -2147483647 - 1);
    }));
    HostDestroyCabinet(edges);
}

TEST_F(HostCabinetsTest, WrittenFilesAreReplacedOnlyWhenCompleteAndNewOnesAreOwnerOnly) {
    HostCabinet good = HostNewCabinet();
    HostCabinet unstorable = HostNewCabinet();
    ASSERT_TRUE(RunGuarded([&] {
        HostCabinetPutInt(good, "a", 1);
        HostCabinetPutText(unstorable, "t", NewHostText("\xFF\xFE"));  // JSON cannot hold it
    }));

    const std::string path = dir / "settings.json";
    ASSERT_TRUE(WriteThroughHost(path, good));
    // A newly created file gets mode 0600.
    EXPECT_EQ(FileMode(path), 0600u);
    const std::string before = ReadFileBytes(path);

    // A cabinet the host refuses to write leaves the old file as it was.
    EXPECT_FALSE(WriteThroughHost(path, unstorable));
    EXPECT_EQ(ReadFileBytes(path), before);
    // So does any raise while the file is open, even after the write itself succeeded.
    HostCabinetPutInt(good, "a", 2);
    // The cabinet write itself succeeds here; only the raise before close must keep the old bytes.
    EXPECT_FALSE(WriteThroughHost(path, good, [] { HostRaise(kHostErrorNotSupported); }));
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file is left behind

    // A completed write replaces the file; an existing file keeps the mode its owner gave it.
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    EXPECT_TRUE(WriteThroughHost(path, good));
    EXPECT_EQ(ReadFileBytes(path), "{\n    \"a\": 2\n}\n");
    EXPECT_EQ(FileMode(path), 0640u);

    HostDestroyCabinet(good);
    HostDestroyCabinet(unstorable);
}

// A put takes over its value: putting the same text again is a no-op, and replacing it destroys
// the old one.
TEST_F(HostCabinetsTest, PutsTakeTheirValuesOver) {
    HostCabinet root = HostNewCabinet();
    HostCabinet sub = HostNewCabinet();
    ASSERT_TRUE(RunGuarded([&] {
        HostText first = NewHostText("first");
        HostCabinetPutText(root, "t", first);
        HostCabinetPutText(root, "t", first);  // the same text again changes nothing
        HostCabinetPutText(root, "t", NewHostText("second"));  // the first is destroyed
        HostCabinetPutCabinet(root, "sub", sub);
        HostCabinetPutCabinet(root, "sub", sub);
    }));
    EXPECT_TRUE(RunGuarded([&] {
        EXPECT_EQ(HostTextString(HostCabinetGetText(root, "t")), "second");
        // The get returns the very handle put in, not a copy.
        EXPECT_EQ(HostCabinetGetCabinet(root, "sub"), sub);
    }));
    // A cabinet cannot hold itself or one of its ancestors; nothing is taken over then.
    EXPECT_EQ(CodeOfRaise([&] { HostCabinetPutCabinet(sub, "loop", root); }),
              host::kErrorBadParameter);
    EXPECT_EQ(CodeOfRaise([&] { HostCabinetPutCabinet(root, "self", root); }),
              host::kErrorBadParameter);
    // A value without a place is destroyed by the failing put (no leak, no double free).
    EXPECT_EQ(CodeOfRaise([&] { HostCabinetPutText(nullptr, "t", NewHostText("lost")); }),
              host::kErrorBadParameter);
    EXPECT_EQ(CodeOfRaise([&] { HostCabinetPutCabinet(root, nullptr, HostNewCabinet()); }),
              host::kErrorBadParameter);
    // Only root is destroyed; sub belongs to root once it has been put there.
    HostDestroyCabinet(root);
}

}  // namespace
