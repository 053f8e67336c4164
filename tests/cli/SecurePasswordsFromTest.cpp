// `sealbatch secure --passwords-from FILE`: passwords taken from a CSV data source instead of the
// generator, recorded as usual, and never an empty one.
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

class SecurePasswordsFromTest : public ::testing::Test {
  protected:
    // Killed after a minute: a source that is a pipe must not make the command wait.
    CommandResult Secure(const std::string& source, std::vector<std::string> inputs,
                         const std::vector<std::string>& options = {}) {
        // The inputs come right after "secure" and the fixed options after them, so a test's extra
        // options are always the last arguments. That lets a later flag such as --aes256 or
        // --permissions-password sit beside the shared ones.
        std::vector<std::string> argv{SealbatchCommand(), "secure"};
        argv.insert(argv.end(), inputs.begin(), inputs.end());
        // Passing --allow print makes the run take a permissions password, so the source's
        // permissions_password column is used. Every source this helper gets must therefore have
        // that column.
        argv.insert(argv.end(), {"-o", dir / "out", "-p", dir / "records/Passwords.csv", "--allow",
                                 "print", "--passwords-from", source});
        argv.insert(argv.end(), options.begin(), options.end());
        return RunCommand(argv, {}, {}, 60);
    }

    // The fixture's home and dir are built fresh for each test. Every input, source, copy and
    // password file lives below dir, so one test's records never reach another.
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
    // Exit code 1 means the run went on and secured what it could; the tests below that refuse the
    // whole run expect 2 instead.
    const CommandResult result = Secure(source, {a, b, c, d});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.out.find("Passwords from: " + source + "\n"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(b + ": The data source gives an empty open password"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(d + ": The password data source " + source + " has no passwords.\n"),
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
    // Records follow input order, so with b failed the two records are a's and then c's, even
    // though c sits in a subfolder.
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
        // Each copy must open with its open password, refuse to open with none, and open with its
        // permissions password through the third argument. Together these show both passwords from
        // the source reached the security handler.
        const PopplerFacts opened = ReadWithPoppler(expected[i].copy, expected[i].open);
        EXPECT_TRUE(opened.opened) << opened.error;
        EXPECT_NE(opened.text.find(expected[i].text), std::string::npos);
        EXPECT_FALSE(ReadWithPoppler(expected[i].copy).opened);
        EXPECT_TRUE(ReadWithPoppler(expected[i].copy, expected[i].permissions, true).opened);
    }
    // verify must accept the password file, showing the records written from the source agree with
    // the copies.
    const CommandResult verified =
        RunCommand({SealbatchCommand(), "verify", dir / "records/Passwords.csv"});
    EXPECT_EQ(verified.exitCode, 0) << verified.out;
}

// Without --passwords-from, a run whose settings take passwords from a data source reads the one
// the settings name (the desktop window's sheet chooses it), and refuses to start when they name
// none.
TEST_F(SecurePasswordsFromTest, TheSettingsDataSourceServesWithoutTheOption) {
    const std::string a = WriteSimplePdf(dir / "in/a.pdf");
    // The header has no permissions_password column. That is accepted here because the run passes
    // no --allow and so takes only an open password.
    const std::string source = dir.WriteFile("source.csv", "file,open_password\na.pdf,open-a\n");
    // A fatal assertion inside the lambda returns only from the lambda, so a failed settings write
    // does not stop the test by itself. The runs after it would then fail instead.
    const auto set = [](const char* key, const std::string& value) {
        const CommandResult result =
            RunCommand({SealbatchCommand(), "settings", "set", key, value});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    };
    set("Policy.Security.UseDataSourceForOpenPassword", "true");
    const std::vector<std::string> run = {
        SealbatchCommand(), "secure", a, "-o", dir / "out", "-p", dir / "records/Passwords.csv"};
    // With only UseDataSourceForOpenPassword set, the run must refuse with exit 2 and write no
    // password file.
    const CommandResult refused = RunCommand(run);
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("nor the setting Policy.Security.DataSourceFile"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(PathExists(dir / "records/Passwords.csv"));

    set("Policy.Security.DataSourceFile", source);
    // The same argv now succeeds, because the setting names the source; no --passwords-from
    // appears anywhere.
    const CommandResult result = RunCommand(run);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Passwords from: " + source + "\n"), std::string::npos) << result.out;
    std::vector<StoredPasswordRecord> records;
    std::string error;
    ASSERT_TRUE(ReadPasswordRecords(dir / "records/Passwords.csv", records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].openPassword, "open-a");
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
        {"windows-1252.csv",
         "file,open_password,permissions_password\na.pdf,Gr\xFC\xDF"
         "e,p\n",
         ", line 2 is not UTF-8 text; save the file as UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When content is null, only the path is formed and nothing is written, so the source does
        // not exist.
        const std::string source = c.content ? dir.WriteFile(c.name, c.content) : dir / c.name;
        const CommandResult result = Secure(source, {a});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
        // Every message must name the source path as well as the reason.
        EXPECT_NE(result.err.find(source), std::string::npos) << result.err;
        // A refused run creates neither the output folder nor the password file, so the check is
        // made before any document is touched.
        EXPECT_FALSE(PathExists(dir / "out"));
        EXPECT_FALSE(PathExists(dir / "records/Passwords.csv"));
    }
}

// A password the security handler would cut short, or that cannot be typed, fails its document
// with the line and column that hold it; the other documents are secured as usual.
TEST_F(SecurePasswordsFromTest, APasswordWithAControlCharacterFailsItsDocumentOnly) {
    const std::string a = WriteSimplePdf(dir / "in/a.pdf");
    const std::string b = WriteSimplePdf(dir / "in/b.pdf");
    struct Case {
        const char* name;
        std::string rowOfA;
        std::vector<std::string> options;
        std::string reason;
    };
    const Case cases[] = {
        {"NUL, AES-128",
         std::string("a.pdf,ab\0cdefghij,perm-a\n", 25),
         {},
         a + ": The open password holds the control character 0x00"},
        {"NUL, AES-256",
         std::string("a.pdf,ab\0cdefghij,perm-a\n", 25),
         {"--aes256"},
         a + ": The open password holds the control character 0x00"},
        {"escape in the permissions password",
         "a.pdf,open-a,\"p\x1b\"\n",
         {"--aes256"},
         a + ": The permissions password holds the control character 0x1B"},
        {"line feed in a quoted password",
         "a.pdf,\"ab\ncd\",perm-a\n",
         {},
         "holds the control character 0x0A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.WriteFile(
            "source.csv", "file,open_password,permissions_password\n" + c.rowOfA + "b.pdf,o,p\n");
        const CommandResult result = Secure(source, {a, b}, c.options);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        // The location names the line and opens a quoted column name; which column it is is left
        // to each case's reason.
        EXPECT_NE(result.err.find("(" + source + ", line 2, column \""), std::string::npos)
            << result.err;
        EXPECT_FALSE(PathExists(dir / "out/a.pdf"));
        const auto records = ReadCsvPasswordRecords(dir / "records/Passwords.csv");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].path, dir / "out/b.pdf");
        EXPECT_EQ(
            RunCommand({SealbatchCommand(), "verify", dir / "records/Passwords.csv"}).exitCode, 0);
        // Removing the output and records makes each case start empty, so its single record can
        // only come from this case.
        std::filesystem::remove_all(dir / "out");
        std::filesystem::remove_all(dir / "records");
    }
}

