/*
 * Tests how BatchSettings is saved to and loaded from its JSON settings file. Save must write
 * every stored key in a fixed order and layout, with owner-only permissions. Load must bring every
 * field back except the two passwords, fill in missing keys from its own load defaults, and leave
 * the record untouched when the file can't be read. Further tests cover window placements, the
 * recent input folder list, where the settings file lives, and the lower-level cabinet string and
 * file helpers. Every test runs inside a fixture that provides a scoped home, a bound host and a
 * temporary folder.
 */
#include "settings/SettingsFile.h"

#include "plugin/HostCalls.h"
#include "settings/BatchSettings.h"
#include "settings/SettingsFields.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Every stored field as text, by key path.
std::map<std::string, std::string> FieldTexts(BatchSettings& settings) {
    // Keying by path lets one EXPECT_EQ compare every stored field and, on failure, show which
    // keys differ.
    std::map<std::string, std::string> texts;
    for (const auto& field : SettingFields()) {
        texts[std::string(field.key)] = SettingValueText(settings, field);
    }
    return texts;
}

// Values that differ from both the construction and the load defaults.
void Preset(BatchSettings& settings) {
    // None of these match a default, so after a Load a test can tell which fields were reset and
    // which were left as they were.
    settings.InputType = 0;
    settings.Policy.HasOpenPassword = false;
    settings.Policy.HasPermissionPassword = true;
    settings.Policy.KeyLength = 40;
    settings.Policy.Security.CanPrint = false;
    settings.Policy.Security.Password = "preset";
    settings.Password.Method = 1;
    settings.Password.Pattern = "PRESET";
    settings.Password.MinLength = 6;
    settings.Password.MaxLength = 7;
    settings.PasswordFile = "/preset.csv";
    settings.SaveFile = false;
    settings.AppendPasswords = false;
    settings.SaveLinearized = true;
}

// The file a record with the construction defaults is saved as: every key, kind and order.
const char* const kDefaultsFile = R"({
    "InputType": 1,
    "Policy": {
        "HasOpenPassword": true,
        "HasPermissionPassword": false,
        "KeyLength": 16,
        "Security": {
            "PasswordProtect": false,
            "CanCopy": true,
            "CanEdit": true,
            "CanEditNotes": true,
            "CanPrint": true,
            "CanFillForms": true,
            "CanAssemble": true,
            "CanCreateTemplates": true,
            "AllowAll": false,
            "Password": "",
            "PermPassword": "",
            "UseDataSourceForOpenPassword": false,
            "UseDataSourceForPermissionsPassword": false,
            "PasswordField": "",
            "PermPasswordField": "",
            "UseAes256": false
        }
    },
    "Password": {
        "Method": 3,
        "Pattern": "CA9SCC9N",
        "MinLength": 10,
        "MaxLength": 14
    },
    "PasswordFile": "",
    "OutputFolder": "",
    "SaveFile": true,
    "DoNotOverwrite": true,
    "AppendPasswords": true,
    "SaveLinearized": false
}
)";

// gtest constructs these members before each test and destroys them afterwards in reverse order,
// so every test gets a fresh temporary folder and environment.
class SettingsFileTest : public ::testing::Test {
  protected:
    ScopedHome home;
    BoundHost host;
    TempDir dir;
};

