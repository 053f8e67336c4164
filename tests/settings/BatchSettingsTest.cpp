/*
 * Checks the settings record of a batch run: the defaults of a fresh record, the alerts validation
 * raises, the folder it creates, where the locations reset to, copying of the security part, and
 * the stored text of window places. The fixture gives each test a scoped home, a bound host that
 * records alerts, and a temporary folder, with a record whose password file and output folder
 * point into that folder. Validation reports through the host's alerts, so each check clears them
 * first and then reads back exactly what one Validate call raised.
 */
#include "settings/BatchSettings.h"

#include "HostCore.h"
#include "TestSupport.h"
#include "plugin/HostCalls.h"

#include <gtest/gtest.h>

namespace {

// Members are built in declaration order, so `dir` exists before the constructor body puts the two
// paths into it.
class BatchSettingsTest : public ::testing::Test {
  protected:
    BatchSettingsTest() {
        // The "records" folder is not made here; PassingValidationCreatesThePasswordFileFolder
        // relies on it being missing until Validate runs.
        settings.PasswordFile = dir / "records/Passwords.csv";
        settings.OutputFolder = dir / "out/";
    }
    ScopedHome home;
    BoundHost host;
    TempDir dir;
    BatchSettings settings;
};

// A fresh record has empty paths, so the validation cases below keep the fixture's two paths and
// clear just the one they test.
TEST_F(BatchSettingsTest, ConstructionDefaults) {
    const BatchSettings fresh;
    EXPECT_EQ(fresh.InputType, 1);
    EXPECT_TRUE(fresh.Policy.HasOpenPassword);
    EXPECT_FALSE(fresh.Policy.HasPermissionPassword);
    EXPECT_EQ(fresh.Policy.KeyLength, 16);
    // Equal to a default-built StandardSecuritySettings, so the next two lines pin that type's own
    // defaults as well.
    EXPECT_EQ(fresh.Policy.Security, StandardSecuritySettings{});
    EXPECT_TRUE(fresh.Policy.Security.CanCopy && fresh.Policy.Security.CanCreateTemplates);
    EXPECT_FALSE(fresh.Policy.Security.AllowAll || fresh.Policy.Security.PasswordProtect);
    EXPECT_EQ(fresh.Password.Method, 3);
    EXPECT_EQ(fresh.Password.Pattern, "CA9SCC9N");
    EXPECT_EQ(fresh.Password.MinLength, 10);
    EXPECT_EQ(fresh.Password.MaxLength, 14);
    EXPECT_TRUE(fresh.PasswordFile.empty() && fresh.OutputFolder.empty());
    EXPECT_TRUE(fresh.SaveFile && fresh.DoNotOverwrite && fresh.AppendPasswords);
    EXPECT_FALSE(fresh.SaveLinearized);
    EXPECT_EQ(fresh.PasswordFileStream, nullptr);
    EXPECT_EQ(fresh.PasswordFileKind, kPasswordFileCsv);
}

// Each case changes the valid settings of the fixture; the first failing check's message is
// the only one shown.
TEST_F(BatchSettingsTest, ValidationShowsTheFirstFailingCheckOnly) {
    // A regular file, so no folder can be made beneath it: any password file under it is a path
    // that can't be created.
    const std::string blocker = dir.WriteFile("blocker", "a file, not a folder");
    const std::string badPasswordFile = blocker + "/sub/Passwords.csv";
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas can't capture; the bad path is passed in as an
        // argument instead.
        void (*change)(BatchSettings&, const std::string& badPasswordFile);
        std::string expected;  // empty: validation passes
    } cases[] = {
        {"valid", [](BatchSettings&, const std::string&) {}, ""},
        {"min and max 5",
         [](BatchSettings& s, const std::string&) {
             // Together with "min 4" and "max 4", this shows 5 as the shortest length accepted at
             // either bound.
             s.Password.MinLength = 5;
             s.Password.MaxLength = 5;
         },
         ""},
        {"min 4", [](BatchSettings& s, const std::string&) { s.Password.MinLength = 4; },
         kMessagePasswordTooShort},
        {"max 4", [](BatchSettings& s, const std::string&) { s.Password.MaxLength = 4; },
         kMessagePasswordTooShort},
        {"pattern of four with method 4",
         [](BatchSettings& s, const std::string&) {
             // With the custom pattern method the pattern sets the length: four characters fall
             // below the five-character floor.
             s.Password.Method = kMethodCustomPattern;
             s.Password.Pattern = "CA9S";
         },
         kMessagePasswordTooShort},
        {"pattern of four with method 3",
         [](BatchSettings& s, const std::string&) {
             // The same four-character pattern passes here, so its length counts only for the
             // pattern method.
             s.Password.Method = kMethodLettersDigits;
             s.Password.Pattern = "CA9S";
         },
         ""},
        {"no passwords and no output folder",
         [](BatchSettings& s, const std::string&) {
             // No output folder is also set here, yet only the security message appears; compare
             // the last case, where an empty output folder alone gives its own message.
             s.Policy.HasOpenPassword = false;
             s.Policy.HasPermissionPassword = false;
             s.OutputFolder.clear();
         },
         kMessageNoSecuritySelected},
        {"only the permissions password",
         [](BatchSettings& s, const std::string&) {
             // The permissions password alone counts as security selected.
             s.Policy.HasOpenPassword = false;
             s.Policy.HasPermissionPassword = true;
         },
         ""},
        {"bad password file and no output folder",
         [](BatchSettings& s, const std::string& bad) {
             // Both the password file and the output folder fail here, and only the password-file
             // message is expected, so that check runs first.
             s.PasswordFile = bad;
             s.OutputFolder.clear();
         },
         FormatMessage(kMessageInvalidPasswordFile, badPasswordFile)},
        {"empty password file",
         [](BatchSettings& s, const std::string&) { s.PasswordFile.clear(); },
         FormatMessage(kMessageInvalidPasswordFile, "")},
        {"no output folder", [](BatchSettings& s, const std::string&) { s.OutputFolder.clear(); },
         kMessageOutputFolderEmpty},
    };
    // Each case starts from a fresh record with only the fixture's paths copied in, so no change
    // leaks into the next case.
    for (const auto& c : cases) {
        BatchSettings candidate;
        candidate.PasswordFile = settings.PasswordFile;
        candidate.OutputFolder = settings.OutputFolder;
        c.change(candidate, badPasswordFile);
        // Cleared so the alerts read below belong to this case alone.
        host.ClearAlerts();
        // Validate returns true exactly when no message is expected.
        EXPECT_EQ(candidate.Validate(), c.expected.empty()) << c.name;
        if (c.expected.empty()) {
            EXPECT_TRUE(host.Alerts().empty()) << c.name;
        } else {
            // Exactly one alert, that of the first failing check.
            EXPECT_EQ(host.Alerts(), std::vector<std::string>{c.expected}) << c.name;
        }
        // Whether it passed or raised an alert, Validate leaves no host exception frame open.
        EXPECT_EQ(host::ExceptionFrameDepth(), 0u) << c.name;
    }
    // Pins the message template: the path goes after the colon, followed by a period and a second
    // line.
    EXPECT_EQ(FormatMessage(kMessageInvalidPasswordFile, "/x/p.csv"),
              "Invalid path for a password file: /x/p.csv.\nPlease select a different location "
              "and try again.");
}

