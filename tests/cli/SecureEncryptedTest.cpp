// `sealbatch secure --encrypt-to`: the password file encrypted at rest with OpenPGP, through a
// throwaway GnuPG home with a key made for these tests. No password reaches the disk in clear,
// a killed run is recovered, and every reader of password files decrypts.
#include "PdfFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;

// User ID of the key made in SetUp; tests pass it to `--encrypt-to` and to `gpg --export`.
constexpr const char* kRecipient = "records@example.org";

// Each test gets its own ScopedHome and TempDir, while the static `keys` home with its generated
// key pair is shared by every test in the binary until TearDownTestSuite.
class SecureEncryptedTest : public ::testing::Test {
  protected:
    // One key for the whole binary: making one takes a moment. Made in SetUp, so that a failure
    // fails the tests instead of skipping them.
    void SetUp() override {
        // A non-null `keys` means an earlier test already made the key, so later tests reuse that
        // GnuPG home.
        if (keys != nullptr) {
            return;
        }
        // `keys` is assigned before the assertions below, so TearDownTestSuite still deletes the
        // folder when key generation fails.
        keys = new TempDir;
        // gpg warns about a home directory that others can read, so the folder is narrowed to
        // owner-only first.
        ASSERT_EQ(::chmod(keys->Path().c_str(), 0700), 0);
        // With `--batch` and an empty passphrase the secret key is usable without any prompt;
        // "default default never" are the algorithm, usage and expiry arguments of
        // `--quick-gen-key`.
        const CommandResult made = Gpg(*keys, {"--batch", "--passphrase", "", "--quick-gen-key",
                                               kRecipient, "default", "default", "never"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    static void TearDownTestSuite() {
        if (keys == nullptr) {
            return;
        }
        // Stops the gpg-agent started for this home before its folder is removed.
        RunCommand({"/usr/bin/gpgconf", "--kill", "gpg-agent"}, {"GNUPGHOME=" + keys->Path()});
        delete keys;
    }

    // Prepends the gpg binary and `--quiet`, and picks the keyring through GNUPGHOME; `input`
    // feeds commands such as `--import` that read the exported key.
    static CommandResult Gpg(const TempDir& gnupgHome, std::vector<std::string> arguments,
                             const std::string& input = {}) {
        arguments.insert(arguments.begin(), {"/usr/bin/gpg", "--quiet"});
        return RunCommand(arguments, {"GNUPGHOME=" + gnupgHome.Path()}, input, 60);
    }

    // Runs `sealbatch secure` with the shared keyring unless another home is given; extra
    // environment entries, such as the kill hook, come before GNUPGHOME.
    CommandResult Secure(std::vector<std::string> arguments, const TempDir& gnupgHome = *keys,
                         const std::vector<std::string>& environment = {}) {
        arguments.insert(arguments.begin(), {SealbatchCommand(), "secure"});
        std::vector<std::string> withHome = environment;
        withHome.push_back("GNUPGHOME=" + gnupgHome.Path());
        return RunCommand(arguments, withHome, {}, 60);
    }

    // Writes in/d0.pdf, in/d1.pdf and so on; the data-source test relies on these names.
    std::vector<std::string> Inputs(int count) {
        std::vector<std::string> inputs;
        for (int i = 0; i < count; ++i) {
            inputs.push_back(WriteSimplePdf(dir / ("in/d" + std::to_string(i) + ".pdf")));
        }
        return inputs;
    }

    // Owned by the suite: created once in SetUp, deleted in TearDownTestSuite.
    static TempDir* keys;
    ScopedHome home;
    TempDir dir;
};

TempDir* SecureEncryptedTest::keys = nullptr;

// Record times differ between two runs; everything else must not.
std::string WithoutTimes(const std::string& records) {
    // Replaces every "dd/dd/dd dd:dd:dd" timestamp with TIME, so two runs' records compare equal
    // apart from when they were written.
    return std::regex_replace(records, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)"), "TIME");
}

// For each of the four name and suffix pairs, a clear run and an encrypted run with seed 7 must
// give the same records; `.asc` must produce an ASCII-armored message and `.gpg` must not.
TEST_F(SecureEncryptedTest, TheMessageHoldsTheBytesOfAClearRunWithTheSameSeed) {
    const std::vector<std::string> inputs = Inputs(3);
    for (const char* name : {"Passwords.csv", "Passwords.xml"}) {
        for (const char* suffix : {".gpg", ".asc"}) {
            SCOPED_TRACE(std::string(name) + suffix);
            // Emptying the output folder before each run gives both runs the same copy paths, so
            // the records match byte for byte.
            fs::remove_all(dir / "out");
            std::vector<std::string> clearRun = inputs;
            clearRun.insert(clearRun.end(),
                            {"-o", dir / "out", "-p", dir / ("clear/" + std::string(name)),
                             "--seed", "7", "--no-append"});
            ASSERT_EQ(Secure(clearRun).exitCode, 0);
            fs::remove_all(dir / "out");
            const std::string encrypted = dir / ("private/" + std::string(name) + suffix);
            std::vector<std::string> run = inputs;
            run.insert(run.end(), {"-o", dir / "out", "-p", encrypted, "--seed", "7",
                                   "--encrypt-to", kRecipient});
            const CommandResult secured = Secure(run);
            ASSERT_EQ(secured.exitCode, 0) << secured.err;
            EXPECT_EQ(FileMode(encrypted), 0600u);
            const std::string stored = ReadFileBytes(encrypted);
            EXPECT_EQ(stored.starts_with("-----BEGIN PGP MESSAGE-----"),
                      std::string(suffix) == ".asc");
            // Decrypting with the suite's keyring writes the plaintext to stdout for the
            // comparison below.
            const CommandResult decrypted = Gpg(*keys, {"--decrypt", encrypted});
            ASSERT_EQ(decrypted.exitCode, 0) << decrypted.err;
            EXPECT_EQ(WithoutTimes(decrypted.out),
                      WithoutTimes(ReadFileBytes(dir / ("clear/" + std::string(name)))));
            // `verify` must decrypt the file itself, so it gets the keyring through GNUPGHOME.
            const CommandResult verified = RunCommand({SealbatchCommand(), "verify", encrypted},
                                                      {"GNUPGHOME=" + keys->Path()});
            EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
            EXPECT_NE(verified.out.find("Records checked: 3."), std::string::npos) << verified.out;
        }
    }
}

// Killed after its second copy, the run leaves a journal that holds no password in clear, nor
// does any other file; the next run recovers every record with the secret key, and only then.
TEST_F(SecureEncryptedTest, AKilledRunLeavesNoPasswordInClearAndIsRecoveredWithTheSecretKey) {
    const std::vector<std::string> inputs = Inputs(3);
    for (const char* name : {"Passwords.csv.gpg", "Passwords.xml.gpg"}) {
        SCOPED_TRACE(name);
        const std::string passwords = dir / ("private/" + std::string(name));
        std::vector<std::string> clearRun = inputs;
        clearRun.insert(clearRun.end(), {"-o", dir / "clear-out", "-p", dir / "clear/P.csv",
                                         "--seed", "11", "--no-append"});
        ASSERT_EQ(Secure(clearRun).exitCode, 0);
        std::vector<std::string> run = inputs;
        run.insert(run.end(), {"-o", dir / ("out-" + std::string(name)), "-p", passwords, "--seed",
                               "11", "--encrypt-to", kRecipient});
        // The test build's hook kills the run after its second copy is placed; Wait reports that
        // as 128 + SIGKILL.
        const CommandResult killed = Secure(run, *keys, {"SEALBATCH_TEST_KILL_AT=copy-placed:2"});
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
        ASSERT_TRUE(PathExists(passwords + ".journal"));
        // The clear run used the same seed 11, so its passwords are the ones the encrypted run
        // generated; none may appear in any file under private/.
        const std::vector<CsvPasswordRecord> clear = ReadCsvPasswordRecords(dir / "clear/P.csv");
        ASSERT_EQ(clear.size(), 3u);
        for (const auto& file : FilesBelow(dir / "private")) {
            const std::string bytes = ReadFileBytes(dir / ("private/" + file));
            for (const auto& record : clear) {
                EXPECT_EQ(bytes.find(record.openPassword), std::string::npos) << file;
            }
        }

        // A home holding only the exported public key: the journal can be encrypted to it but not
        // read back.
        TempDir publicOnly;
        ASSERT_EQ(::chmod(publicOnly.Path().c_str(), 0700), 0);
        const CommandResult exported = Gpg(*keys, {"--export", kRecipient});
        ASSERT_EQ(Gpg(publicOnly, {"--import"}, exported.out).exitCode, 0);
        const std::string journal = ReadFileBytes(passwords + ".journal");
        // The same arguments without `--resume` must be refused with exit 2, and the journal must
        // stay byte for byte as it was.
        const CommandResult refused = Secure(run, publicOnly);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.err.find("no secret key here can decrypt it"), std::string::npos)
            << refused.err;
        EXPECT_EQ(ReadFileBytes(passwords + ".journal"), journal);

        // With the secret key, the two records written before the kill are recovered and the
        // journal is removed.
        run.push_back("--resume");
        const CommandResult resumed = Secure(run);
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_NE(resumed.err.find("Recovered 2 records"), std::string::npos) << resumed.err;
        EXPECT_FALSE(PathExists(passwords + ".journal"));
        const CommandResult verified =
            RunCommand({SealbatchCommand(), "verify", passwords}, {"GNUPGHOME=" + keys->Path()});
        EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
        EXPECT_NE(verified.out.find("Records checked: 3. Copies that hold: 3. Problems: 0."),
                  std::string::npos)
            << verified.out;
    }
}

// Without the secret key an encrypted file cannot take more records, and a recipient the keyring
// cannot encrypt to is no use: the run is refused before anything is written, saying why.
TEST_F(SecureEncryptedTest, RunsThatCannotEncryptOrAppendAreRefusedBeforeAnythingIsWritten) {
    const std::vector<std::string> inputs = Inputs(2);
    const std::string passwords = dir / "private/Passwords.csv.gpg";
    std::vector<std::string> first = inputs;
    first.insert(first.end(), {"-o", dir / "first", "-p", passwords, "--encrypt-to", kRecipient});
    // The first run creates the encrypted file; every refused case below must leave these bytes
    // untouched.
    ASSERT_EQ(Secure(first).exitCode, 0);
    const std::string stored = ReadFileBytes(passwords);

    TempDir publicOnly;
    ASSERT_EQ(::chmod(publicOnly.Path().c_str(), 0700), 0);
    ASSERT_EQ(Gpg(publicOnly, {"--import"}, Gpg(*keys, {"--export", kRecipient}).out).exitCode, 0);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const TempDir* home;
        const char* said;
    };
    // Each case pairs an option set with the keyring it runs under and a piece of the expected
    // error.
    const Case cases[] = {
        {"appending without the secret key",
         {"-p", passwords, "--encrypt-to", kRecipient},
         &publicOnly,
         "no secret key here can decrypt it"},
        {"an unknown recipient",
         {"-p", passwords, "--encrypt-to", "nobody@example.org"},
         keys,
         "Can't encrypt to the recipient \"nobody@example.org\": the keyring holds no public key"},
        {"recipients for a clear name",
         {"-p", dir / "private/Passwords.csv", "--encrypt-to", kRecipient},
         keys,
         "its name does not end in .gpg"},
        {"an encrypted name without recipients", {"-p", passwords}, keys, "no recipient is named"},
    };
    for (const auto& [what, options, gnupgHome, said] : cases) {
        SCOPED_TRACE(what);
        std::vector<std::string> run = inputs;
        run.insert(run.end(), {"-o", dir / "second"});
        run.insert(run.end(), options.begin(), options.end());
        const CommandResult refused = Secure(run, *gnupgHome);
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        EXPECT_NE(refused.err.find(said), std::string::npos) << refused.err;
        // A plan is refused alike, except where only reading the file tells (the secret key).
        if (gnupgHome == keys) {
            run.push_back("--dry-run");
            const CommandResult planned = Secure(run, *gnupgHome);
            EXPECT_EQ(planned.exitCode, 2) << planned.out;
            EXPECT_NE(planned.err.find(said), std::string::npos) << planned.err;
        }
        // Nothing may be written: no output folder, an unchanged password file, and no extra file
        // beside it.
        EXPECT_FALSE(PathExists(dir / "second"));
        EXPECT_EQ(ReadFileBytes(passwords), stored);
        EXPECT_EQ(FilesBelow(dir / "private"), std::vector<std::string>{"Passwords.csv.gpg"});
    }
}

TEST_F(SecureEncryptedTest, SuppliedPasswordsAreReadFromAnEncryptedDataSource) {
    const std::vector<std::string> inputs = Inputs(2);
    const std::string source = dir / "source.csv.gpg";
    // `--trust-model always` lets gpg encrypt to the freshly made key without a trust check; the
    // rows name d0.pdf and d1.pdf, the files Inputs writes.
    const CommandResult encrypted =
        Gpg(*keys, {"--trust-model", "always", "--encrypt", "-r", kRecipient, "-o", source},
            "file,open_password\nd0.pdf,Rosemary-Thyme-1\nd1.pdf,Basil-Oregano-2\n");
    ASSERT_EQ(encrypted.exitCode, 0) << encrypted.err;
    std::vector<std::string> run = inputs;
    run.insert(run.end(),
               {"-o", dir / "out", "-p", dir / "private/P.csv", "--passwords-from", source});
    const CommandResult secured = Secure(run);
    ASSERT_EQ(secured.exitCode, 0) << secured.err;
    const auto records = ReadCsvPasswordRecords(dir / "private/P.csv");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].openPassword, "Rosemary-Thyme-1");
    EXPECT_EQ(records[1].openPassword, "Basil-Oregano-2");
    // A clear password file needs no keyring to verify.
    EXPECT_EQ(RunCommand({SealbatchCommand(), "verify", dir / "private/P.csv"}).exitCode, 0);
}