TEST_F(SettingsFileTest, SavesEveryKeyAndLoadsEveryFieldBack) {
    BatchSettings defaults;
    // The output is compared byte for byte, so any change to key order, indentation, value kinds
    // or construction defaults makes this fail.
    ASSERT_TRUE(defaults.Save(dir / "defaults.cfs"));
    EXPECT_EQ(ReadFileBytes(dir / "defaults.cfs"), kDefaultsFile);

    BatchSettings saved;
    int number = 100;
    // Every field gets a non-default value of its own kind. Integers count up from 100 in table
    // order, bools are flipped, lists get two entries, and texts get the key with quotes, a
    // non-ASCII character and trailing blanks, which tests escaping and that trailing blanks
    // survive.
    for (const auto& field : SettingFields()) {
        const SettingRef ref = field.access(saved);
        if (auto* integer = std::get_if<std::int32_t*>(&ref)) {
            **integer = number++;
        } else if (auto* flag = std::get_if<bool*>(&ref)) {
            **flag = !**flag;
        } else if (auto* list = std::get_if<std::vector<std::string>*>(&ref)) {
            **list = {std::string(field.key) + "/\"quoted\" \xC3\xA9", "/second folder  "};
        } else {
            *std::get<std::string*>(ref) =
                std::string(field.key) + ", \"quoted\" \xC3\xA9 with trailing blanks  ";
        }
    }
    const std::string path = dir / "all.cfs";
    ASSERT_TRUE(saved.Save(path));
    // 0600 is owner read and write only. The same mode is expected for the real settings path
    // below.
    EXPECT_EQ(FileMode(path), 0600u);

    BatchSettings loaded;
    ASSERT_TRUE(loaded.Load(path));
    // Passwords are never stored in clear text; their keys are kept empty.
    auto expected = FieldTexts(saved);
    // The loaded record is expected to match the saved one except for these two keys, which come
    // back empty.
    expected["Policy.Security.Password"] = "";
    expected["Policy.Security.PermPassword"] = "";
    EXPECT_EQ(FieldTexts(loaded), expected);
    // The password text written above must not appear anywhere in the saved bytes.
    EXPECT_EQ(ReadFileBytes(path).find("Policy.Security.Password, "), std::string::npos);
}

TEST_F(SettingsFileTest, MissingKeysTakeTheirLoadDefaults) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const BatchSettings&)> check;
    };
    const Case cases[] = {
        {"generator with only MinLength", R"({"Password": {"MinLength": 8}})",
         [](const BatchSettings& s) {
             // When a Password cabinet is present but lacks keys, its load defaults apply: Method
             // 0 and this pattern. These differ from the construction defaults expected in the
             // case without a Password cabinet.
             EXPECT_EQ(s.Password.Method, 0);
             EXPECT_EQ(s.Password.Pattern, "CCAAAAAAAA");
             EXPECT_EQ(s.Password.MinLength, 8);
             EXPECT_EQ(s.Password.MaxLength, 14);
         }},
        {"empty cabinet", "{}",
         [](const BatchSettings& s) {
             EXPECT_EQ(s.Password.Method, 3);
             EXPECT_EQ(s.Password.Pattern, "CA9SCC9N");
             EXPECT_EQ(s.Password.MinLength, 10);
             EXPECT_EQ(s.Password.MaxLength, 14);
             EXPECT_EQ(s.InputType, 1);
             EXPECT_EQ(s.PasswordFile, "");
             EXPECT_TRUE(s.SaveFile);
             EXPECT_TRUE(s.DoNotOverwrite);
             EXPECT_TRUE(s.AppendPasswords);
             EXPECT_FALSE(s.SaveLinearized);
             // Without a "Policy" cabinet only the two password choices are reset.
             EXPECT_TRUE(s.Policy.HasOpenPassword);
             EXPECT_FALSE(s.Policy.HasPermissionPassword);
             // Without a Policy cabinet, KeyLength and the security fields keep their Preset
             // values.
             EXPECT_EQ(s.Policy.KeyLength, 40);
             EXPECT_FALSE(s.Policy.Security.CanPrint);
             EXPECT_EQ(s.Policy.Security.Password, "preset");
         }},
        {"key length below the floor", R"({"Policy": {"KeyLength": 5}})",
         [](const BatchSettings& s) {
             // A KeyLength below the floor, or a missing one, becomes 16, while 32 is kept as
             // written.
             EXPECT_EQ(s.Policy.KeyLength, 16);
             EXPECT_TRUE(s.Policy.HasOpenPassword);
             EXPECT_FALSE(s.Policy.HasPermissionPassword);
             EXPECT_FALSE(s.Policy.Security.CanPrint);  // no "Security" cabinet: unchanged
         }},
        {"key length above the floor", R"({"Policy": {"KeyLength": 32}})",
         [](const BatchSettings& s) { EXPECT_EQ(s.Policy.KeyLength, 32); }},
        {"policy without key length", R"({"Policy": {}})",
         [](const BatchSettings& s) { EXPECT_EQ(s.Policy.KeyLength, 16); }},
        {"stored texts with blanks at both ends",
         R"({"Policy": {"Security": {"Password": "  open pw  ", "PermPassword": "\t perm ",
                                     "PasswordField": "  field  "}}})",
         [](const BatchSettings& s) {
             // Leading blanks are removed from the two password texts but not trailing ones.
             // PasswordField keeps its blanks at both ends.
             EXPECT_EQ(s.Policy.Security.Password, "open pw  ");
             EXPECT_EQ(s.Policy.Security.PermPassword, "perm ");
             EXPECT_EQ(s.Policy.Security.PasswordField, "  field  ");
             // When a Security cabinet is present, its missing flags take their defaults: CanPrint
             // true and AllowAll false.
             EXPECT_TRUE(s.Policy.Security.CanPrint);
             EXPECT_FALSE(s.Policy.Security.AllowAll);
         }},
        {"security without passwords", R"({"Policy": {"Security": {}}})",
         [](const BatchSettings& s) {
             EXPECT_EQ(s.Policy.Security.Password, "");
             EXPECT_TRUE(s.Policy.Security.CanPrint);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh Preset record, so a default seen after Load must have come
        // from the load itself.
        BatchSettings settings;
        Preset(settings);
        // WriteFile returns the path it wrote. Reusing the same name overwrites the previous
        // case's file.
        ASSERT_TRUE(settings.Load(dir.WriteFile("case.cfs", c.file)));
        c.check(settings);
    }
}