// Validate makes the password file's folder but not the file itself.
TEST_F(BatchSettingsTest, PassingValidationCreatesThePasswordFileFolder) {
    ASSERT_FALSE(FolderExists(dir / "records"));
    EXPECT_TRUE(settings.Validate());
    EXPECT_TRUE(FolderExists(dir / "records"));
    EXPECT_FALSE(PathExists(settings.PasswordFile));
}

// Both locations move into a "Sealbatch" folder under the documents folder named by the variable;
// even the .xml password file comes back as Passwords.csv.
TEST_F(BatchSettingsTest, ResetLocationsPointsIntoTheDocumentsFolder) {
    TempDir documents;
    ScopedEnv xdg("XDG_DOCUMENTS_DIR", documents.Path().c_str());
    settings.PasswordFile = "/somewhere/else.xml";
    EXPECT_TRUE(settings.ResetLocations());
    EXPECT_EQ(settings.OutputFolder, documents.Path() + "/Sealbatch/");
    EXPECT_EQ(settings.PasswordFile, documents.Path() + "/Sealbatch/Passwords.csv");
    EXPECT_TRUE(FolderExists(documents.Path() + "/Sealbatch"));
}

// Here the test sets no documents variable, and the output folder lands under the scoped home's
// documents folder.
TEST_F(BatchSettingsTest, ResetLocationsFallsBackToDocumentsUnderHome) {
    EXPECT_TRUE(settings.ResetLocations());
    EXPECT_EQ(settings.OutputFolder, home.DocumentsFolder() + "/Sealbatch/");
    EXPECT_TRUE(FolderExists(home.DocumentsFolder() + "/Sealbatch"));
}

