/*
 * Turns the choices a front end gives for one run into changes on the settings record, and checks
 * single values before they are stored or used. One table pairs each --allow permission name with
 * a pointer to its StandardSecuritySettings flag. ApplyAllowList, KeepPermissionInvariant and
 * DescribePermissions all walk that table, so its order is the order in which names are listed and
 * described. ApplyRunOptions applies the optional choices first, then the allow list, and calls
 * KeepPermissionInvariant last so that the flags match the final permissions-password switch. The
 * remaining functions convert or check one value each: method names, "~" locations, generator
 * lengths, UTF-8, and how a stored setting would read back.
 */
#include "settings/RunOptions.h"

#include "passwords/PasswordGenerator.h"
#include "platform/Files.h"
#include "platform/KnownFolders.h"
#include "platform/Translation.h"
#include "settings/SettingsFields.h"
#include "settings/SettingsFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace {

// A name typed in --allow together with the flag it controls. The flag is a pointer to member, so
// one loop can set or read any of the seven flags on any record.
struct Permission {
    std::string_view name;
    bool StandardSecuritySettings::*flag;
};

// AllowAll is not in the table; each function that walks the table sets or reads it separately.
constexpr std::array<Permission, 7> kPermissions = {{
    {"print", &StandardSecuritySettings::CanPrint},
    {"edit", &StandardSecuritySettings::CanEdit},
    {"notes", &StandardSecuritySettings::CanEditNotes},
    {"forms", &StandardSecuritySettings::CanFillForms},
    {"templates", &StandardSecuritySettings::CanCreateTemplates},
    {"assembly", &StandardSecuritySettings::CanAssemble},
    {"copy", &StandardSecuritySettings::CanCopy},
}};

// Whether two words are the same, without regard to the case of ASCII letters.
bool SameWord(std::string_view a, std::string_view b) {
    // The size test comes first so std::equal never reads past `b`. Each char is cast to unsigned
    // char because std::tolower is undefined for negative values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Trims spaces and tabs at both ends; for example " edit\t" becomes "edit". Empty or all-blank
// text gives an empty view.
std::string_view WithoutBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Builds "print, edit, notes, forms, templates, assembly, copy" in table order and fills it into
// the translated hint used by the unknown-permission message.
std::string JoinedPermissionNames() {
    std::string names;
    for (const auto& permission : kPermissions) {
        names += (names.empty() ? "" : ", ") + std::string(permission.name);
    }
    // TRANSLATORS: {0} lists the permission names of --allow; they and "none" are typed as they
    // are.
    return FillIn(Tr("{0}, or none"), {names});
}

}  // namespace

// Built once, on the first call, from the table, so it keeps the table's order; the views point at
// the table's string literals.
const std::vector<std::string_view>& PermissionNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> list;
        list.reserve(kPermissions.size());
        for (const auto& permission : kPermissions) {
            list.push_back(permission.name);
        }
        return list;
    }();
    return names;
}

// Works on a copy, so a bad name returns before `security` is touched. Every flag and AllowAll are
// cleared first, so only the names given end up granted; "none" (any case, blanks ignored)
// therefore grants nothing.
std::string ApplyAllowList(std::string_view list, StandardSecuritySettings& security) {
    StandardSecuritySettings changed = security;
    for (const auto& permission : kPermissions) {
        changed.*permission.flag = false;
    }
    changed.AllowAll = false;
    if (!SameWord(WithoutBlanks(list), "none")) {
        std::size_t start = 0;
        // The `<=` reads the piece after the last comma, or the whole list when there is no comma.
        // For "Print, copy" the items are "Print", then "copy"; start then becomes 12, past size
        // 11, and the loop ends. An empty list or a trailing comma yields an empty item, which
        // matches no name and is refused.
        while (start <= list.size()) {
            // find gives npos once no comma remains; min clamps it to the end of the list.
            const std::size_t comma = std::min(list.find(',', start), list.size());
            const std::string_view item = WithoutBlanks(list.substr(start, comma - start));
            start = comma + 1;
            const Permission* found = nullptr;
            for (const auto& permission : kPermissions) {
                if (SameWord(item, permission.name)) {
                    found = &permission;
                }
            }
            if (found == nullptr) {
                return FillIn(Tr("unknown permission '{0}' in --allow; use {1}."),
                              {item, JoinedPermissionNames()});
            }
            changed.*found->flag = true;
            // Compares member pointers to recognise the edit flag.
            if (found->flag == &StandardSecuritySettings::CanEdit) {
                changed.CanCreateTemplates = true;
            }
        }
    }
    security = changed;
    return {};
}

