// `sealbatch verify` on batches made by `sealbatch secure`, after the copies or the records were
// tampered with.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

class VerifyCommandTest : public ::testing::Test {
  protected:
    // Secures documents named doc0.pdf ... with both passwords into out/, records in
    // `passwords`; `names` replaces some of the names by index. `extra` options follow.
    void SecureBatch(int count, const std::string& passwords,
                     const std::map<int, std::string>& names = {},
                     const std::vector<std::string>& extra = {"--seed", "7"}) {
        std::vector<std::string> argv{SealbatchCommand(), "secure"};
        for (int i = 0; i < count; ++i) {
            names_[i] = names.count(i) ? names.at(i) : "doc" + std::to_string(i) + ".pdf";
            argv.push_back(WriteSimplePdf(dir / ("in/" + names_[i])));
        }
        argv.insert(argv.end(), {"-o", dir / "out", "-p", passwords, "--permissions-password",
                                 "--allow", "print"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        const CommandResult secured = RunCommand(argv);
        ASSERT_EQ(secured.exitCode, 0) << secured.err;
    }
    CommandResult Verify(const std::string& passwords) {
        return RunCommand({SealbatchCommand(), "verify", passwords});
    }
    std::string Copy(int i) const { return dir / ("out/" + names_.at(i)); }
    // The command run from `folder`, as a user in that folder runs it.
    static CommandResult RunIn(const std::string& folder, std::vector<std::string> argv,
                               const std::vector<std::string>& environment = {}) {
        argv.insert(argv.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder});
        return RunCommand(argv, environment);
    }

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

// Records name their copies by absolute paths in the real output folder, however the folders
// were typed, so that verify finds them from any folder: in the CSV file, the XML file, and the
// journal of a run that died before it wrote its XML file.
TEST_F(VerifyCommandTest, RecordsHoldWhereverTheRunWasStartedAndVerifyRuns) {
    const std::string work = dir.MakeFolder("work");
    dir.MakeFolder("work/real");
    ASSERT_EQ(::symlink("real", (dir / "work/lnk").c_str()), 0);
    const std::string real = std::filesystem::canonical(dir.Path());
    const std::string inputs[] = {WriteSimplePdf(dir / "in/doc0.pdf"),
                                  WriteSimplePdf(dir / "in/doc1.pdf")};
    struct Case {
        const char* outputFolder;  // as typed in work/
        const char* passwordFile;  // as typed in work/
        const char* copiesIn;      // where the copies really are, in the test folder
        const char* killAt;        // the run dies there, when given
    };
    const Case cases[] = {
        {"./secured/../secured", "secured/pw.csv", "work/secured", nullptr},
        // The link is resolved before "..": lnk/.. is work/, not the folder lnk stands in.
        {"lnk/../lnk/out", "lnk/pw.xml", "work/real/out", nullptr},
        {"lnk/new/../made", "pw.csv", "work/real/made", nullptr},
        {"lnk/died", "died.xml", "work/real/died", "SEALBATCH_TEST_KILL_AT=copy-placed:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputFolder);
        const CommandResult secured =
            RunIn(work,
                  {SealbatchCommand(), "secure", inputs[0], inputs[1], "-o", c.outputFolder, "-p",
                   c.passwordFile, "--permissions-password"},
                  c.killAt ? std::vector<std::string>{c.killAt} : std::vector<std::string>{});
        ASSERT_EQ(secured.exitCode, c.killAt ? 128 + SIGKILL : 0) << secured.err;
        const std::string passwords = work + "/" + c.passwordFile;
        if (!c.killAt) {
            std::vector<StoredPasswordRecord> records;
            std::string error;
            ASSERT_TRUE(ReadPasswordRecords(passwords, records, error)) << error;
            ASSERT_EQ(records.size(), 2u);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(records[static_cast<std::size_t>(i)].path,
                          real + "/" + c.copiesIn + "/doc" + std::to_string(i) + ".pdf");
            }
        }
        const CommandResult verified =
            RunIn(dir.MakeFolder("elsewhere"), {SealbatchCommand(), "verify", passwords});
        EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
        EXPECT_TRUE(
            verified.out.ends_with("Records checked: 2. Copies that hold: 2. Problems: 0.\n"))
            << verified.out;
        EXPECT_EQ(verified.out.find("relative"), std::string::npos) << verified.out;
    }
}

// A copy overwritten by later runs leaves older records for it; those are superseded, named with
// the record that replaced them, and are no problem, though their passwords no longer open it.
TEST_F(VerifyCommandTest, RecordsOfOverwrittenCopiesAreSuperseded) {
    struct Case {
        const char* file;
        const char* unit;  // how a record is named
    };
    const Case cases[] = {{"out/Passwords.csv", "line"}, {"out/Passwords.xml", "record"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string passwords = dir / c.file;
        SecureBatch(2, passwords, {}, {"--seed", "7"});
        SecureBatch(2, passwords, {}, {"--seed", "8", "--overwrite"});
        SecureBatch(2, passwords, {}, {"--seed", "9", "--overwrite"});
        const auto where = [&c](int n) { return std::string(c.unit) + " " + std::to_string(n); };
        const auto superseded = [&](int copy, int record, int by) {
            return Copy(copy) + ": superseded by " + where(by) + ", which names the same copy (" +
                   where(record) + ")\n";
        };
        const CommandResult result = Verify(passwords);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, superseded(0, 1, 3) + superseded(1, 2, 4) + superseded(0, 3, 5) +
                                  superseded(1, 4, 6) +
                                  "Records checked: 6. Copies that hold: 2. Superseded: 4. "
                                  "Problems: 0.\n");
        std::filesystem::remove_all(dir / "out");
    }
}

// A password file from before records were absolute names its copies as the folder was typed;
// verify, run from elsewhere, resolves them against the password file's folder (or finds the
// copy beside the file) and says how many records were relative.
TEST_F(VerifyCommandTest, OlderRelativeRecordsResolveAgainstThePasswordFilesFolder) {
    SecureBatch(3, dir / "out/Passwords.csv");
    std::vector<StoredPasswordRecord> records;
    std::string error;
    ASSERT_TRUE(ReadPasswordRecords(dir / "out/Passwords.csv", records, error)) << error;
    ASSERT_EQ(records.size(), 3u);
    const std::string real = std::filesystem::canonical(dir.Path());
    struct Case {
        const char* file;     // the old password file, in the test folder
        const char* folder;   // the output folder as the old run recorded it
        const char* missing;  // where a record for a missing copy is looked for
    };
    const Case cases[] = {
        {"old.csv", "out", "out/gone.pdf"},
        {"out/old.csv", "out", "out/out/gone.pdf"},  // the copies are beside the file
        {"out/dots.csv", "./../out", "out/gone.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string content;
        for (const auto& record : records) {
            const std::string name = record.path.substr(record.path.find_last_of('/') + 1);
            content += "12/13/26 09:00:00," + std::string(c.folder) + "/" + name + ",\"" +
                       record.openPassword + "\",\"" + record.permissionsPassword + "\"\r\n";
        }
        content += "12/13/26 09:00:01," + std::string(c.folder) + "/gone.pdf,\"a\",\"b\"\r\n";
        const std::string passwords = dir.WriteFile(c.file, content);
        const CommandResult result = RunIn("/", {SealbatchCommand(), "verify", passwords});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.out, real + "/" + c.missing + ": the copy is missing (line 4)\n" +
                                  "Records with a relative path: 4; resolved against the "
                                  "password file's folder " +
                                  std::filesystem::canonical(passwords).parent_path().string() +
                                  ".\nRecords checked: 4. Copies that hold: 3. Problems: 1.\n");
    }
}

// Copies are checked on several threads; what verify prints and its exit status do not depend on
// how many, on a file that holds good, missing, edited and superseded records.
TEST_F(VerifyCommandTest, ParallelChecksPrintWhatOneThreadPrints) {
    const std::string passwords = dir / "out/Passwords.csv";
    SecureBatch(8, passwords);
    std::filesystem::remove(Copy(1));
    std::filesystem::remove(Copy(6));
    std::vector<StoredPasswordRecord> records;
    std::string error;
    ASSERT_TRUE(ReadPasswordRecords(passwords, records, error)) << error;
    std::string content = ReadFileBytes(passwords);
    const std::string original = "\"" + records[3].openPassword + "\"";
    content.replace(content.find(original), original.size(), "\"edited-password\"");
    // An older record for copy 4 that does not open it, superseded by the one the run wrote.
    content.insert(0, "12/13/26 08:00:00,\"" + Copy(4) + "\",\"old\",\"older\"\r\n");
    std::ofstream(passwords, std::ios::binary) << content;

    const CommandResult one = RunCommand({SealbatchCommand(), "verify", "--jobs", "1", passwords});
    EXPECT_EQ(one.exitCode, 1) << one.err;
    EXPECT_EQ(one.out, Copy(4) + ": superseded by line 6, which names the same copy (line 1)\n" +
                           Copy(1) + ": the copy is missing (line 3)\n" + Copy(3) +
                           ": the open password on record does not open the copy (line 5)\n" +
                           Copy(6) + ": the copy is missing (line 8)\n" +
                           "Records checked: 9. Copies that hold: 5. Superseded: 1. Problems: "
                           "3.\n");
    const std::vector<std::string> jobOptions[] = {{"--jobs", "2"}, {"--jobs", "7"}, {}};
    for (const auto& jobs : jobOptions) {
        SCOPED_TRACE(jobs.empty() ? "default" : jobs[1]);
        std::vector<std::string> argv{SealbatchCommand(), "verify"};
        argv.insert(argv.end(), jobs.begin(), jobs.end());
        argv.push_back(passwords);
        const CommandResult many = RunCommand(argv);
        EXPECT_EQ(many.exitCode, one.exitCode);
        EXPECT_EQ(many.out, one.out);
    }
}

}  // namespace
