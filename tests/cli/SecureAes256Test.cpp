// `sealbatch secure --aes256`: the copies carry AES-256 security that independent readers
// accept with the recorded passwords only, with the permissions asked for.
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(SecureAes256Test, CopiesOpenInPopplerAndMupdfWithTheirPasswordsOnly) {
    ScopedHome home;
    TempDir dir;
    const std::string passwords = dir / "Passwords.csv";
    const CommandResult secured =
        RunCommand({SealbatchCommand(), "secure", WriteSimplePdf(dir / "in/a.pdf", 2, "alpha"),
                    WriteSimplePdf(dir / "in/b.pdf", 1, "beta"), "-o", dir / "out", "-p", passwords,
                    "--permissions-password", "--allow", "print", "--aes256"});
    ASSERT_EQ(secured.exitCode, 0) << secured.err;
    const auto records = ReadCsvPasswordRecords(passwords);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        SCOPED_TRACE(record.path);
        // R 6, V 5 and the /AESV3 stream filter are the PDF encryption values for AES-256.
        const QpdfFacts facts = ReadWithQpdf(record.path, record.openPassword);
        EXPECT_EQ(facts.R, 6);
        EXPECT_EQ(facts.V, 5);
        EXPECT_EQ(facts.streamCipher, "/AESV3");

        const PopplerFacts user = ReadWithPoppler(record.path, record.openPassword);
        EXPECT_TRUE(user.opened) << user.error;
        EXPECT_TRUE(user.encrypted);
        EXPECT_TRUE(user.print);
        EXPECT_FALSE(user.copy);
        EXPECT_FALSE(user.change);
        EXPECT_FALSE(user.addNotes);
        // Opening without a password fails, and so does the permissions password with one extra
        // character; the recorded permissions password opens the file.
        EXPECT_FALSE(ReadWithPoppler(record.path).opened);
        EXPECT_FALSE(ReadWithPoppler(record.path, record.permissionsPassword + "x", true).opened);
        EXPECT_TRUE(ReadWithPoppler(record.path, record.permissionsPassword, true).opened);

        const MupdfFacts mupdf = ReadWithMupdf(record.path, record.openPassword);
        EXPECT_TRUE(mupdf.opened) << mupdf.error;
        EXPECT_TRUE(mupdf.authenticated);
        EXPECT_EQ(mupdf.R, 6);
        EXPECT_TRUE(mupdf.print);
        EXPECT_FALSE(mupdf.copy);
        EXPECT_FALSE(mupdf.edit);
        EXPECT_FALSE(mupdf.annotate);
        const MupdfFacts withoutPassword = ReadWithMupdf(record.path);
        // MuPDF may open the file without a password, but it must not also be authenticated.
        EXPECT_FALSE(withoutPassword.opened && withoutPassword.authenticated);
    }
    // The text checks show that the content still decrypts. They rely on the records following the
    // input order: a.pdf holds "alpha" and b.pdf holds "beta".
    EXPECT_NE(ReadWithPoppler(records[0].path, records[0].openPassword).text.find("alpha"),
              std::string::npos);
    EXPECT_NE(ReadWithMupdf(records[1].path, records[1].openPassword).text.find("beta"),
              std::string::npos);

    // The stored setting does the same as the option, and verify accepts such copies.
    ASSERT_EQ(
        RunCommand({SealbatchCommand(), "settings", "set", "Policy.Security.UseAes256", "true"})
            .exitCode,
        0);
    // This run has no --aes256 option. Revision 6 here can only come from the setting saved by the
    // previous command.
    const CommandResult again = RunCommand({SealbatchCommand(), "secure", dir / "in/a.pdf", "-o",
                                            dir / "again", "-p", dir / "again.csv"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const auto againRecords = ReadCsvPasswordRecords(dir / "again.csv");
    ASSERT_EQ(againRecords.size(), 1u);
    EXPECT_EQ(ReadWithQpdf(againRecords[0].path, againRecords[0].openPassword).R, 6);
    // verify runs on the first run's password file, so it checks the copies made with --aes256.
    const CommandResult verified = RunCommand({SealbatchCommand(), "verify", passwords});
    EXPECT_EQ(verified.exitCode, 0) << verified.out;
}

// Inputs that a reader opens and AES-128 secures (a newer header version with extensions, repaired
// damage) are secured with AES-256 too, and their copies open with the recorded password.
TEST(SecureAes256Test, EveryInputThatAes128SecuresIsSecuredWithAes256Too) {
    ScopedHome home;
    TempDir dir;
    struct Input {
        const char* name;
        PdfDamage damage;
    };
    const Input inputs[] = {
        {"version-1.8.pdf", PdfDamage::UnknownVersionWithExtensions},
        {"unreadable-version.pdf", PdfDamage::UnreadableHeaderVersion},
        {"direct-catalog.pdf", PdfDamage::DirectCatalog},
        {"direct-catalog-no-size.pdf", PdfDamage::DirectCatalogWithoutSize},
        {"count-too-high.pdf", PdfDamage::PageCountTooHigh},
        {"count-zero.pdf", PdfDamage::PageCountZero},
        {"shared-node.pdf", PdfDamage::SharedPageTreeNode},
        {"inherited-wrong-count.pdf", PdfDamage::InheritedAttributesWrongCount},
    };
    // The damaged cross-reference file plus the eight damaged kinds below give nine inputs.
    std::vector<std::string> paths = {WriteDamagedXrefPdf(dir / "in/damaged-xref.pdf")};
    for (const auto& input : inputs) {
        paths.push_back(WriteDamagedPdf(dir / (std::string("in/") + input.name), input.damage));
    }
    // The same inputs are secured twice, once with AES-128 and once with AES-256. Each run writes
    // its own output folder and CSV file.
    for (const bool aes256 : {false, true}) {
        SCOPED_TRACE(aes256 ? "AES-256" : "AES-128");
        const std::string out = dir / (aes256 ? "out256" : "out128");
        std::vector<std::string> argv = {SealbatchCommand(), "secure"};
        argv.insert(argv.end(), paths.begin(), paths.end());
        argv.insert(argv.end(), {"-o", out, "-p", out + ".csv"});
        if (aes256) {
            argv.push_back("--aes256");
        }
        const CommandResult secured = RunCommand(argv);
        EXPECT_EQ(secured.exitCode, 0) << secured.err;
        const auto records = ReadCsvPasswordRecords(out + ".csv");
        // Every input must get a record in both runs. The error stream is printed on failure
        // because repaired documents report there.
        ASSERT_EQ(records.size(), paths.size()) << secured.err;
        for (const auto& record : records) {
            SCOPED_TRACE(record.path);
            // Revision 4 is the AES-128 revision of the standard security handler, and revision 6
            // is the AES-256 one.
            EXPECT_EQ(ReadWithQpdf(record.path, record.openPassword).R, aes256 ? 6 : 4);
            const PopplerFacts poppler = ReadWithPoppler(record.path, record.openPassword);
            EXPECT_TRUE(poppler.opened) << poppler.error;
            // The first page's text must survive the repair and the encryption, read back by
            // Poppler here and by MuPDF below.
            EXPECT_NE(poppler.text.find(PageText(kDefaultPageText, 0)), std::string::npos);
            EXPECT_FALSE(ReadWithPoppler(record.path).opened);
            const MupdfFacts mupdf = ReadWithMupdf(record.path, record.openPassword);
            EXPECT_TRUE(mupdf.authenticated) << mupdf.error;
            EXPECT_NE(mupdf.text.find(PageText(kDefaultPageText, 0)), std::string::npos);
        }
        // Verification covers each run's password file on its own.
        const CommandResult verified = RunCommand({SealbatchCommand(), "verify", out + ".csv"});
        EXPECT_EQ(verified.exitCode, 0) << verified.out;
    }
}

}  // namespace