// With a permissions password, only AllowAll is cleared and the seven flags are left exactly as
// they stand.
void KeepPermissionInvariant(SecurityPolicy& policy) {
    StandardSecuritySettings& security = policy.Security;
    if (!policy.HasPermissionPassword) {
        security.AllowAll = true;
        for (const auto& permission : kPermissions) {
            security.*permission.flag = true;
        }
    } else {
        security.AllowAll = false;
    }
}

std::string DescribePermissions(const SecurityPolicy& policy) {
    const StandardSecuritySettings& security = policy.Security;
    // Either switch alone means "no restrictions", whatever the seven flags hold.
    if (!policy.HasPermissionPassword || security.AllowAll) {
        return Tr("no restrictions");
    }
    std::string allowed;
    std::string denied;
    for (const auto& permission : kPermissions) {
        // Each name goes to one of the two lists, in table order. With only print and copy set,
        // the result is "allows print, copy; denies edit, notes, forms, templates, assembly".
        std::string& list = security.*permission.flag ? allowed : denied;
        list += (list.empty() ? "" : ", ") + std::string(permission.name);
    }
    // All seven flags granted reads the same as no restrictions.
    if (denied.empty()) {
        return Tr("no restrictions");
    }
    // TRANSLATORS: {0} and {1} list permission names of --allow, which are typed as they are.
    return allowed.empty() ? FillIn(Tr("allows nothing; denies {1}"), {allowed, denied})
                           : FillIn(Tr("allows {0}; denies {1}"), {allowed, denied});
}

// Covers all four combinations of the two switches; with neither switch set, the text is "no
// password".
std::string DescribePasswords(const SecurityPolicy& policy) {
    if (policy.HasOpenPassword && policy.HasPermissionPassword) {
        // TRANSLATORS: this and the next three texts end "Securing 3 documents with AES-128 and
        // ... each".
        return Tr("an open password and a permissions password");
    }
    if (policy.HasOpenPassword) {
        return Tr("an open password");
    }
    return policy.HasPermissionPassword ? Tr("a permissions password") : Tr("no password");
}

const std::vector<std::string_view>& MethodNames() {
    // The index of each name is the method number, matching the PasswordMethod values 0 to 4.
    static const std::vector<std::string_view> names = {"pronounceable", "pronounceable-mixed",
                                                        "symbols", "alnum", "pattern"};
    return names;
}

std::optional<std::int32_t> ParseMethod(std::string_view text) {
    const auto& names = MethodNames();
    for (std::size_t method = 0; method < names.size(); ++method) {
        // Blanks are trimmed on both sides. " alnum " and "3" both give 3, while "03" matches
        // neither a name nor to_string(3) and gives nullopt.
        if (SameWord(WithoutBlanks(text), names[method]) ||
            WithoutBlanks(text) == std::to_string(method)) {
            return static_cast<std::int32_t>(method);
        }
    }
    return std::nullopt;
}

std::string MethodChoices() {
    std::string names;
    for (std::size_t method = 0; method < MethodNames().size(); ++method) {
        names += (method == 0 ? "" : ", ") + std::string(MethodNames()[method]);
    }
    // TRANSLATORS: {0} lists the names of the password types, which are typed as they are.
    return FillIn(Tr("0-4 or {0}"), {names});
}