// Sources that are no regular file, or too large to be one the user meant, stop the run before
// anything is written; a pipe without a writer does not make it wait.
TEST_F(SecurePasswordsFromTest, HostileSourcesStopTheRunBeforeAnythingIsWritten) {
    const std::string a = WriteSimplePdf(dir / "in/a.pdf");
    const std::string fifo = dir / "fifo.csv";
    // Nobody opens the FIFO for writing, so reading it would block. The run must refuse it as not
    // a regular file rather than wait for the one-minute limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zeroLink = dir / "zero.csv";
    // The link to /dev/zero must be refused like the device itself, which shows the check applies
    // to what the link points at.
    ASSERT_EQ(::symlink("/dev/zero", zeroLink.c_str()), 0);
    const std::string large = dir.WriteFile("large.csv", "file,open_password\n");
    // truncate grows the file with zero bytes to one byte past kLargestBatchFile, so no data is
    // written. That is the smallest size over that value.
    ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(kLargestBatchFile + 1)), 0);
    struct Case {
        std::string source;
        std::string reason;
    };
    const Case cases[] = {
        {"/dev/zero", ": it is not a regular file"},
        {zeroLink, ": it is not a regular file"},
        {fifo, ": it is not a regular file"},
        {dir.MakeFolder("folder.csv"), ": it is a folder."},
        {large, ": it is larger than 512 MiB."},
        {dir.WriteFile("long-line.csv", "file,open_password,permissions_password\na.pdf,o," +
                                            std::string(64 * 1024, 'p') + "\n"),
         ", line 2 is longer than 64 KiB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const CommandResult result = Secure(c.source, {a});
        EXPECT_EQ(result.exitCode, 2) << result.err;
        // The reason must follow the source path directly in the message.
        EXPECT_NE(result.err.find(c.source + c.reason), std::string::npos) << result.err;
        EXPECT_FALSE(PathExists(dir / "out"));
        // Not even the records folder may be created.
        EXPECT_FALSE(PathExists(dir / "records"));
    }
}