// A clear password file where the copies (or, for a folder run, the inputs) are handed out gets
// a warning as the run starts; an encrypted one, or one elsewhere, does not.
TEST_F(SecureEncryptedTest, AClearPasswordFileInsideTheOutputOrInputFolderIsWarnedAbout) {
    // Only the file in/d0.pdf is needed, because each run below is given the whole in folder.
    Inputs(1);
    struct Case {
        std::string passwordFile;
        std::vector<std::string> extra;
        const char* warning;  // nullptr: none
    };
    // A subfolder of the output folder counts as inside it; an encrypted file there and a clear
    // file elsewhere get no warning.
    const Case cases[] = {
        {dir / "out/P.csv", {}, "is in clear text inside the output folder"},
        {dir / "out/sub/P.xml", {}, "is in clear text inside the output folder"},
        {dir / "in/P.csv", {}, "is in clear text inside the input folder"},
        {dir / "out/P.csv.gpg", {"--encrypt-to", kRecipient}, nullptr},
        {dir / "private/P.csv", {}, nullptr},
    };
    for (const auto& [passwordFile, extra, warning] : cases) {
        SCOPED_TRACE(passwordFile);
        // Emptying the output folder keeps earlier cases' copies and password files from affecting
        // this run.
        fs::remove_all(dir / "out");
        std::vector<std::string> run = {dir / "in", "-o", dir / "out", "-p", passwordFile};
        run.insert(run.end(), extra.begin(), extra.end());
        const CommandResult secured = Secure(run);
        EXPECT_EQ(secured.exitCode, 0) << secured.err;
        // Matching the generic prefix makes the cases with no expected warning fail on any warning
        // at all.
        const bool warned = secured.err.find("Warning: the password file") != std::string::npos;
        EXPECT_EQ(warned, warning != nullptr) << secured.err;
        if (warning != nullptr) {
            EXPECT_NE(secured.err.find(warning), std::string::npos) << secured.err;
        }
        // Removing the password file lets the next case start without records to append to.
        fs::remove(passwordFile);
    }
}

}  // namespace
