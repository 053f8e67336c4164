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
        EXPECT_FALSE(withoutPassword.opened && withoutPassword.authenticated);
    }
    EXPECT_NE(ReadWithPoppler(records[0].path, records[0].openPassword).text.find("alpha"),
              std::string::npos);
    EXPECT_NE(ReadWithMupdf(records[1].path, records[1].openPassword).text.find("beta"),
              std::string::npos);

    // The stored setting does the same as the option, and verify accepts such copies.
    ASSERT_EQ(
        RunCommand({SealbatchCommand(), "settings", "set", "Policy.Security.UseAes256", "true"})
            .exitCode,
        0);
    const CommandResult again = RunCommand({SealbatchCommand(), "secure", dir / "in/a.pdf", "-o",
                                            dir / "again", "-p", dir / "again.csv"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const auto againRecords = ReadCsvPasswordRecords(dir / "again.csv");
    ASSERT_EQ(againRecords.size(), 1u);
    EXPECT_EQ(ReadWithQpdf(againRecords[0].path, againRecords[0].openPassword).R, 6);
    const CommandResult verified = RunCommand({SealbatchCommand(), "verify", passwords});
    EXPECT_EQ(verified.exitCode, 0) << verified.out;
}

}  // namespace