// Passwords beyond ASCII open the copies in independent readers as a person types them. AES-128
// takes them in PDFDocEncoding: mupdf converts the typed UTF-8 itself; poppler's programs pass
// the bytes on as given (its desktop front ends convert to Latin-1 first), so they get the
// PDFDocEncoding bytes, and the UTF-8 bytes must not open the copy. AES-256 takes UTF-8 as it is.
TEST_F(SecurePasswordsFromTest, PasswordsBeyondAsciiOpenTheCopiesAsTyped) {
    const std::string a = WriteSimplePdf(dir / "in/a.pdf", 1, "alpha");
    struct Case {
        const char* name;
        std::string open;  // as typed: UTF-8
        std::string permissions;
        std::vector<std::string> options;
        int revision;
        // openBytes is what the security handler takes. It equals open in the AES-256 case and
        // differs from it in the AES-128 case.
        std::string openBytes;  // what the security handler takes
        std::string permissionsBytes;
    };
    const Case cases[] = {
        {"AES-128, Latin-1 and beyond",
         "Gr\xC3\xBC\xC3\x9F"
         "e2026",
         "\xE2\x82\xAC"
         "uro-\xC5\x92uvre",
         {},
         4,
         "Gr\xFC\xDF"
         "e2026",
         "\xA0uro-\x96uvre"},
        {"AES-256, Cyrillic and Greek",
         "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C-1",
         "\xCE\xA9mega-2",
         {"--aes256"},
         6,
         "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C-1",
         "\xCE\xA9mega-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The source begins with three extra bytes before its header. The header must still be
        // found with its first column named file, or no row would match a.pdf.
        const std::string source = dir.WriteFile("source.csv",
                                                 "\xEF\xBB\xBF"
                                                 "file,open_password,permissions_password\n"
                                                 "a.pdf," +
                                                     c.open + "," + c.permissions + "\n");
        // --permissions-password makes the run take the permissions column as well as the open
        // one.
        std::vector<std::string> options = {"--permissions-password"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const CommandResult result = Secure(source, {a}, options);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto records = ReadCsvPasswordRecords(dir / "records/Passwords.csv");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].openPassword, c.open);
        EXPECT_EQ(records[0].permissionsPassword, c.permissions);
        const std::string copy = dir / "out/a.pdf";
        // qpdf, given the handler's bytes, reports the revision: 4 for the AES-128 case and 6 for
        // AES-256.
        EXPECT_EQ(ReadWithQpdf(copy, c.openBytes).R, c.revision);

        const MupdfFacts mupdf = ReadWithMupdf(copy, c.open);
        EXPECT_TRUE(mupdf.authenticated) << mupdf.error;
        EXPECT_NE(mupdf.text.find("alpha"), std::string::npos);
        EXPECT_TRUE(ReadWithMupdf(copy, c.permissions).authenticated);
        // A password with one extra leading character must fail. Otherwise mupdf accepting c.open
        // could mean it accepts anything.
        EXPECT_FALSE(ReadWithMupdf(copy, "x" + c.open).authenticated);

        const PopplerFacts poppler = ReadWithPoppler(copy, c.openBytes);
        EXPECT_TRUE(poppler.opened) << poppler.error;
        EXPECT_NE(poppler.text.find("alpha"), std::string::npos);
        // Opening with the open password must leave copying restricted; only the permissions
        // password lifts the restrictions.
        EXPECT_FALSE(poppler.copy) << "the open password must not lift the restrictions";
        EXPECT_TRUE(ReadWithPoppler(copy, c.permissionsBytes, true).opened);
        // Only where the handler's bytes differ from the typed UTF-8 (the AES-128 case) is poppler
        // also given the raw UTF-8, which must open nothing.
        if (c.openBytes != c.open) {
            EXPECT_FALSE(ReadWithPoppler(copy, c.open).opened);
            EXPECT_FALSE(ReadWithPoppler(copy, c.permissions, true).opened);
        }
        const CommandResult verified =
            RunCommand({SealbatchCommand(), "verify", dir / "records/Passwords.csv"});
        EXPECT_EQ(verified.exitCode, 0) << verified.out;
        std::filesystem::remove_all(dir / "out");
        std::filesystem::remove_all(dir / "records");
    }
}

