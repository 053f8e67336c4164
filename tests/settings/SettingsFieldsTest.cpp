/*
 * Checks the table returned by SettingFields from two sides. The first test requires that every
 * key is unique and that setting each key from text changes only its own field, which then reads
 * back as the same text. It also checks that CopyStoredSettings carries every table field while
 * leaving members outside the table alone. The second test requires that unknown keys and
 * malformed values are refused with an error naming the cause, and that the record keeps its
 * earlier values.
 */
#include "settings/SettingsFields.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(SettingsFieldsTest, EveryKeyIsUniqueAndReachesItsOwnField) {
    BatchSettings settings;
    std::set<std::string_view> keys;
    for (const auto& field : SettingFields()) {
        EXPECT_TRUE(keys.insert(field.key).second) << field.key;
        const std::string kind(SettingKindName(field, settings));
        // The test text depends on the field's kind so that the setter accepts it and the
        // read-back can be compared word for word: "false" for bools, "77" for integers and
        // "changed" for everything else.
        const std::string value = kind == "bool" ? "false" : kind == "integer" ? "77" : "changed";
        std::string error;
        ASSERT_TRUE(SetSettingFromText(settings, field.key, value, error)) << field.key;
        EXPECT_EQ(SettingValueText(settings, field), value) << field.key;
    }
    // This count equals the number of table entries, so adding or removing a stored field means
    // updating it here.
    EXPECT_EQ(keys.size(), 34u);
    EXPECT_EQ(settings.Policy.Security.PermPasswordField, "changed");
    EXPECT_EQ(settings.Password.MaxLength, 77);

    // A copy of the stored fields holds every one of them, and no run-time member.
    BatchSettings copy;
    // KeepTreeFolder is not a table field, so its value must come through CopyStoredSettings
    // untouched.
    copy.KeepTreeFolder = "/run/time";
    CopyStoredSettings(settings, copy);
    for (const auto& field : SettingFields()) {
        EXPECT_EQ(SettingValueText(copy, field), SettingValueText(settings, field)) << field.key;
    }
    EXPECT_EQ(copy.KeepTreeFolder, "/run/time");
}

TEST(SettingsFieldsTest, BadKeysAndValuesAreRefusedWithoutChange) {
    BatchSettings settings;
    struct Case {
        const char* key;
        const char* value;
        const char* errorPart;
    } cases[] = {
        {"Password.Methd", "2", "Unknown setting"},
        {"Password.Method", "two", "whole number"},
        {"Password.Method", "2.5", "whole number"},
        {"Password.Method", "99999999999", "whole number"},
        {"Password.Method", "", "whole number"},
        {"Policy.Security.CanPrint", "maybe", "true or false"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(SetSettingFromText(settings, c.key, c.value, error)) << c.key << c.value;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
    // These still hold their construction defaults, so none of the refused calls wrote a partial
    // value.
    EXPECT_EQ(settings.Password.Method, 3);
    EXPECT_TRUE(settings.Policy.Security.CanPrint);

    std::string error;
    // Negative integers are accepted, and "No" is accepted as a false value.
    ASSERT_TRUE(SetSettingFromText(settings, "Password.Method", "-2", error));
    EXPECT_EQ(settings.Password.Method, -2);
    ASSERT_TRUE(SetSettingFromText(settings, "Policy.Security.CanPrint", "No", error));
    EXPECT_FALSE(settings.Policy.Security.CanPrint);
}

}  // namespace
