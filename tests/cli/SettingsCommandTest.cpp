// `sealbatch settings show | set | reset`, run as a user would, with HOME in a temporary folder.
#include "settings/BatchSettings.h"
#include "settings/SettingsFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the sealbatch command with `args`; HOME and XDG folders come from the test's ScopedHome.
CommandResult RunCli(const std::vector<std::string>& args) {
    // The argument vector starts with the sealbatch executable and then takes the caller's
    // arguments in order, so `RunCli({"settings", "show"})` runs `sealbatch settings show`.
    std::vector<std::string> argv{SealbatchCommand()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv);
}

// Each test gets its own ScopedHome, so every test starts with no settings file at the path
// SettingsFile() builds.
class SettingsCommandTest : public ::testing::Test {
  protected:
    std::string SettingsFile() const {
        return home.ConfigFolder() + "/Quorvane/Sealbatch/Sealbatch.cfs";
    }

    ScopedHome home;
};

TEST_F(SettingsCommandTest, SetValuesAreWhatTheSystemReadsBack) {
    // This runs before any `set`, so `show` must say the file does not exist yet rather than treat
    // its absence as an error.
    const CommandResult first = RunCli({"settings", "show"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("Settings file: " + SettingsFile() + " (no file yet"),
              std::string::npos)
        << first.out;

    // A value that starts with a dash follows "--", as usual on the command line.
    const std::vector<std::vector<std::string>> changes = {
        {"Password.Method", "Symbols"},
        {"Policy.Security.CanPrint", "false"},
        {"OutputFolder", "/srv/out"},
        {"PasswordFile", "~/Secured/Passwords.xml"},
        {"Policy.Security.PasswordField", "--", "-starts with a dash, ends with a blank "},
    };
    // Each change runs as its own process, so every `set` rereads what the previous one saved; the
    // later checks prove that earlier values survive later writes.
    for (const auto& change : changes) {
        std::vector<std::string> args = {"settings", "set"};
        args.insert(args.end(), change.begin(), change.end());
        const CommandResult set = RunCli(args);
        EXPECT_EQ(set.exitCode, 0) << change[0] << ": " << set.err;
    }
    // After the writes, the settings file must be readable and writable only by its owner.
    EXPECT_EQ(FileMode(SettingsFile()), 0600u);

    BoundHost host;
    BatchSettings settings;
    ASSERT_TRUE(settings.Load(SettingsFile()));
    // The name "Symbols" given on the command line is stored as the number 2, which is what Load
    // reads back.
    EXPECT_EQ(settings.Password.Method, 2);
    EXPECT_FALSE(settings.Policy.Security.CanPrint);
    EXPECT_EQ(settings.OutputFolder, "/srv/out");
    // A leading "~/" is expanded against the test's home folder before saving, so the file holds
    // an absolute path.
    EXPECT_EQ(settings.PasswordFile, home.Path() + "/Secured/Passwords.xml");
    // The value after "--" keeps its leading dash and its trailing blank, so `set` neither parses
    // it as an option nor trims it.
    EXPECT_EQ(settings.Policy.Security.PasswordField, "-starts with a dash, ends with a blank ");
    EXPECT_EQ(settings.Password.Pattern, "CA9SCC9N");  // untouched fields keep their values

    const CommandResult shown = RunCli({"settings", "show"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    // Once a file exists, `show` labels it as saved settings instead of "no file yet".
    EXPECT_NE(shown.out.find(SettingsFile() + " (saved settings)"), std::string::npos);
    EXPECT_NE(shown.out.find("\"/srv/out\""), std::string::npos) << shown.out;
    // What the command line does not use is shown only when asked for.
    EXPECT_EQ(shown.out.find("Policy.KeyLength"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\n(7 settings of the desktop window left out; 'settings show --all' "
                             "lists them.)\n"),
              std::string::npos)
        << shown.out;
    const CommandResult all = RunCli({"settings", "show", "--all"});
    // "Policy.Security.Password " keeps its trailing blank so it cannot match the longer keys
    // PasswordField, PasswordProtect or PermPassword.
    for (const char* key : {"InputType", "Policy.KeyLength", "Policy.Security.PasswordProtect",
                            "Policy.Security.AllowAll", "Policy.Security.Password ",
                            "Policy.Security.PermPassword"}) {
        // Listed keys are indented by two spaces, so this prefix anchors each key to the start of
        // a line in the `--all` listing.
        EXPECT_NE(all.out.find("  " + std::string(key)), std::string::npos) << key;
    }

    // `reset` removes the settings file rather than writing the defaults into it.
    const CommandResult reset = RunCli({"settings", "reset"});
    EXPECT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_FALSE(PathExists(SettingsFile()));
    EXPECT_EQ(RunCli({"settings", "reset"}).exitCode, 0);  // nothing to remove is no failure
    // After a reset, `show` still lists every setting, now with its default value.
    EXPECT_NE(RunCli({"settings", "show"}).out.find("Password.Method"), std::string::npos);
}

// The value `settings show` prints for `key`, and each line below it that continues it (indented
// past the keys), as {column, text} pairs.
std::vector<std::pair<std::size_t, std::string>> ShownValue(const std::string& out,
                                                            const std::string& key) {
    std::vector<std::pair<std::size_t, std::string>> value;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // This is the first non-blank column, or npos for an empty or all-blank line.
        const std::size_t column = line.find_first_not_of(' ');
        // The trailing blank in the prefix keeps a key from matching a longer key that starts with
        // it. Lines before the key's line fall through every branch and are skipped.
        if (value.empty() && line.starts_with("  " + key + " ")) {
            // The search starts just past the two-space indent and the key. For "OutputFolder",
            // which is 12 bytes, it starts at column 14 and lands on the value's first character.
            const std::size_t at = line.find_first_not_of(' ', key.size() + 2);
            value.emplace_back(at, line.substr(at));
        } else if (!value.empty() && column > 2 && column != std::string::npos) {
            value.emplace_back(column, line.substr(column));
        } else if (!value.empty()) {
            break;
        }
    }
    return value;
}

// The recent input folders are one setting: set as one folder a line, shown one quoted folder a
// line below each other, and kept as the window keeps them (each once, at most ten).
TEST_F(SettingsCommandTest, RecentInputFoldersAreSetAndShownOneALine) {
    // With no folders saved, the value is a single "(none)" line.
    const auto none = ShownValue(RunCli({"settings", "show"}).out, "RecentInputFolders");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].second, "(none)");
    // The value is split on newlines. It holds four entries, "/srv/in", "/srv/old in", "" and
    // "/srv/in"; the empty entry is dropped and the repeat is kept once at its first place, which
    // leaves two folders.
    const CommandResult set =
        RunCli({"settings", "set", "RecentInputFolders", "/srv/in\n/srv/old in\n\n/srv/in"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    const CommandResult shown = RunCli({"settings", "show"});
    const auto folders = ShownValue(shown.out, "RecentInputFolders");
    ASSERT_EQ(folders.size(), 2u) << shown.out;
    EXPECT_EQ(folders[0].second, "\"/srv/in\"");
    EXPECT_EQ(folders[1].second, "\"/srv/old in\"");
    // The second folder is aligned under the first one's column.
    EXPECT_EQ(folders[0].first, folders[1].first) << shown.out;
    BoundHost host;
    BatchSettings settings;
    ASSERT_TRUE(settings.Load(SettingsFile()));
    EXPECT_EQ(settings.RecentInputFolders, (std::vector<std::string>{"/srv/in", "/srv/old in"}));
}

TEST_F(SettingsCommandTest, RefusedChangesLeaveTheFileAsItWas) {
    // A settings file is saved first so each refusal is compared against existing bytes, not only
    // against a missing file.
    ASSERT_EQ(RunCli({"settings", "set", "Password.MinLength", "12"}).exitCode, 0);
    const std::string before = ReadFileBytes(SettingsFile());
    struct Case {
        std::vector<std::string> args;
        std::string message;  // part of what stderr must say
    };
    // Every case must fail with exit code 2, name the reason on stderr, and leave the file byte
    // for byte as it was.
    const Case cases[] = {
        {{"settings", "set", "Password.Nope", "1"}, "unknown setting 'Password.Nope'"},
        {{"settings", "set", "Password.Method", "two"}, "whole number"},
        {{"settings", "set", "Password.Method", "99999999999"}, "whole number"},
        {{"settings", "set", "Policy.Security.CanPrint", "maybe"}, "true or false"},
        {{"settings", "set", "Policy.KeyLength", "32"},
         "sealbatch: the command line does not change Policy.KeyLength: the key length follows "
         "from Policy.Security.UseAes256 (AES-128 or AES-256).\n"},
        {{"settings", "set", "Policy.Security.Password", "secret"},
         "does not change Policy.Security.Password: every document gets its own passwords, "
         "drawn by the run or taken from --passwords-from; the settings never hold a password."},
        {{"settings", "set", "Policy.Security.PermPassword", "secret"},
         "the settings never hold a password"},
        {{"settings", "set", "InputType", "0"}, "does not change InputType"},
        {{"settings", "set", "Policy.Security.AllowAll", "true"}, "does not change"},
        {{"settings", "set", "Policy.Security.PasswordProtect", "true"}, "does not change"},
        {{"settings", "set", "OutputFolder", "~bob/Secured"},
         "sealbatch: setting OutputFolder can't be ~bob/Secured: \"~bob\" names another user's "
         "home folder, which is not looked up; give the full path.\n"},
        {{"settings", "set", "Password.Method", "Symbol"}, "Password.Method takes a whole number"},
        {{"settings", "set", "OutputFolder", "/srv/\xFF"}, "UTF-8"},
        {{"settings", "set", "OutputFolder", "/srv/\xC0\xAF"}, "UTF-8"},  // overlong '/'
        {{"settings", "set", "OutputFolder"}, "VALUE"},
        {{"settings", "set", "Password.Pattern", std::string(kLongestSettingText + 1, '9')},
         "takes at most 65535 bytes"},
        {{"settings", "set", "SaveFile", "false"},
         "no secured copy would be made, yet every document would be counted as secured"},
    };
    for (const auto& c : cases) {
        // `args[2]` is the key, and it is present even in the case that gives no value.
        SCOPED_TRACE(c.args[2]);
        const CommandResult result = RunCli(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(ReadFileBytes(SettingsFile()), before);
    }
}

// A value of the wrong kind, and a file larger than any settings file, which is not read at all.
TEST_F(SettingsCommandTest, DamagedFileIsReportedAndNotOverwritten) {
    // The second file is padded with kLargestSettingsFile blanks, which puts it past the size
    // limit even though its content is otherwise well formed.
    const std::string damagedFiles[] = {
        "{\"InputType\": \"not a number\"}",
        "{\"InputType\": 1" + std::string(kLargestSettingsFile, ' ') + "}",
    };
    for (const auto& damaged : damagedFiles) {
        SCOPED_TRACE(damaged.size());
        std::filesystem::create_directories(std::filesystem::path(SettingsFile()).parent_path());
        // The damaged bytes are written directly, bypassing `set`, which would refuse them.
        std::ofstream(SettingsFile(), std::ios::binary) << damaged;
        const CommandResult shown = RunCli({"settings", "show"});
        // A damaged file does not make `show` fail; it reports the file and shows the defaults
        // instead.
        EXPECT_EQ(shown.exitCode, 0);
        EXPECT_NE(shown.out.find("can't be read; the defaults apply"), std::string::npos)
            << shown.out.substr(0, 200);

        // `set` refuses with exit code 2 instead of replacing the damaged file, and points the
        // user to `settings reset`.
        const CommandResult set = RunCli({"settings", "set", "Password.Method", "1"});
        EXPECT_EQ(set.exitCode, 2);
        EXPECT_NE(set.err.find("settings reset"), std::string::npos) << set.err;
        // EXPECT_TRUE is used here because EXPECT_EQ would print the whole padded file if the
        // check failed.
        EXPECT_TRUE(ReadFileBytes(SettingsFile()) == damaged);
    }
}

TEST_F(SettingsCommandTest, ValidateResetsEmptyLocationsAndChecksTheSavedSettings) {
    // With no settings file, `validate` passes on the defaults and names the default password file
    // under the documents folder.
    const CommandResult passed = RunCli({"settings", "validate"});
    EXPECT_EQ(passed.exitCode, 0) << passed.err;
    EXPECT_NE(passed.out.find(home.DocumentsFolder() + "/Sealbatch/Passwords.csv"),
              std::string::npos)
        << passed.out;
    // Checks make nothing: the folders come with the first run that starts.
    EXPECT_FALSE(PathExists(home.DocumentsFolder() + "/Sealbatch"));

    {
        // A file written by hand: set would refuse this length.
        BoundHost host;
        BatchSettings settings;
        settings.Password.MinLength = 4;
        // The folder is created before Save, so the test does not depend on Save making missing
        // folders.
        std::filesystem::create_directories(std::filesystem::path(SettingsFile()).parent_path());
        ASSERT_TRUE(settings.Save(SettingsFile()));
    }
    const CommandResult failed = RunCli({"settings", "validate"});
    EXPECT_EQ(failed.exitCode, 2);
    // The whole of stderr is compared, including the hint that names the exact `set` command for
    // the failing key.
    EXPECT_EQ(failed.err,
              "sealbatch: Password length is too short. Increase password length and try "
              "again.\n  Change it with 'sealbatch settings set Password.MinLength VALUE'.\n");
}

TEST_F(SettingsCommandTest, HelpVersionAndUnknownCommands) {
    EXPECT_EQ(RunCli({"--version"}).exitCode, 0);
    const CommandResult help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("settings"), std::string::npos);
    // An unknown command exits with 2, the same status that refused settings use.
    EXPECT_EQ(RunCli({"no-such-command"}).exitCode, 2);
}

}  // namespace
