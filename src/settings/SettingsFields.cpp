/*
 * Maps each stored key to the BatchSettings member it names, and reads, writes, copies and
 * describes settings through that map. Each entry's accessor returns a SettingRef, a variant
 * holding a pointer to an int32, bool, string or string list. Every function chooses its handling
 * by which pointer the variant holds, so a member listed in the table is found, shown, parsed from
 * text and copied without further code. Run-time members are absent from the table and are never
 * touched here.
 */
#include "settings/SettingsFields.h"

#include "platform/Translation.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// Pairs the key text with a captureless lambda that returns the member's address; the member's
// type picks the SettingRef alternative.
#define SETTING(path, member)                                          \
    SettingField {                                                     \
        path, [](BatchSettings& s) -> SettingRef { return &s.member; } \
    }

// FindSettingField returns the first entry whose key matches, and CopyStoredSettings and the other
// walks follow this order.
const std::vector<SettingField> kFields = {
    SETTING("InputType", InputType),
    SETTING("Policy.HasOpenPassword", Policy.HasOpenPassword),
    SETTING("Policy.HasPermissionPassword", Policy.HasPermissionPassword),
    SETTING("Policy.KeyLength", Policy.KeyLength),
    SETTING("Policy.Security.PasswordProtect", Policy.Security.PasswordProtect),
    SETTING("Policy.Security.CanCopy", Policy.Security.CanCopy),
    SETTING("Policy.Security.CanEdit", Policy.Security.CanEdit),
    SETTING("Policy.Security.CanEditNotes", Policy.Security.CanEditNotes),
    SETTING("Policy.Security.CanPrint", Policy.Security.CanPrint),
    SETTING("Policy.Security.CanFillForms", Policy.Security.CanFillForms),
    SETTING("Policy.Security.CanAssemble", Policy.Security.CanAssemble),
    SETTING("Policy.Security.CanCreateTemplates", Policy.Security.CanCreateTemplates),
    SETTING("Policy.Security.AllowAll", Policy.Security.AllowAll),
    SETTING("Policy.Security.UseAes256", Policy.Security.UseAes256),
    SETTING("Policy.Security.Password", Policy.Security.Password),
    SETTING("Policy.Security.PermPassword", Policy.Security.PermPassword),
    SETTING("Policy.Security.UseDataSourceForOpenPassword",
            Policy.Security.UseDataSourceForOpenPassword),
    SETTING("Policy.Security.UseDataSourceForPermissionsPassword",
            Policy.Security.UseDataSourceForPermissionsPassword),
    SETTING("Policy.Security.PasswordField", Policy.Security.PasswordField),
    SETTING("Policy.Security.PermPasswordField", Policy.Security.PermPasswordField),
    SETTING("Policy.Security.DataSourceFile", Policy.Security.DataSourceFile),
    SETTING("Password.Method", Password.Method),
    SETTING("Password.Pattern", Password.Pattern),
    SETTING("Password.MinLength", Password.MinLength),
    SETTING("Password.MaxLength", Password.MaxLength),
    SETTING("PasswordFile", PasswordFile),
    SETTING("PasswordFile.Recipients", PasswordFileRecipients),
    SETTING("OutputFolder", OutputFolder),
    SETTING("SaveFile", SaveFile),
    SETTING("DoNotOverwrite", DoNotOverwrite),
    SETTING("AppendPasswords", AppendPasswords),
    SETTING("SaveLinearized", SaveLinearized),
    SETTING("RecentInputFolders", RecentInputFolders),
    SETTING("WindowPlacements", WindowPlacements),
};

#undef SETTING

// Compares in lower case, so "Yes" and "ON" are accepted while "2" is refused. `value` is only
// written when a word matches.
bool ParseBool(std::string_view text, bool& value) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "true" || lower == "yes" || lower == "on" || lower == "1") {
        value = true;
        return true;
    }
    if (lower == "false" || lower == "no" || lower == "off" || lower == "0") {
        value = false;
        return true;
    }
    return false;
}