bool SettingValueToStore(std::string_view key, const std::string& given, std::string& value,
                         std::string& error) {
    // Starts from the given text, so every key that is not converted below is stored exactly as
    // given.
    value = given;
    if (key == "Password.Method") {
        if (const std::optional<std::int32_t> method = ParseMethod(given)) {
            value = std::to_string(*method);
        } else if (given.find_first_of("0123456789") == std::string::npos) {
            // TRANSLATORS: {0} lists the numbers and names of the password types; {1} is the
            // value given.
            error = FillIn(Tr("setting Password.Method takes a whole number or a name ({0}), not "
                              "\"{1}\"."),
                           {MethodChoices(), given});
            // Refused only when the text has no digit at all. Text with a digit that names no
            // method, such as "7", returns true with the value left as given.
            return false;
        }
        return true;
    }
    // Only the two locations get path handling. An empty location stays empty instead of being
    // turned into the working folder.
    if ((key != "OutputFolder" && key != "PasswordFile") || given.empty()) {
        return true;
    }
    if (given.starts_with('~')) {
        const std::size_t slash = given.find('/');
        // A slash at index 1 means "~/...", and "~" alone is the home folder; anything else, such
        // as "~bob/x", is refused. substr(0, slash) quotes "~bob"; when there is no slash (npos),
        // it quotes the whole text.
        if (slash != 1 && given != "~") {
            // TRANSLATORS: {0} is a setting's key, {1} the value given, {2} its "~name" part.
            error = FillIn(Tr("setting {0} can't be {1}: \"{2}\" names another user's home "
                              "folder, which is not looked up; give the full path."),
                           {key, given, given.substr(0, slash)});
            return false;
        }
        const std::string home = HomeFolder();
        if (home.empty()) {
            error = FillIn(Tr("setting {0} can't be {1}: the home folder is not known ($HOME is "
                              "not set); give the full path."),
                           {key, given});
            return false;
        }
        // With home "/home/u", "~/out" becomes "/home/u/out" and "~" becomes "/home/u".
        value = home + given.substr(1);
    }
    // A saved relative location would move with every run's working folder.
    value = AbsolutePath(value);
    return true;
}

std::string GeneratorProblem(const PasswordGeneratorSettings& generator) {
    // The checks run in order and the first failure is returned, so a bad method hides any length
    // problem.
    if (generator.Method < kMethodPronounceable || generator.Method > kMethodCustomPattern) {
        return FillIn(Tr("the password method {0} is not known; the methods are 0 to 4."),
                      {std::to_string(generator.Method)});
    }
    // Called only once the method is known to be in range.
    const int longest = LongestPasswordFor(generator.Method);
    if (generator.MinLength > generator.MaxLength) {
        // TRANSLATORS: {0} is the minimum length, {1} the maximum length.
        return FillIn(Tr("the minimum password length ({0}) is greater than the maximum length "
                         "({1}); the minimum may be 5 to {1}."),
                      {std::to_string(generator.MinLength), std::to_string(generator.MaxLength)});
    }
    if (generator.MaxLength > longest) {
        // TRANSLATORS: {0} is the longest password of the method, {1} the maximum length set,
        // {2} the least maximum length allowed.
        return FillIn(Tr("passwords of this method are at most {0} characters long; the maximum "
                         "length is {1} and may be {2} to {0}."),
                      {std::to_string(longest), std::to_string(generator.MaxLength),
                       std::to_string(std::max(generator.MinLength, 5))});
    }
    return {};
}