// The windows' places survive a save and a load; a record without any writes no such key, so
// that its file is the same as before there were any.
TEST_F(SettingsFileTest, WindowPlacementsAreKeptOnlyOnceThereAreAny) {
    BatchSettings none;
    ASSERT_TRUE(none.Save(dir / "none.cfs"));
    // A record with no placements must not write the key at all, not even an empty value.
    EXPECT_EQ(ReadFileBytes(dir / "none.cfs").find("WindowPlacements"), std::string::npos);

    BatchSettings saved;
    saved.WindowPlacements = "SettingsSheet 10 20 640 480";
    ASSERT_TRUE(saved.Save(dir / "placed.cfs"));
    BatchSettings loaded;
    // The stale value shows that Load replaces the field rather than merging into it, and that
    // loading a file without the key clears it.
    loaded.WindowPlacements = "stale";
    ASSERT_TRUE(loaded.Load(dir / "placed.cfs"));
    EXPECT_EQ(loaded.WindowPlacements, saved.WindowPlacements);
    ASSERT_TRUE(loaded.Load(dir / "none.cfs"));
    EXPECT_EQ(loaded.WindowPlacements, "");
}

// The recent input folders survive a save and a load: newest first, each once, at most ten; a
// file from before there were any loads with none, and a list written by hand is cut the same.
TEST_F(SettingsFileTest, RecentInputFoldersAreKeptNewestFirst) {
    BatchSettings saved;
    // With twelve folders and a cap of ten, /in/1 and /in/2 drop off the end. Reusing /in/5 moves
    // it to the front without a second copy, and the empty path is ignored. That gives exactly the
    // expected list.
    for (int i = 1; i <= 12; ++i) {
        RememberInputFolder(saved, "/in/" + std::to_string(i));
    }
    RememberInputFolder(saved, "/in/5");  // used again: moves to the front, once
    RememberInputFolder(saved, "");
    const std::vector<std::string> expected = {"/in/5", "/in/12", "/in/11", "/in/10", "/in/9",
                                               "/in/8", "/in/7",  "/in/6",  "/in/4",  "/in/3"};
    EXPECT_EQ(saved.RecentInputFolders, expected);
    ASSERT_TRUE(saved.Save(dir / "recent.cfs"));
    BatchSettings loaded;
    // A stale entry that would survive a merge proves Load replaces the list.
    loaded.RecentInputFolders = {"/stale"};
    ASSERT_TRUE(loaded.Load(dir / "recent.cfs"));
    EXPECT_EQ(loaded.RecentInputFolders, expected);

    const struct {
        const char* name;
        const char* file;
        std::vector<std::string> folders;
    } cases[] = {
        {"a file from before", R"({"InputType": 0})", {}},
        {"repeats, gaps and blanks written by hand",
         R"({"RecentInputFolders": {"1": "/a", "2": "", "3": "/b", "4": "/a", "6": "/c"}})",
         {"/a", "/b", "/c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loaded.Load(dir.WriteFile("case.cfs", c.file)));
        EXPECT_EQ(loaded.RecentInputFolders, c.folders);
    }
}

TEST_F(SettingsFileTest, UnreadableFilesLeaveTheRecordAsItWas) {
    // These cover syntax errors, a wrong top-level kind, and a wrong kind for a single key at each
    // nesting depth.
    const std::pair<const char*, std::string> files[] = {
        {"empty", ""},
        {"cut short", R"({"InputType": 1, "Policy": {)"},
        {"not an object", "[]"},
        {"text where an integer belongs", R"({"InputType": "1"})"},
        {"integer where a bool belongs", R"({"Policy": {"Security": {"CanPrint": 1}}})"},
        {"integer where a cabinet belongs", R"({"Password": 3})"},
        {"cabinet where a text belongs", R"({"PasswordFile": {}})"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
    };
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        BatchSettings settings;
        Preset(settings);
        const auto before = FieldTexts(settings);
        // The "cut short" file has InputType 1 before the fault, while Preset holds 0. So even
        // keys that come before the fault must not be applied.
        EXPECT_FALSE(settings.Load(dir.WriteFile("bad.cfs", content)));
        EXPECT_EQ(FieldTexts(settings), before);
    }
    BatchSettings settings;
    EXPECT_FALSE(settings.Load(dir / "missing.cfs"));
    // Saving fails when a path part that should be a folder is a regular file.
    EXPECT_FALSE(settings.Save(dir.WriteFile("a-file", "x") + "/settings.cfs"));
}

TEST_F(SettingsFileTest, LivesUnderTheApplicationDataFolderCreatedAtFirstUse) {
    // The path is the config folder followed by two fixed folder names. Computing it does not
    // create anything, and EnsureParentFolder has to create the folders before Save can succeed.
    const std::string path = SettingsFilePath();
    EXPECT_EQ(path, home.ConfigFolder() + "/Quorvane/Sealbatch/Sealbatch.cfs");
    EXPECT_FALSE(PathExists(home.ConfigFolder() + "/Quorvane"));
    ASSERT_TRUE(EnsureParentFolder(path));
    BatchSettings settings;
    ASSERT_TRUE(settings.Save(path));
    EXPECT_EQ(FileMode(path), 0600u);

    // Setting XDG_CONFIG_HOME moves the settings file under that folder instead.
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    EXPECT_EQ(SettingsFilePath(), dir / "config/Quorvane/Sealbatch/Sealbatch.cfs");
}

TEST_F(SettingsFileTest, CabinetStringsFallBackToTheirDefault) {
    HostCabinet cabinet = HostNewCabinet();
    EXPECT_TRUE(RunGuarded([&] {
        // A null key is refused. A second put under the same key replaces the first value, and a
        // missing key yields the caller's default.
        EXPECT_FALSE(PutCabinetString(nullptr, cabinet, "x"));
        EXPECT_TRUE(PutCabinetString("key", cabinet, "first"));
        EXPECT_TRUE(PutCabinetString("key", cabinet, "second"));
        EXPECT_EQ(GetCabinetString(cabinet, "key", "default"), "second");
        EXPECT_EQ(GetCabinetString(cabinet, "missing", "default"), "default");
    }));
    EXPECT_EQ(WriteCabinetFile(dir / "c.json", cabinet), true);
    // The cabinet is written as four-space-indented JSON ending in a newline. A null cabinet is
    // refused.
    EXPECT_EQ(ReadFileBytes(dir / "c.json"), "{\n    \"key\": \"second\"\n}\n");
    EXPECT_FALSE(WriteCabinetFile(dir / "c.json", nullptr));
    HostDestroyCabinet(cabinet);

    // Every created or read cabinet is released with HostDestroyCabinet. A missing file reads as
    // null.
    HostCabinet read = ReadCabinetFile(dir / "c.json");
    ASSERT_NE(read, nullptr);
    HostDestroyCabinet(read);
    EXPECT_EQ(ReadCabinetFile(dir / "missing.json"), nullptr);
}

}  // namespace
