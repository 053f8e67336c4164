// Options of one run applied to the settings record, and the rules on generator settings and
// stored values, as both front ends use them.
#include "settings/RunOptions.h"
#include "settings/SettingsFields.h"

#include <gtest/gtest.h>

namespace {

// The eight permission flags gathered into one value, so a single EXPECT_EQ compares them member
// by member.
struct Permissions {
    bool print, edit, notes, forms, templates, assembly, copy, allowAll;
    bool operator==(const Permissions&) const = default;
};

// The order must match the members of Permissions: print, edit, notes, forms, templates, assembly,
// copy, allowAll.
Permissions Of(const StandardSecuritySettings& s) {
    return {s.CanPrint,           s.CanEdit,     s.CanEditNotes, s.CanFillForms,
            s.CanCreateTemplates, s.CanAssemble, s.CanCopy,      s.AllowAll};
}

// GoogleTest finds this through argument-dependent lookup and uses it to print a Permissions value
// when a comparison fails.
void PrintTo(const Permissions& p, std::ostream* os) {
    *os << "print " << p.print << " edit " << p.edit << " notes " << p.notes << " forms " << p.forms
        << " templates " << p.templates << " assembly " << p.assembly << " copy " << p.copy
        << " allowAll " << p.allowAll;
}

TEST(RunOptionsTest, AllowPermissionsPasswordAndTheInvariant) {
    // Short names keep the eight-flag rows of the table readable.
    constexpr bool T = true;
    constexpr bool F = false;
    struct Case {
        const char* name;
        RunOptions options;
        bool hasPermissionPassword;
        Permissions permissions;
        const char* described;
    };
    RunOptions allowPrintCopy;
    // A comma-separated list: the named permissions are allowed and every other one is denied.
    allowPrintCopy.allow = "print,copy";
    RunOptions allowEdit;  // a template page is an edit: edit brings templates along
    allowEdit.allow = "edit";
    RunOptions allowTemplates;
    allowTemplates.allow = "templates";
    // "none" denies all seven permissions.
    RunOptions allowNone;
    allowNone.allow = "none";
    // No option given: the saved permissions password and its restrictions stay.
    RunOptions nothing;
    RunOptions noPermissions;
    // False drops the permissions password, and every flag, allowAll included, comes out true.
    noPermissions.permissionsPassword = false;
    RunOptions permissions;
    permissions.permissionsPassword = true;
    const Case cases[] = {
        {"print,copy",
         allowPrintCopy,
         T,
         {T, F, F, F, F, F, T, F},
         "allows print, copy; denies edit, notes, forms, templates, assembly"},
        {"edit",
         allowEdit,
         T,
         {F, T, F, F, T, F, F, F},
         "allows edit, templates; denies print, notes, forms, assembly, copy"},
        {"templates",
         allowTemplates,
         T,
         {F, F, F, F, T, F, F, F},
         "allows templates; denies print, edit, notes, forms, assembly, copy"},
        {"none",
         allowNone,
         T,
         {F, F, F, F, F, F, F, F},
         "allows nothing; denies print, edit, notes, forms, templates, assembly, copy"},
        // The saved restrictions stay when the saved settings have a permissions password.
        {"nothing given",
         nothing,
         T,
         {F, T, T, T, T, T, T, F},
         "allows edit, notes, forms, templates, assembly, copy; denies print"},
        {"--no-permissions-password",
         noPermissions,
         F,
         {T, T, T, T, T, T, T, T},
         "no restrictions"},
        {"--permissions-password",
         permissions,
         T,
         {F, T, T, T, T, T, T, F},
         "allows edit, notes, forms, templates, assembly, copy; denies print"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchSettings settings;
        // The saved record has a permissions password and denies print, so the cases that keep it
        // show everything but print allowed.
        settings.Policy.HasPermissionPassword = true;
        settings.Policy.Security.CanPrint = false;
        settings.Policy.Security.AllowAll = true;  // a stale value the invariant corrects
        // An empty string means the options were accepted.
        EXPECT_EQ(ApplyRunOptions(c.options, settings), "");
        EXPECT_EQ(settings.Policy.HasPermissionPassword, c.hasPermissionPassword);
        EXPECT_EQ(Of(settings.Policy.Security), c.permissions);
        // Allowed permissions are listed first, then denied ones, each in the fixed order print to
        // copy; "allows nothing" when all are denied and "no restrictions" without a permissions
        // password.
        EXPECT_EQ(DescribePermissions(settings.Policy), c.described);
    }
}

// A refused option gives an error that starts with the text shown and leaves the security settings
// as they were.
TEST(RunOptionsTest, RefusedOptionsNameTheProblem) {
    struct Case {
        // Unset optionals mean the option was not given.
        std::optional<std::string> allow;
        std::optional<bool> permissionsPassword;
        const char* error;
    } cases[] = {
        {"print,fly",
         {},
         "unknown permission 'fly' in --allow; use print, edit, notes, forms, templates, assembly, "
         "copy, or none."},
        {"print,", {}, "unknown permission '' in --allow"},
        {"Print, COPY,Fly", {}, "unknown permission 'Fly' in --allow"},
        {"print", false,
         "--allow restricts through a permissions password; it cannot go with "
         "--no-permissions-password."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        RunOptions options;
        options.allow = c.allow;
        options.permissionsPassword = c.permissionsPassword;
        BatchSettings settings;
        const StandardSecuritySettings before = settings.Policy.Security;
        // Only the start of each error is pinned; the second call puts the full text into the
        // failure message. "Print, COPY,Fly" shows that names ignore case and surrounding spaces,
        // and that the unknown name is reported as written.
        EXPECT_TRUE(ApplyRunOptions(options, settings).starts_with(c.error))
            << ApplyRunOptions(options, settings);
        // Even "print", which comes before the bad name in "print,fly", is not applied.
        EXPECT_EQ(settings.Policy.Security, before);
    }
}

TEST(RunOptionsTest, OtherOptionsReachTheirFields) {
    RunOptions options;
    options.outputFolder = "/srv/out";
    options.passwordFile = "/srv/records.xml";
    options.openPassword = false;
    options.permissionsPassword = true;
    options.method = 4;
    options.minLength = 6;
    options.maxLength = 9;
    options.pattern = "UU99S";
    // Overwrite is the inverse of DoNotOverwrite, so true clears it.
    options.overwrite = true;
    options.append = false;
    options.linearize = true;
    BatchSettings settings;
    ASSERT_EQ(ApplyRunOptions(options, settings), "");
    EXPECT_EQ(settings.OutputFolder, "/srv/out");
    EXPECT_EQ(settings.PasswordFile, "/srv/records.xml");
    EXPECT_FALSE(settings.Policy.HasOpenPassword);
    EXPECT_TRUE(settings.Policy.HasPermissionPassword);
    EXPECT_EQ(settings.Password.Method, 4);
    EXPECT_EQ(settings.Password.MinLength, 6);
    EXPECT_EQ(settings.Password.MaxLength, 9);
    EXPECT_EQ(settings.Password.Pattern, "UU99S");
    EXPECT_FALSE(settings.DoNotOverwrite);
    EXPECT_FALSE(settings.AppendPasswords);
    EXPECT_TRUE(settings.SaveLinearized);
    // With the open password turned off, only the permissions password is described.
    EXPECT_EQ(DescribePasswords(settings.Policy), "a permissions password");
}

// In these cases the method must be 0 to 4, the minimum lies between 5 and the maximum, and the
// maximum's cap depends on the method: 255 for method 1, 65535 for method 4. The allowed range in
// each message runs from the other bound to the cap, as in "10 to 255" for a minimum of 10.
TEST(RunOptionsTest, GeneratorProblemsSayTheAllowedRange) {
    struct Case {
        std::int32_t method, min, max;
        std::string problem;  // empty: usable
    } cases[] = {
        {3, 10, 14, ""},
        {0, 5, 5, ""},
        {0, 255, 255, ""},
        {2, 5, 65535, ""},
        {9, 10, 14, "the password method 9 is not known; the methods are 0 to 4."},
        {-1, 10, 14, "the password method -1 is not known; the methods are 0 to 4."},
        {3, 20, 14,
         "the minimum password length (20) is greater than the maximum length (14); the minimum "
         "may be 5 to 14."},
        {1, 10, 256,
         "passwords of this method are at most 255 characters long; the maximum length is 256 and "
         "may be 10 to 255."},
        {4, 10, 65536,
         "passwords of this method are at most 65535 characters long; the maximum length is 65536 "
         "and may be 10 to 65535."},
    };
    // Each case starts from a default generator with only the method and the two lengths replaced.
    for (const auto& c : cases) {
        PasswordGeneratorSettings generator;
        generator.Method = c.method;
        generator.MinLength = c.min;
        generator.MaxLength = c.max;
        EXPECT_EQ(GeneratorProblem(generator), c.problem)
            << c.method << " " << c.min << " " << c.max;
    }
}

// Names ignore case and surrounding spaces; numbers are accepted only as a single digit from 0 to
// 4, so "04", "5" and "-1" are refused, and a space in place of the hyphen is refused too.
TEST(RunOptionsTest, MethodsByNumberOrName) {
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"0", 0},
        {"pronounceable", 0},
        {"pronounceable-mixed", 1},
        {"symbols", 2},
        {"3", 3},
        {"alnum", 3},
        {"pattern", 4},
        {"5", std::nullopt},
        {"-1", std::nullopt},
        {"Pattern", 4},
        {"SYMBOLS", 2},
        {" alnum ", 3},
        {"pronounceable mixed", std::nullopt},
        {"", std::nullopt},
        {"04", std::nullopt},
    };
    for (const auto& [text, method] : cases) {
        EXPECT_EQ(ParseMethod(text), method) << text;
    }
}

// Setting from text succeeds in every case; the problem is found only afterwards by checking the
// stored record, so a value can be stored that will not read back as set.
TEST(RunOptionsTest, StoredValuesMustReadBackAsSet) {
    struct Case {
        const char* key;
        std::string value;
        const char* problem;  // start of it; empty: accepted
    } cases[] = {
        {"OutputFolder", "/srv/out", ""},
        {"OutputFolder", "/srv/\xC3\xA4", ""},
        {"OutputFolder", "/srv/\xFF", "setting OutputFolder takes UTF-8 text"},
        {"OutputFolder", "/srv/\xC0\xAF", "setting OutputFolder takes UTF-8 text"},
        {"OutputFolder", "/srv/\xED\xA0\x80", "setting OutputFolder takes UTF-8 text"},
        {"Policy.KeyLength", "8", "setting Policy.KeyLength takes 16 or more"},
        {"Policy.KeyLength", "32", ""},
        {"Policy.Security.Password", " secret",
         "setting Policy.Security.Password can't start with white space"},
        {"Policy.Security.PermPassword", "secret ", ""},
    };
    // In these cases, bytes that do not form well-formed UTF-8 are refused, a key length below 16
    // is refused while 32 is accepted, and white space is refused at the start of a password but
    // accepted at its end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + (" " + c.value));
        BatchSettings settings;
        std::string error;
        ASSERT_TRUE(SetSettingFromText(settings, c.key, c.value, error)) << error;
        const std::string problem = StoredValueProblem(settings, c.key);
        // An empty expected problem means the value is accepted; otherwise only the start of the
        // problem is compared.
        if (std::string(c.problem).empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
        }
    }
}

}  // namespace