bool ParseInt(std::string_view text, std::int32_t& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // One leading '+' is skipped because std::from_chars does not accept it; "++1" still fails.
    if (first != last && *first == '+') {
        ++first;
    }
    std::int32_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    // The whole text must be the number: "12 " is refused, "+" alone leaves first equal to last
    // and is refused, and an out-of-range result sets errc and is refused. `value` is written only
    // on success.
    if (error != std::errc() || end != last || first == last) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace

const std::vector<SettingField>& SettingFields() {
    return kFields;
}

// Returns the untranslated reason (TR_NOOP only marks it), or an empty view for any key not
// listed. Lookup is linear and case-sensitive.
std::string_view CommandLineIgnores(std::string_view key) {
    struct Ignored {
        std::string_view key;
        std::string_view reason;
    };
    static constexpr Ignored kIgnored[] = {
        {"InputType", TR_NOOP("a run secures the folder or the files it is given")},
        {"WindowPlacements",
         TR_NOOP("where the desktop windows were last; the command line has none")},
        {"Policy.KeyLength",
         TR_NOOP("the key length follows from Policy.Security.UseAes256 (AES-128 or AES-256)")},
        {"Policy.Security.PasswordProtect",
         TR_NOOP("a run sets it from Policy.HasOpenPassword and Policy.HasPermissionPassword")},
        {"Policy.Security.AllowAll",
         TR_NOOP("the permissions follow from Policy.HasPermissionPassword and the "
                 "Policy.Security.Can... settings")},
        {"Policy.Security.Password",
         TR_NOOP("every document gets its own passwords, drawn by the run or taken from "
                 "--passwords-from; the settings never hold a password")},
        {"Policy.Security.PermPassword",
         TR_NOOP("every document gets its own passwords, drawn by the run or taken from "
                 "--passwords-from; the settings never hold a password")},
    };
    for (const auto& ignored : kIgnored) {
        if (ignored.key == key) {
            return ignored.reason;
        }
    }
    return {};
}

// Linear, exact, case-sensitive match on the key.
const SettingField* FindSettingField(std::string_view key) {
    for (const auto& field : kFields) {
        if (field.key == key) {
            return &field;
        }
    }
    return nullptr;
}

// BatchSettings cannot be copied, so this copies the table fields one by one. Both sides come from
// the same accessor, so the target holds the same pointer type; std::get with the source's type
// picks it.
void CopyStoredSettings(BatchSettings& from, BatchSettings& to) {
    for (const auto& field : kFields) {
        const SettingRef target = field.access(to);
        std::visit([&target](auto* source) { *std::get<decltype(source)>(target) = *source; },
                   field.access(from));
    }
}

// List entries are joined with newlines, so "a" and "b" become "a\nb", which is the form
// SetSettingFromText splits again.
std::string SettingValueText(BatchSettings& settings, const SettingField& field) {
    const SettingRef ref = field.access(settings);
    if (const auto* integer = std::get_if<std::int32_t*>(&ref)) {
        return std::to_string(**integer);
    }
    if (const auto* flag = std::get_if<bool*>(&ref)) {
        return **flag ? "true" : "false";
    }
    if (const auto* list = std::get_if<std::vector<std::string>*>(&ref)) {
        std::string text;
        for (const auto& entry : **list) {
            text += (text.empty() ? "" : "\n") + entry;
        }
        return text;
    }
    return *std::get<std::string*>(ref);
}

// Any member that is not an integer, list or bool is named "text".
std::string_view SettingKindName(const SettingField& field, BatchSettings& settings) {
    const SettingRef ref = field.access(settings);
    if (std::holds_alternative<std::int32_t*>(ref)) {
        return "integer";
    }
    if (std::holds_alternative<std::vector<std::string>*>(ref)) {
        return "list";
    }
    return std::holds_alternative<bool*>(ref) ? "bool" : "text";
}

// When a parse fails, the member keeps its old value, since ParseInt and ParseBool only write on
// success.
bool SetSettingFromText(BatchSettings& settings, std::string_view key, std::string_view text,
                        std::string& error) {
    const SettingField* field = FindSettingField(key);
    if (field == nullptr) {
        error = FillIn(Tr("Unknown setting: {0}."), {key});
        return false;
    }
    const SettingRef ref = field->access(settings);
    if (auto* integer = std::get_if<std::int32_t*>(&ref)) {
        if (!ParseInt(text, **integer)) {
            error = FillIn(Tr("Setting {0} takes a whole number, not \"{1}\"."), {key, text});
            return false;
        }
        return true;
    }
    if (auto* flag = std::get_if<bool*>(&ref)) {
        if (!ParseBool(text, **flag)) {
            error = FillIn(Tr("Setting {0} takes true or false, not \"{1}\"."), {key, text});
            return false;
        }
        return true;
    }
    if (auto* list = std::get_if<std::vector<std::string>*>(&ref)) {
        // Recipients hold no comma, so a list of them may be given on one line as well.
        const bool recipients = *list == &settings.PasswordFileRecipients;
        std::vector<std::string> entries;
        // The `<=` keeps the last piece. Empty text yields one empty entry, which the list
        // functions drop, so the list is cleared.
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end =
                std::min(text.find_first_of(recipients ? "\n," : "\n", start), text.size());
            std::string_view entry = text.substr(start, end - start);
            if (recipients) {
                // Blanks around a recipient typed in a list are no part of it.
                entry.remove_prefix(std::min(entry.find_first_not_of(" \t\r"), entry.size()));
                entry.remove_suffix(entry.size() -
                                    std::min(entry.find_last_not_of(" \t\r") + 1, entry.size()));
            }
            entries.emplace_back(entry);
            start = end + 1;
        }
        **list = recipients ? RecipientsList(entries) : RecentFoldersList(entries);
        return true;
    }
    *std::get<std::string*>(ref) = std::string(text);
    return true;
}