// Changing the copy's password and print flag leaves the original record as it was.
TEST_F(BatchSettingsTest, SecuritySettingsCopyByValue) {
    settings.Policy.Security.Password = "stored";
    StandardSecuritySettings copy = settings.Policy.Security;
    copy.Password = "generated";
    copy.CanPrint = false;
    EXPECT_EQ(settings.Policy.Security.Password, "stored");
    EXPECT_TRUE(settings.Policy.Security.CanPrint);
}

}  // namespace

// A window's place is found by its name among the entries, with whether it was maximized; damaged
// entries and places without area are not taken, and writing one replaces its entry and keeps the
// others.
TEST(WindowPlacements, FindAndReplaceByName) {
    // Entries are separated by ";", each a name followed by four integers; a negative value is
    // accepted.
    const std::string stored = "Results 5 6 700 500;SettingsSheet 10 -20 640 480";
    const struct {
        std::string placements;
        const char* name;
        bool found;
        WindowPlace place;
    } finds[] = {
        {stored, "SettingsSheet", true, {10, -20, 640, 480}},
        {stored, "Results", true, {5, 6, 700, 500}},
        {stored, "Settings", false, {}},
        {"", "SettingsSheet", false, {}},
        {"SettingsSheet 1 2 3", "SettingsSheet", false, {}},
        {"SettingsSheet 1 2 3 4 5", "SettingsSheet", false, {}},
        {"SettingsSheet 1 2 0 400", "SettingsSheet", false, {}},
        {"Main 1 2 300 400 maximized", "Main", true, {1, 2, 300, 400, true}},
        {"Main 1 2 300 400 ", "Main", true, {1, 2, 300, 400}},
        {"Main 1 2 300 400 minimized", "Main", false, {}},
        {"Main 1 2 300 400 maximized 5", "Main", false, {}},
        {"SettingsSheet x 2 300 400;SettingsSheet 1 2 300 400",
         "SettingsSheet",
         true,
         {1, 2, 300, 400}},
    };
    // These cases reject an entry with three or five numbers, a zero among the last two numbers, a
    // last word other than "maximized", or anything after it; a trailing space is accepted, and a
    // damaged entry is skipped so a later valid one with the same name is still found.
    for (const auto& c : finds) {
        SCOPED_TRACE(c.placements + " / " + c.name);
        WindowPlace place;
        EXPECT_EQ(FindWindowPlace(c.placements, c.name, place), c.found);
        if (c.found) {
            // The place is compared only when it is found; on a miss its contents are not checked.
            EXPECT_EQ(place, c.place);
        }
    }
    EXPECT_EQ(WithWindowPlace(stored, "SettingsSheet", {1, 2, 300, 400}),
              "Results 5 6 700 500;SettingsSheet 1 2 300 400");
    // An empty list gives the single entry with no separator.
    EXPECT_EQ(WithWindowPlace("", "Results", {0, 0, 10, 20}), "Results 0 0 10 20");
    // The replaced entry moves to the end and the others keep their order; a maximized place is
    // written with the trailing word.
    EXPECT_EQ(WithWindowPlace(stored, "Results", {0, 0, 10, 20, true}),
              "SettingsSheet 10 -20 640 480;Results 0 0 10 20 maximized");
    // Empty entries between separators are dropped when the list is rewritten.
    EXPECT_EQ(WithWindowPlace(";;Results 1 1 1 1;", "Help", {0, 0, 10, 20}),
              "Results 1 1 1 1;Help 0 0 10 20");
}