// A password that AES-128 cannot hold fails its document, with the advice to use AES-256; the
// other documents are secured as usual.
TEST_F(SecurePasswordsFromTest, APasswordAes128CannotHoldFailsItsDocumentWithAdvice) {
    const std::string a = WriteSimplePdf(dir / "in/a.pdf");
    const std::string b = WriteSimplePdf(dir / "in/b.pdf");
    // a's open password holds a character AES-128 cannot hold; b's holds only ones it can, so b
    // alone is secured.
    const std::string source = dir.WriteFile("source.csv",
                                             "file,open_password,permissions_password\n"
                                             "a.pdf,\xCE\xA9mega-1,p\nb.pdf,Gr\xC3\xBC\xC3\x9F"
                                             "e,p\n");
    const CommandResult result = Secure(source, {a, b});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(
        result.err.find(
            a + ": The open password holds \"\xCE\xA9\", which AES-128 security cannot hold (" +
            source +
            ", line 2, column \"open_password\"); AES-256 security "
            "takes it: use --aes256"),
        std::string::npos)
        << result.err;
    EXPECT_FALSE(PathExists(dir / "out/a.pdf"));
    const auto records = ReadCsvPasswordRecords(dir / "records/Passwords.csv");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path, dir / "out/b.pdf");
}

// A filled column the run does not take is noted once with how to take it, and the copies are
// secured as the settings say: without that password.
TEST_F(SecurePasswordsFromTest, AFilledColumnTheRunDoesNotTakeIsNoted) {
    const std::string a = WriteSimplePdf(dir / "in/a.pdf");
    const std::string b = WriteSimplePdf(dir / "in/b.pdf");
    const std::string source = dir.WriteFile("source.csv",
                                             "file,open_password,permissions_password\n"
                                             "a.pdf,open-a,perm-a\nb.pdf,open-b,perm-b\n");
    // Default settings: an open password only (--allow would ask for a permissions password).
    const CommandResult result =
        RunCommand({SealbatchCommand(), "secure", a, b, "-o", dir / "out", "-p",
                    dir / "records/Passwords.csv", "--passwords-from", source});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string note = "note: The password data source " + source +
                             " fills the column \"permissions_password\" (lines 2 and 3), but "
                             "this run takes no permissions password, so the column is not used; "
                             "to use it, give --permissions-password";
    const auto at = result.err.find(note);
    EXPECT_NE(at, std::string::npos) << result.err;
    // Searching again past the first match must find nothing, so the note is printed exactly once.
    EXPECT_EQ(result.err.find(note, at + 1), std::string::npos) << result.err;
    const auto records = ReadCsvPasswordRecords(dir / "records/Passwords.csv");
    ASSERT_EQ(records.size(), 2u);
    // The record keeps an empty permissions password.
    EXPECT_EQ(records[0].permissionsPassword, "");
    // perm-a must not open the copy this way, which confirms the unused column never reached the
    // security handler.
    EXPECT_FALSE(ReadWithPoppler(dir / "out/a.pdf", "perm-a", true).opened);
}

}  // namespace
