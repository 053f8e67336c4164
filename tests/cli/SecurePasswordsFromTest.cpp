// `sealbatch secure --passwords-from FILE`: passwords taken from a CSV data source instead of the
// generator, recorded as usual, and never an empty one.
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"
#include "passwords/PasswordRecords.h"

#include <gtest/gtest.h>

namespace {

class SecurePasswordsFromTest : public ::testing::Test {
  protected:
    CommandResult Secure(const std::string& source, std::vector<std::string> inputs) {
        std::vector<std::string> argv{SealbatchCommand(), "secure"};
        argv.insert(argv.end(), inputs.begin(), inputs.end());
        argv.insert(argv.end(), {"-o", dir / "out", "-p", dir / "records/Passwords.csv", "--allow",
                                 "print", "--passwords-from", source});
        return RunCommand(argv);
    }

    ScopedHome home;
    TempDir dir;
};

TEST_F(SecurePasswordsFromTest, DocumentsTakeTheirRowsAndTheOthersFailWithTheReason) {
    const std::string a = WriteSimplePdf(dir / "in/a.pdf", 1, "alpha");
    const std::string b = WriteSimplePdf(dir / "in/b.pdf");
    const std::string c = WriteSimplePdf(dir / "in/sub/c.pdf", 1, "gamma");
    const std::string d = WriteSimplePdf(dir / "in/d.pdf");
    const std::string source = dir.WriteFile("source.csv",
                                             "file,open_password,permissions_password,note\r\n"
                                             "a.pdf,open-a,perm-a,by name\r\n" +
                                                 b + ",,perm-b,empty open password\r\n" + c +
                                                 ",\"o,\"\"c\",perm-c,quoted\r\n"
                                                 "gone.pdf,x,perm-a,no such document\r\n");
    const CommandResult result = Secure(source, {a, b, c, d});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.out.find("Passwords from: " + source + "\n"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(b + ": The data source gives " + b + " an empty open password"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(d + ": The password data source " + source +
                              " has no passwords for " + d + "."),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("gives the same password on lines 2 and 5"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("line 5: gone.pdf is not a document of this batch"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(PathExists(dir / "out/b.pdf"));
    EXPECT_FALSE(PathExists(dir / "out/d.pdf"));

    std::vector<StoredPasswordRecord> records;
    std::string error;
    ASSERT_TRUE(ReadPasswordRecords(dir / "records/Passwords.csv", records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    struct Expected {
        std::string copy, open, permissions, text;
    };
    const Expected expected[] = {{dir / "out/a.pdf", "open-a", "perm-a", "alpha"},
                                 {dir / "out/c.pdf", "o,\"c", "perm-c", "gamma"}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].copy);
        EXPECT_EQ(records[i].path, expected[i].copy);
        EXPECT_EQ(records[i].openPassword, expected[i].open);
        EXPECT_EQ(records[i].permissionsPassword, expected[i].permissions);
        const PopplerFacts opened = ReadWithPoppler(expected[i].copy, expected[i].open);
        EXPECT_TRUE(opened.opened) << opened.error;
        EXPECT_NE(opened.text.find(expected[i].text), std::string::npos);
        EXPECT_FALSE(ReadWithPoppler(expected[i].copy).opened);
        EXPECT_TRUE(ReadWithPoppler(expected[i].copy, expected[i].permissions, true).opened);
    }
    const CommandResult verified =
        RunCommand({SealbatchCommand(), "verify", dir / "records/Passwords.csv"});
    EXPECT_EQ(verified.exitCode, 0) << verified.out;
}

TEST_F(SecurePasswordsFromTest, AnUnusableSourceStopsTheRunBeforeAnythingIsWritten) {
    const std::string a = WriteSimplePdf(dir / "in/a.pdf");
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* errorPart;
    };
    const Case cases[] = {
        {"missing.csv", nullptr, "Can't read the password data source"},
        {"no-column.csv", "file,open_password\na.pdf,o\n", "no column \"permissions_password\""},
        {"unclosed.csv", "file,open_password,permissions_password\na.pdf,\"o,p\n",
         "a quoted field never ends"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = c.content ? dir.WriteFile(c.name, c.content) : dir / c.name;
        const CommandResult result = Secure(source, {a});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(source), std::string::npos) << result.err;
        EXPECT_FALSE(PathExists(dir / "out"));
        EXPECT_FALSE(PathExists(dir / "records/Passwords.csv"));
    }
}

}  // namespace
