// The sealbatch commands run in-process on string streams, with HOME in a temporary folder:
// runs refused before anything is written, messages that name what went wrong, saved settings
// that a run keeps.
#include "PdfFixtures.h"
#include "Sealbatch.h"
#include "TestSupport.h"
#include "settings/SettingsFields.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace {

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command in this process with string streams for stdout and stderr, so a test sees
// exactly what each stream received. The arguments start with the command, not with a program
// name.
Ran Sealbatch(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunSealbatch(arguments, out, err);
    return {status, out.str(), err.str()};
}

// first is taken by value and returned with second appended, so the caller's lists stay as they
// are.
std::vector<std::string> Concat(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Runs the test in `folder` and goes back to where it was.
class ScopedWorkingFolder {
  public:
    // The working folder is process-wide, so relative paths given to RunSealbatch inside the scope
    // resolve against `folder`. current_path throws if the folder can't be entered, and then
    // nothing has changed.
    explicit ScopedWorkingFolder(const std::string& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(previous_); }
    // Copying is deleted so the earlier folder is restored exactly once.
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

// Each TEST_F gets a fresh fixture, so each test has its own home and temporary folder. home is
// declared before dir, so dir is destroyed first.
class CommandLineTest : public ::testing::Test {
  protected:
    // The output folder that refused runs must never create.
    std::string Output() const { return dir / "out"; }
    // The password file that refused runs must never create.
    std::string Passwords() const { return dir / "records/Passwords.csv"; }

    ScopedHome home;
    TempDir dir;
};

TEST_F(CommandLineTest, RunsThatCannotWorkAreRefusedBeforeAnythingIsWritten) {
    // The one valid input, used by most cases.
    const std::string document = WriteSimplePdf(dir / "in/a.pdf");
    // A plain file where a folder is expected, both as an output folder and as the folder of a
    // password file.
    const std::string file = dir.WriteFile("plain.txt", "text");
    dir.MakeFolder("empty");
    // A FIFO exists under a .csv name but is no regular file, for the case of a refused password
    // file.
    ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    // Valid output and password locations, so a case refuses only for the option it adds.
    const std::vector<std::string> locations = {"-o", Output(), "-p", Passwords()};
    // Each err is only a prefix of stderr, so a case may leave out the advice that follows. The
    // array is built before any case runs, so semicolons.csv and records/broken.xml, written
    // inside it, exist for every case.
    struct Case {
        std::vector<std::string> arguments;
        std::string err;  // how stderr starts
    } cases[] = {
        {{"secure", dir / "in/missing.pdf"},
         "sealbatch: the input " +
             dir / "in/missing.pdf does not exist: No such file or directory."},
        {{"secure", dir / "Contrcts"}, "sealbatch: the input " + dir / "Contrcts does not exist"},
        {{"secure", document, "-o", file + "/out", "-p", Passwords()},
         "sealbatch: the output folder " + file +
             "/out can't take the secured copies: Not a directory.\n  Change it with -o/--output "
             "for one run, or with 'sealbatch settings set OutputFolder VALUE'."},
        {{"secure", document, "-o", file, "-p", Passwords()},
         "sealbatch: the output folder " + file +
             " can't take the secured copies: Not a directory."},
        {{"secure", document, "-o", Output(), "-p", dir / "in"},
         "sealbatch: Can't use " + dir / "in as a password file: it is a folder."},
        {{"secure", document, "-o", Output(), "-p", dir / "pipe.csv"},
         "sealbatch: Can't use " + dir / "pipe.csv as a password file: it is not a regular file."},
        {{"secure", document, "-o", Output(), "-p", file + "/Passwords.csv"},
         "sealbatch: Can't use " + file +
             "/Passwords.csv as a password file: its folder can't be made or written: Not a "
             "directory.\n  Change it with -p/--passwords"},
        {Concat({"secure", document, "--min", "20"}, locations),
         "sealbatch: the minimum password length (20) is greater than the maximum length (14); the "
         "minimum may be 5 to 14.\n  Change it with --min"},
        {Concat({"secure", document, "--method", "0", "--max", "300"}, locations),
         "sealbatch: passwords of this method are at most 255 characters long; the maximum length "
         "is 300 and may be 10 to 255."},
        {Concat({"secure", document, "--method", "9"}, locations),
         "sealbatch: --method: unknown password type '9'"},
        {Concat({"secure", document, "--min", "4"}, locations),
         "sealbatch: Password length is too short. Increase password length and try again."},
        {Concat({"secure", document, "--no-open-password"}, locations),
         "sealbatch: No security settings are selected."},
        {Concat({"secure", document, "--allow", "print,fly"}, locations),
         "sealbatch: unknown permission 'fly' in --allow; use print, edit, notes, forms, "
         "templates, assembly, copy, or none."},
        {Concat({"secure", document, "--allow", "print", "--no-permissions-password"}, locations),
         "sealbatch: --allow restricts through a permissions password"},
        {Concat({"secure", dir / "in", document}, locations),
         "sealbatch: give either one folder or one or more PDF files"},
        {{"secure", dir / "in", "-o", dir / "in", "-p", Passwords()},
         "sealbatch: the input folder " + dir / "in is also the output folder"},
        {Concat({"secure", dir / "empty"}, locations),
         "sealbatch: No PDF files selected. The folder " +
             dir / "empty and its subfolders hold no file ending in .pdf."},
        {{"secure"}, "sealbatch: secure needs one folder or one or more PDF files"},
        {{"secure", document, "--outptu", Output()},
         "sealbatch: unknown option '--outptu' for 'sealbatch secure'; did you mean '--output'?"},
        {{"secrue", document}, "sealbatch: unknown command 'secrue'; did you mean 'secure'?"},
        {{"Secure", document}, "sealbatch: unknown command 'Secure'; did you mean 'secure'?"},
        {{"settings", "shwo"},
         "sealbatch: unknown command 'shwo' of 'sealbatch settings'; did you mean 'show'?"},
        {{"frobnicate"},
         "sealbatch: unknown command 'frobnicate'. The commands are secure, generate, settings, "
         "verify."},
        {{}, "sealbatch: 'sealbatch' needs a command: secure, generate, settings, verify."},
        // The parser's refusals in the program's own words.
        {Concat({"secure", document, "--jobs", "abc"}, locations),
         "sealbatch: --jobs takes a whole number from 1 to 256, not 'abc'. See 'sealbatch secure "
         "--help'.\n"},
        {Concat({"secure", document, "--min", "99999999999"}, locations),
         "sealbatch: --min takes a whole number from 0 to 2147483647, not '99999999999'."},
        {{"secure", document, "--jobs"}, "sealbatch: --jobs needs a value."},
        {{"generate", "--count", "-1"},
         "sealbatch: --count takes a whole number, 0 or more, not '-1'. See 'sealbatch generate "
         "--help'.\n"},
        {{"generate", "--coutn", "3"},
         "sealbatch: unknown option '--coutn' for 'sealbatch generate'; did you mean '--count'?"},
        {Concat({"secure", document, "--method", "Vowels"}, locations),
         "sealbatch: --method: unknown password type 'Vowels' (use 0-4 or pronounceable, "
         "pronounceable-mixed, symbols, alnum, pattern)."},
        // Data sources a spreadsheet saved: the columns read and the separator found.
        {Concat({"secure", document, "--passwords-from",
                 dir.WriteFile("semicolons.csv", "Datei;Kennwort\na.pdf;x\n")},
                locations),
         "sealbatch: The password data source " + dir / "semicolons.csv" +
             " has no column \"file\" in its header row, which holds the columns \"Datei\", "
             "\"Kennwort\" (separated by semicolons).\n"},
        // A malformed XML password file: the parser's line and message.
        {{"secure", document, "-o", Output(), "-p",
          dir.WriteFile("records/broken.xml",
                        "<?xml version=\"1.0\"?>\n<Passwords>\n<Record>\n</Passwords>\n")},
         "sealbatch: Can't load password file: " + dir / "records/broken.xml" +
             ": Error reading end tag (line 4, column 1)."},
    };
    // Every case must exit with 2 and print nothing on stdout. It must also leave no output
    // folder, no password file at Passwords() and no a_1.pdf beside the input.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Ran ran = Sealbatch(c.arguments);
        EXPECT_EQ(ran.status, 2);
        EXPECT_TRUE(ran.err.starts_with(c.err)) << ran.err;
        EXPECT_EQ(ran.out, "");
        EXPECT_FALSE(PathExists(Output()));
        EXPECT_FALSE(PathExists(dir / "records/Passwords.csv"));
        EXPECT_FALSE(PathExists(dir / "in/a_1.pdf"));
    }
    // The tree must hold exactly what the test itself made, including records/, which the
    // WriteFile of records/broken.xml created. This shows no case left a file behind.
    EXPECT_EQ(FilesBelow(dir.Path()),
              (std::vector<std::string>{"empty", "in", "in/a.pdf", "pipe.csv", "plain.txt",
                                        "records", "records/broken.xml", "semicolons.csv"}));

    // A password file that can only be found unusable by opening it: no header, no copies, and
    // the option that chooses another file.
    const std::string broken = dir.WriteFile("broken.xml", "<broken");
    const Ran ran = Sealbatch({"secure", document, "-o", Output(), "-p", broken});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(ran.err.starts_with("sealbatch: ")) << ran.err;
    EXPECT_NE(ran.err.find(broken), std::string::npos) << ran.err;
    // The advice names the option that picks another password file.
    EXPECT_NE(ran.err.find("Change it with -p/--passwords"), std::string::npos) << ran.err;
    EXPECT_FALSE(PathExists(Output()));
}

TEST_F(CommandLineTest, HelpVersionAndTheSeparatorOfOptions) {
    // Three spellings of version, each printing on stdout a text that starts with the program
    // name.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--version"}, {"-V"}, {"version"}}) {
        const Ran ran = Sealbatch(arguments);
        EXPECT_EQ(ran.status, 0);
        EXPECT_TRUE(ran.out.starts_with("sealbatch ")) << ran.out;
    }
    // Every form of help, for the program or a command, exits with 0 and shows examples and exit
    // statuses on stdout.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"secure", "--help"},
                                                                       {"help", "secure"},
                                                                       {"generate", "--help"},
                                                                       {"settings", "--help"},
                                                                       {"--help"},
                                                                       {"help"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const Ran ran = Sealbatch(arguments);
        EXPECT_EQ(ran.status, 0);
        EXPECT_NE(ran.out.find("Examples:\n  sealbatch "), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("Exit status: 0 "), std::string::npos) << ran.out;
    }
    EXPECT_NE(Sealbatch({"help", "secure"}).out.find("--allow"), std::string::npos);
    // Each command's own usage, examples and exit statuses; no type names of the parser.
    struct Help {
        std::vector<std::string> arguments;
        std::string usage;
        std::string example;
    } helps[] = {
        {{"secure", "--help"}, "Usage: sealbatch secure [OPTIONS]", "  sealbatch secure "},
        {{"help", "generate"}, "Usage: sealbatch generate [OPTIONS]", "  sealbatch generate "},
        {{"verify", "--help"},
         "Usage: sealbatch verify [OPTIONS] PASSWORDFILE",
         "  sealbatch verify "},
        {{"settings", "set", "--help"},
         "Usage: sealbatch settings set [OPTIONS] KEY VALUE",
         "  sealbatch settings set "},
    };
    // Each help must show its own usage line, and its examples must all be of that command.
    for (const auto& help : helps) {
        SCOPED_TRACE(::testing::PrintToString(help.arguments));
        const std::string out = Sealbatch(help.arguments).out;
        EXPECT_NE(out.find(help.usage), std::string::npos) << out;
        const std::size_t examples = out.find("Examples:\n");
        ASSERT_NE(examples, std::string::npos) << out;
        // Every example is one of this command.
        std::istringstream lines(out.substr(examples + 10));
        for (std::string line; std::getline(lines, line) && !line.empty();) {
            EXPECT_TRUE(line.starts_with(help.example)) << line;
        }
        // The parser's placeholders are searched for as case-sensitive substrings anywhere in the
        // help text.
        for (const char* leak : {"UINT", "INT", "NONNEGATIVE", "TEXT", "in [", "REQUIRED"}) {
            EXPECT_EQ(out.find(leak), std::string::npos) << leak << " in\n" << out;
        }
    }

    // After "--" a name that starts with a dash is an input, not an option.
    const std::string document = WriteSimplePdf(dir / "-draft.pdf");
    // The run gives the bare name, so the working folder must be the test folder for the file to
    // be found.
    const ScopedWorkingFolder inTheTestFolder(dir.Path());
    const Ran ran = Sealbatch({"secure", "-o", Output(), "-p", Passwords(), "--", "-draft.pdf"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    // The copy keeps the dash name in the output folder.
    EXPECT_TRUE(PathExists(Output() + "/-draft.pdf"));
}

// The header says the encryption, the passwords and the permissions, and advises on the passwords
// only when they fall below the strength recommended for that encryption.
TEST_F(CommandLineTest, TheHeaderSaysWhatTheRunDoesAndAdvisesOnWeakPasswords) {
    // All cases secure this one document into the same output, so --overwrite lets each case
    // replace the previous copy.
    const std::string document = WriteSimplePdf(dir / "in/a.pdf");
    // No weak-password line appears with --min 14 for AES-128 or --min 13 for AES-256. Without
    // them, the line compares 58 bits with 80 or 72. The --allow values "NONE" and " Print,COPY"
    // show that case and a leading space are accepted.
    struct Case {
        std::vector<std::string> options;
        std::string header;
    } cases[] = {
        {{},
         "Securing 1 document with AES-128 and an open password each; permissions: no "
         "restrictions.\nWeak passwords: 58 bits at the shortest, 80 recommended for AES-128; use "
         "--min 14.\nTotal"},
        {{"--allow", "edit", "--min", "14"},
         "Securing 1 document with AES-128 and an open password and a permissions password each; "
         "permissions: allows edit, templates; denies print, notes, forms, assembly, copy.\nTotal"},
        {{"--no-open-password", "--allow", "NONE", "--aes256", "--min", "13"},
         "Securing 1 document with AES-256 and a permissions password each; permissions: allows "
         "nothing; denies print, edit, notes, forms, templates, assembly, copy.\nTotal"},
        {{"--permissions-password", "--allow", " Print,COPY", "--aes256"},
         "Securing 1 document with AES-256 and an open password and a permissions password each; "
         "permissions: allows print, copy; denies edit, notes, forms, templates, assembly.\n"
         "Weak passwords: 58 bits at the shortest, 72 recommended for AES-256; use --min 13.\n"
         "Total"},
        {{"--method", "Pronounceable", "--max", "12"},
         "Securing 1 document with AES-128 and an open password each; permissions: no "
         "restrictions.\nWeak passwords: 37 bits at the shortest, 80 recommended for AES-128; use "
         "--min 22 --max 24.\nTotal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const Ran ran = Sealbatch(Concat(
            {"secure", document, "-o", Output(), "-p", Passwords(), "--overwrite"}, c.options));
        EXPECT_EQ(ran.status, 0) << ran.err;
        // Each expected header ends with "Total", the start of the next line, so the header may
        // hold no other line.
        EXPECT_TRUE(ran.out.starts_with(c.header)) << ran.out;
    }
}

TEST_F(CommandLineTest, ARunEndsWithWhereTheCopiesAndPasswordsAre) {
    WriteSimplePdf(dir / "in/a.pdf");
    WriteSimplePdf(dir / "in/sub/b.pdf");
    const ScopedWorkingFolder inTheTestFolder(dir.Path());
    // Relative paths resolve against the working folder. The summary keeps the trailing slash of
    // "out/" and shows "records/../Passwords.csv" as the folder's Passwords.csv. The copy of
    // in/sub/b.pdf counts too, giving 2 documents.
    const Ran ran = Sealbatch({"secure", "in", "-o", "out/", "-p", "records/../Passwords.csv"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out,
              "Securing 2 documents with AES-128 and an open password each; permissions: no "
              "restrictions.\n"
              "Weak passwords: 58 bits at the shortest, 80 recommended for AES-128; use --min 14.\n"
              "Total number of files processed: 2\nTotal number of files secured: 2.\n"
              "Secured copies: " +
                  dir / "out/\n" + "Password file: " + dir / "Passwords.csv\n" +
                  "Check them with: sealbatch verify " + dir / "Passwords.csv\n");
    EXPECT_EQ(ran.err, "");
    // Quiet: nothing but failures.
    const Ran quiet = Sealbatch({"secure", "in", "-o", "out/", "-p", "Passwords.csv", "-q"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
}

TEST_F(CommandLineTest, TheScanLeavesOutTheRunsOwnOutputInsideTheInputFolder) {
    WriteSimplePdf(dir / "in/a.pdf");
    WriteSimplePdf(dir / "in/sub/b.pdf");
    // The output folder lies inside the input folder, and the password file in it has a .pdf name.
    const std::vector<std::string> arguments = {
        "secure", dir / "in", "-o", dir / "in/secured", "-p", dir / "in/secured/records.pdf"};
    // A clear password file among the copies is warned about, whatever else the run says.
    const std::string warning = "sealbatch: Warning: the password file " +
                                dir / "in/secured/records.pdf" +
                                " is in clear text inside the output folder";
    const Ran first = Sealbatch(arguments);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(first.err.starts_with(warning)) << first.err;
    // On the first run the warning is the one and only line on stderr.
    EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 1) << first.err;
    // --overwrite lets the second run go over the first run's copies. It still processes 2 files,
    // so neither the copies in in/secured nor records.pdf are taken as inputs.
    const Ran second = Sealbatch(Concat(arguments, {"--overwrite"}));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("Total number of files processed: 2\n"), std::string::npos)
        << second.out;
    const std::string note = "sealbatch: note: " + dir / "in/secured" +
                             " is this run's own output and lies inside the input folder; it "
                             "is not secured again.\n";
    // The note comes first and the warning second.
    EXPECT_TRUE(second.err.starts_with(note + warning)) << second.err;
    // The copy of in/sub/b.pdf lies directly in in/secured, and no subfolder is made.
    EXPECT_EQ(FilesBelow(dir / "in/secured"),
              (std::vector<std::string>{"a.pdf", "b.pdf", "records.pdf"}));
}

TEST_F(CommandLineTest, ASavedLocationIsKeptAndShownWithWhatARunUses) {
    const std::string secured = dir / "Secured";
    // The password file a run uses while the saved location is empty, inside the documents folder
    // of this test's home.
    const std::string defaultPasswords = home.DocumentsFolder() + "/Sealbatch/Passwords.csv";
    ASSERT_EQ(Sealbatch({"settings", "set", "OutputFolder", secured}).status, 0);

    const Ran shown = Sealbatch({"settings", "show"});
    // show quotes a saved value, and for an empty one says what a run uses instead.
    EXPECT_NE(shown.out.find("\"" + secured + "\"\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\"\"  (empty: a run uses " + defaultPasswords + ")\n"),
              std::string::npos)
        << shown.out;
    const Ran validated = Sealbatch({"settings", "validate"});
    // validate prints the locations a run would use and the strength of the default passwords:
    // 72.2 bits, 58.3 at the shortest length, below the 80 recommended for AES-128.
    EXPECT_EQ(
        validated.out,
        "Settings are valid.\n  Output folder: " + secured +
            "\n  Password file: " + defaultPasswords +
            "\n  Password strength: Letters and digits, 10 to 14 characters: 72.2 bits "
            "(58.3 at the shortest length); weak: below the 80 bits recommended for AES-128 "
            "copies, which can be attacked offline. Use longer passwords or a richer type.\n");

    const std::string document = WriteSimplePdf(dir / "in/a.pdf");
    // Without -o or -p, the saved output folder and the default password file are used.
    const Ran ran = Sealbatch({"secure", document});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(PathExists(secured + "/a.pdf"));
    // The first record names the copy in the saved folder.
    EXPECT_EQ(ReadCsvPasswordRecords(defaultPasswords).at(0).path, secured + "/a.pdf");
    EXPECT_TRUE(ran.out.ends_with("Secured copies: " + secured +
                                  "\nPassword file: " + defaultPasswords +
                                  "\nCheck them with: sealbatch verify " + defaultPasswords + "\n"))
        << ran.out;
    // The run did not store the default over the empty saved location.
    EXPECT_NE(Sealbatch({"settings", "show"}).out.find("(empty: a run uses"), std::string::npos);
}

TEST_F(CommandLineTest, SettingsSetRefusesWhatARunWouldRefuseAndSaysTheRange) {
    const std::string file = dir.WriteFile("plain.txt", "text");
    // Saved first so that a settings file exists, whose bytes every refused case must leave
    // untouched.
    ASSERT_EQ(Sealbatch({"settings", "set", "Password.Pattern", "UUL99"}).status, 0);
    const std::string saved =
        ReadFileBytes(home.ConfigFolder() + "/Quorvane/Sealbatch/Sealbatch.cfs");
    // Each case is a value a run would refuse, or a misspelled key that gets a suggestion; err is
    // a prefix of stderr.
    struct Case {
        std::string key;
        std::string value;
        std::string err;
    } cases[] = {
        {"Password.MinLength", "20",
         "sealbatch: Password.MinLength can't be 20: the minimum password length (20) is greater "
         "than the maximum length (14); the minimum may be 5 to 14.\n"},
        {"Password.MinLength", "4",
         "sealbatch: Password.MinLength can't be 4: Password length is too short."},
        {"Password.MaxLength", "70000",
         "sealbatch: Password.MaxLength can't be 70000: passwords of this method are at most 65535 "
         "characters long; the maximum length is 70000 and may be 10 to 65535.\n"},
        {"Password.Method", "9",
         "sealbatch: Password.Method can't be 9: the password method 9 is not known; the methods "
         "are 0 to 4.\n"},
        {"Password.Method", "-1",
         "sealbatch: Password.Method can't be -1: the password method -1 is not known"},
        {"Policy.HasOpenPassword", "false",
         "sealbatch: Policy.HasOpenPassword can't be false: No security settings are selected."},
        {"OutputFolder", file,
         "sealbatch: OutputFolder can't be " + file + ": the output folder " + file +
             " can't take the secured copies: Not a directory.\n"},
        {"PasswordFile", dir.Path(),
         "sealbatch: PasswordFile can't be " + dir.Path() + ": Can't use " + dir.Path() +
             " as a password file: it is a folder.\n"},
        {"Password.Mehtod", "2",
         "sealbatch: unknown setting 'Password.Mehtod'; did you mean 'Password.Method'?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.value);
        const Ran ran = Sealbatch({"settings", "set", c.key, c.value});
        EXPECT_EQ(ran.status, 2);
        EXPECT_TRUE(ran.err.starts_with(c.err)) << ran.err;
        // The file is byte for byte as before, so a refused value is never saved.
        EXPECT_EQ(ReadFileBytes(home.ConfigFolder() + "/Quorvane/Sealbatch/Sealbatch.cfs"), saved);
    }
    // A permission is saved, with a word that it restricts nothing without a permissions
    // password.
    const Ran permission = Sealbatch({"settings", "set", "Policy.Security.CanPrint", "false"});
    // The permission is saved with status 0, and only stderr carries the note.
    EXPECT_EQ(permission.status, 0);
    EXPECT_EQ(permission.err,
              "sealbatch: note: permissions take effect only with a permissions password; set "
              "Policy.HasPermissionPassword true, or give --allow to a run.\n");
    // Once HasPermissionPassword is true, setting a further permission gives no note.
    ASSERT_EQ(Sealbatch({"settings", "set", "Policy.HasPermissionPassword", "true"}).status, 0);
    EXPECT_EQ(Sealbatch({"settings", "set", "Policy.Security.CanCopy", "false"}).err, "");
    // A location given relative to the working folder is saved as a full path.
    {
        const ScopedWorkingFolder inTheTestFolder(dir.Path());
        const Ran relative = Sealbatch({"settings", "set", "PasswordFile", "records/p.csv"});
        // The echo shows the key and the full path that was saved.
        EXPECT_EQ(relative.out, "PasswordFile = " + dir / "records/p.csv\n");
    }
    // Raising the maximum first makes room for the minimum.
    EXPECT_EQ(Sealbatch({"settings", "set", "Password.MaxLength", "24"}).status, 0);
    EXPECT_EQ(Sealbatch({"settings", "set", "Password.MinLength", "20"}).status, 0);
    EXPECT_EQ(Sealbatch({"settings", "validate"}).status, 0);
}

TEST_F(CommandLineTest, ValidateRunsTheChecksOfARun) {
    // A settings file written by hand (or by an older version) that no run could use.
    const std::string file = dir.WriteFile("plain.txt", "text");
    struct Case {
        std::string key;
        std::string value;
        std::string err;
    } cases[] = {
        {"Password.Method", "9", "sealbatch: the password method 9 is not known"},
        {"Password.MinLength", "20", "sealbatch: the minimum password length (20) is greater"},
        {"OutputFolder", file, "sealbatch: the output folder " + file + " can't take"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        {
            // The block ends before the command runs, so host and settings are gone by then.
            BoundHost host;
            std::filesystem::create_directories(home.ConfigFolder() + "/Quorvane/Sealbatch");
            // A default BatchSettings with one key changed. SetSettingFromText accepts values that
            // settings set refuses, so the saved file holds settings no run can use.
            BatchSettings settings;
            std::string error;
            ASSERT_TRUE(SetSettingFromText(settings, c.key, c.value, error)) << error;
            // Saved at the path the program reads, writing over the previous case's file.
            ASSERT_TRUE(settings.Save(home.ConfigFolder() + "/Quorvane/Sealbatch/Sealbatch.cfs"));
        }
        const Ran validated = Sealbatch({"settings", "validate"});
        EXPECT_EQ(validated.status, 2);
        // validate refuses with status 2 and the message a run would give.
        EXPECT_TRUE(validated.err.starts_with(c.err)) << validated.err;
        // The message names the command that changes the offending key.
        EXPECT_NE(validated.err.find("'sealbatch settings set " + c.key + " VALUE'"),
                  std::string::npos)
            << validated.err;
        // A run is refused at once with the same message; the document is written again at the
        // same path on each pass.
        const Ran secured = Sealbatch({"secure", WriteSimplePdf(dir / "a.pdf")});
        EXPECT_EQ(secured.status, 2);
        EXPECT_TRUE(secured.err.starts_with(c.err)) << secured.err;
    }
}

}  // namespace
