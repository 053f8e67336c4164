// `sealbatch verify` on batches made by `sealbatch secure`, after the copies or the records were
// tampered with.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

class VerifyCommandTest : public ::testing::Test {
  protected:
    // Secures documents named doc0.pdf ... with both passwords into out/, records in
    // `passwords`; `names` replaces some of the names by index.
    void SecureBatch(int count, const std::string& passwords,
                     const std::map<int, std::string>& names = {}) {
        std::vector<std::string> argv{SealbatchCommand(), "secure"};
        for (int i = 0; i < count; ++i) {
            names_[i] = names.count(i) ? names.at(i) : "doc" + std::to_string(i) + ".pdf";
            argv.push_back(WriteSimplePdf(dir / ("in/" + names_[i])));
        }
        argv.insert(argv.end(), {"-o", dir / "out", "-p", passwords, "--permissions-password",
                                 "--allow", "print", "--seed", "7"});
        const CommandResult secured = RunCommand(argv);
        ASSERT_EQ(secured.exitCode, 0) << secured.err;
    }
    CommandResult Verify(const std::string& passwords) {
        return RunCommand({SealbatchCommand(), "verify", passwords});
    }
    std::string Copy(int i) const { return dir / ("out/" + names_.at(i)); }

    ScopedHome home;
    TempDir dir;
    std::map<int, std::string> names_;
};

TEST_F(VerifyCommandTest, ReportsReplacedDeletedAndEditedCopiesOncePerRecord) {
    const std::string passwords = dir / "out/Passwords.csv";
    // A path with a comma is quoted in the file and must be read back whole.
    SecureBatch(6, passwords, {{4, "doc4, final.pdf"}});
    ASSERT_EQ(Verify(passwords).exitCode, 0) << Verify(passwords).out;

    // doc0 replaced by another secured copy, doc1 replaced by an unsecured document, doc2
    // deleted, doc3's open password edited in its record, doc5 replaced by a document that opens
    // without a password; doc4 left alone.
    std::filesystem::copy_file(Copy(4), Copy(0), std::filesystem::copy_options::overwrite_existing);
    WriteSimplePdf(Copy(1));
    std::filesystem::remove(Copy(2));
    WriteOwnerPasswordOnlyPdf(Copy(5));
    std::vector<StoredPasswordRecord> records;
    std::string error;
    ASSERT_TRUE(ReadPasswordRecords(passwords, records, error)) << error;
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[4].path, Copy(4));
    std::string content = ReadFileBytes(passwords);
    const std::string original = "\"" + records[3].openPassword + "\"";
    content.replace(content.find(original), original.size(), "\"edited-password\"");
    std::ofstream(passwords, std::ios::binary) << content;

    const CommandResult result = Verify(passwords);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, Copy(0) +
                              ": the open password on record does not open the copy (line 1)\n" +
                              Copy(1) + ": the copy is not encrypted (line 2)\n" + Copy(2) +
                              ": the copy is missing (line 3)\n" + Copy(3) +
                              ": the open password on record does not open the copy (line 4)\n" +
                              Copy(5) + ": the copy opens without a password (line 6)\n" +
                              "Records checked: 6. Copies that hold: 1. Problems: 5.\n");
}

TEST_F(VerifyCommandTest, ChecksWhichPasswordIsTheOwnerPassword) {
    const std::string passwords = dir / "out/Passwords.xml";
    SecureBatch(2, passwords);
    ASSERT_EQ(Verify(passwords).exitCode, 0) << Verify(passwords).out;
    // Swapping the two passwords of a record: the open password now on record is the owner
    // password and the one called permissions password only opens the copy.
    std::string content = ReadFileBytes(passwords);
    const auto swap = [&content](const std::string& a, const std::string& b) {
        const auto open = content.find("<password_open>");
        const auto perms = content.find("<password_perms>");
        const auto openEnd = content.find("</password_open>");
        const auto permsEnd = content.find("</password_perms>");
        const std::string openValue = content.substr(open + a.size(), openEnd - open - a.size());
        const std::string permsValue =
            content.substr(perms + b.size(), permsEnd - perms - b.size());
        content.replace(perms + b.size(), permsValue.size(), openValue);
        content.replace(open + a.size(), openValue.size(), permsValue);
    };
    swap("<password_open>", "<password_perms>");
    std::ofstream(passwords, std::ios::binary) << content;
    const CommandResult result = Verify(passwords);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, Copy(0) +
                              ": the open password on record also lifts the restrictions "
                              "(record 1)\n"
                              "Records checked: 2. Copies that hold: 1. Problems: 1.\n");
}