std::string ApplyRunOptions(const RunOptions& options, BatchSettings& settings) {
    // Refused before anything changes, but only when --no-permissions-password is given
    // explicitly; an unset permissionsPassword passes.
    if (options.allow && options.permissionsPassword == false) {
        return Tr(
            "--allow restricts through a permissions password; it cannot go with "
            "--no-permissions-password.");
    }
    if (options.outputFolder) {
        settings.OutputFolder = *options.outputFolder;
    }
    if (options.passwordFile) {
        settings.PasswordFile = *options.passwordFile;
    }
    if (!options.recipients.empty()) {
        // A given list replaces the stored one, with empty entries and repeats dropped.
        settings.PasswordFileRecipients = RecipientsList(options.recipients);
    }
    SecurityPolicy& policy = settings.Policy;
    if (options.openPassword) {
        policy.HasOpenPassword = *options.openPassword;
    }
    if (options.permissionsPassword) {
        policy.HasPermissionPassword = *options.permissionsPassword;
    }
    if (options.allow) {
        if (std::string error = ApplyAllowList(*options.allow, policy.Security); !error.empty()) {
            return error;
        }
        // Forced on after the list is applied, so the denials take effect; the invariant call
        // below then clears AllowAll.
        policy.HasPermissionPassword = true;
    }
    // When no permissions password is set in the end, this turns every flag back on, whatever the
    // stored settings said.
    KeepPermissionInvariant(policy);
    PasswordGeneratorSettings& generator = settings.Password;
    if (options.method) {
        generator.Method = *options.method;
    }
    if (options.minLength) {
        generator.MinLength = *options.minLength;
    }
    if (options.maxLength) {
        generator.MaxLength = *options.maxLength;
    }
    if (options.pattern) {
        generator.Pattern = *options.pattern;
    }
    if (options.overwrite) {
        settings.DoNotOverwrite = !*options.overwrite;
    }
    if (options.append) {
        settings.AppendPasswords = *options.append;
    }
    if (options.linearize) {
        // Linearize can only switch saving linearized on; when absent, the stored setting stays.
        settings.SaveLinearized = true;
    }
    return {};
}

// Walks one sequence at a time: the lead byte sets the number of continuation bytes and the
// allowed range of the first one.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t continuations = 0;
        // Only the first continuation byte gets narrowed bounds; later ones must always be 0x80 to
        // 0xBF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;  // range of the first continuation byte
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 are left out because they can only encode overlong two-byte forms. Leads
        // of 0xF5 and above, and stray continuation bytes, fall to the final else.
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            // E0 needs A0 or more, or the form is overlong. ED allows at most 9F, which rules out
            // surrogates D800 to DFFF. F0 needs 90 or more, and F4 allows at most 8F, which stops
            // values past U+10FFFF.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // Fewer bytes remain after the lead than it needs. A lone "\xC3" at the end gives 1 <= 1
        // and is rejected.
        if (text.size() - i <= continuations) {
            return false;
        }
        for (std::size_t k = 1; k <= continuations; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        // "é" is C3 A9: one continuation, A9 lies within 80 to BF, and i advances by 2.
        i += continuations + 1;
    }
    return true;
}

std::string SaveFileProblem(const BatchSettings& settings) {
    if (settings.SaveFile) {
        return {};
    }
    return Tr(
        "SaveFile is false: no secured copy would be made, yet every document would be "
        "counted as secured and recorded.");
}

std::string StoredValueProblem(BatchSettings& settings, std::string_view key) {
    const SettingField* field = FindSettingField(key);
    // Unknown keys report no problem.
    if (field == nullptr) {
        return {};
    }
    const std::string name(key);
    if (const std::string_view kind = SettingKindName(*field, settings);
        kind == "text" || kind == "list") {
        const std::string value = SettingValueText(settings, *field);
        if (!IsUtf8(value)) {
            return FillIn(Tr("setting {0} takes UTF-8 text; the settings file can't hold other "
                             "bytes."),
                          {name});
        }
        if (value.size() > kLongestSettingText) {
            return FillIn(Tr("setting {0} takes at most {1} bytes."),
                          {name, std::to_string(kLongestSettingText)});
        }
    }
    if (key == "SaveFile") {
        return SaveFileProblem(settings);
    }
    if (key == "Policy.KeyLength" && settings.Policy.KeyLength < 16) {
        return Tr(
            "setting Policy.KeyLength takes 16 or more; a smaller key length is read back as "
            "16.");
    }
    if (key == "Policy.Security.Password" || key == "Policy.Security.PermPassword") {
        const std::string value = SettingValueText(settings, *field);
        // The non-empty test comes first, so front() is only read when there is a character.
        if (!value.empty() && std::strchr(" \t\r\n\v\f", value.front()) != nullptr) {
            return FillIn(Tr("setting {0} can't start with white space; it is removed when the "
                             "settings are read."),
                          {name});
        }
    }
    return {};
}
