// The choices a front end offers for one run, applied to the settings record, and the rules that
// keep the record usable. Every function that can refuse returns an error text; empty means
// accepted.
#pragma once

#include "settings/BatchSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Choices for one run; each one changes the settings only when it is given.
struct RunOptions {
    std::optional<std::string> outputFolder;
    std::optional<std::string> passwordFile;
    std::optional<bool> openPassword;
    std::optional<bool> permissionsPassword;
    // Comma-separated permission names (PermissionNames()) or "none": the named permissions are
    // granted, every other one denied, and a permissions password is used.
    std::optional<std::string> allow;
    std::optional<std::int32_t> method;
    std::optional<std::int32_t> minLength;
    std::optional<std::int32_t> maxLength;
    std::optional<std::string> pattern;
    std::optional<bool> overwrite;
    std::optional<bool> append;
    bool linearize = false;
    // Recipients of an encrypted password file; when any are given they replace the settings'.
    std::vector<std::string> recipients;
};

// Applies `options` to `settings`, then keeps the permission invariant. On an error text the
// settings may be partly changed; the run must not go on.
std::string ApplyRunOptions(const RunOptions& options, BatchSettings& settings);

// The permission names of `allow`, in the order the settings list them.
const std::vector<std::string_view>& PermissionNames();

// Grants the permissions named in `list` (in any letter case, blanks around a name ignored) and
// denies the others. "edit" also grants "templates":
// a template page is an edit, so allowing edits while denying templates would still deny every
// edit. On an error text `security` is unchanged.
std::string ApplyAllowList(std::string_view list, StandardSecuritySettings& security);

// As the settings sheet keeps them: without a permissions password nothing is restricted;
// with one, AllowAll is off and the seven switches decide.
void KeepPermissionInvariant(SecurityPolicy& policy);

// "no restrictions", or "allows print, copy; denies edit, ..." (names as for `allow`).
std::string DescribePermissions(const SecurityPolicy& policy);

// Which passwords every document gets, in the user's language: "an open password", "a permissions
// password" or both.
std::string DescribePasswords(const SecurityPolicy& policy);

// The method named by its number 0-4 or by its name (MethodNames()), in any letter case.
std::optional<std::int32_t> ParseMethod(std::string_view text);
const std::vector<std::string_view>& MethodNames();  // indexed by method number
// "0-4 or pronounceable, pronounceable-mixed, symbols, alnum, pattern"
std::string MethodChoices();

// The value that `settings set KEY VALUE` stores for `given`: a password method by its name as
// its number; a location (OutputFolder, PasswordFile) with a leading "~" or "~/" for the home
// folder, as a full path. False with `error` set for "~name" (another user's home folder is
// not looked up) or "~" without a known home folder.
bool SettingValueToStore(std::string_view key, const std::string& given, std::string& value,
                         std::string& error);

// Why `generator` cannot make passwords beyond the length check of validation: an unknown
// method, the minimum above the maximum, or a maximum longer than the method makes. Each text
// says the allowed range. Empty when it can.
std::string GeneratorProblem(const PasswordGeneratorSettings& generator);

// Why the value now in the setting `key` would not be read back from the settings file as it
// is (text that is not UTF-8 or longer than kLongestSettingText, a key length below 16, a stored
// password starting with white space), or empty.
std::string StoredValueProblem(BatchSettings& settings, std::string_view key);

// Why the settings would not make a secured copy of each document, though a run counts and
// records every document as secured (SaveFile false), or empty. Only the desktop command runs
// such settings, as it always did; the command line refuses them.
std::string SaveFileProblem(const BatchSettings& settings);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);