// A recorded password is what a person types (UTF-8); verify gives it to each copy as a reader
// that follows the PDF rules does: in PDFDocEncoding to AES-128, as UTF-8 to AES-256. A copy
// secured with other bytes does not open in such a reader, and does not hold.
TEST_F(VerifyCommandTest, ChecksRecordedPasswordsAsReadersConvertThem) {
    const std::string typed =
        "Gr\xC3\xBC\xC3\x9F"
        "e2026";
    const std::string pdfDocEncoded =
        "Gr\xFC\xDF"
        "e2026";
    struct Case {
        const char* name;
        std::string copy;
        bool holds;
    };
    const Case cases[] = {
        {"AES-128, PDFDocEncoding", WriteAes128PasswordPdf(dir / "r4-pdfdoc.pdf", pdfDocEncoded),
         true},
        {"AES-128, UTF-8 bytes", WriteAes128PasswordPdf(dir / "r4-utf8.pdf", typed), false},
        {"AES-256, UTF-8", WriteUserPasswordPdf(dir / "r6-utf8.pdf", typed), true},
        {"AES-256, PDFDocEncoding bytes",
         WriteUserPasswordPdf(dir / "r6-pdfdoc.pdf", pdfDocEncoded), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string passwords =
            dir.WriteFile("Passwords.csv", "\"12/13/26 09:00:00\",\"" + c.copy + "\",\"" + typed +
                                               "\",\"" + kFixtureOwnerPassword + "\"\r\n");
        const CommandResult result = Verify(passwords);
        EXPECT_EQ(result.exitCode, c.holds ? 0 : 1) << result.out;
        if (!c.holds) {
            EXPECT_EQ(result.out, c.copy +
                                      ": the open password on record does not open the copy "
                                      "(line 1)\nRecords checked: 1. Copies that hold: 0. "
                                      "Problems: 1.\n");
        }
    }
}

TEST_F(VerifyCommandTest, APasswordFileThatCannotBeReadStopsBeforeAnyCopy) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
    };
    const Case cases[] = {
        {"missing.csv", nullptr},
        {"short.csv", "12/09/26 14:03:07,/tmp/x.pdf,\"only-one\"\r\n"},
        {"unclosed.csv", "12/09/26 14:03:07,/tmp/x.pdf,\"open,\"perms\r\n"},
        {"broken.xml", "<records><record></records>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.content ? dir.WriteFile(c.name, c.content) : dir / c.name;
        const CommandResult result = Verify(path);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
    }
}

// Files that are no password file the user could mean are refused with the reason, never read
// without end, waited on, or parsed until the stack runs out.
TEST_F(VerifyCommandTest, HostilePasswordFilesAreRefusedWithTheReason) {
    const std::string fifo = dir / "fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zeroLink = dir / "zero.csv";
    ASSERT_EQ(::symlink("/dev/zero", zeroLink.c_str()), 0);
    const auto sparse = [&](const std::string& name) {
        const std::string path = dir.WriteFile(name, "<records>");
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(kLargestBatchFile + 1)), 0);
        return path;
    };
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {dir.MakeFolder("Documents"), "it is a folder."},
        {"/dev/zero", "it is not a regular file (a pipe, device or socket)."},
        {zeroLink, "it is not a regular file (a pipe, device or socket)."},
        {fifo, "it is not a regular file (a pipe, device or socket)."},
        {dir.WriteFile("deep.xml", Repeated("<a>", 100000) + Repeated("</a>", 100000)),
         "it nests elements deeper than 64 levels."},
        {sparse("large.xml"), "it is larger than 512 MiB."},
        {sparse("large.csv"), "it is larger than 512 MiB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CommandResult result = RunCommand({SealbatchCommand(), "verify", c.path}, {}, {}, 60);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "sealbatch: Can't read " + c.path + ": " + c.reason + "\n");
    }
}

}  // namespace
