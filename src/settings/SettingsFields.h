// Every stored field of BatchSettings by its key path ("Policy.Security.CanPrint"), in the order
// the settings file stores them, with typed access for showing and changing one field.
#pragma once

#include "settings/BatchSettings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using SettingRef = std::variant<std::int32_t*, bool*, std::string*, std::vector<std::string>*>;

struct SettingField {
    std::string_view key;
    SettingRef (*access)(BatchSettings& settings);
};

// All stored fields; run-time members are not among them.
const std::vector<SettingField>& SettingFields();

// The field with this key path, or nullptr.
const SettingField* FindSettingField(std::string_view key);

// Copies every stored field of `from` into `to`; run-time members stay as they are.
void CopyStoredSettings(BatchSettings& from, BatchSettings& to);

// Why the command line leaves the setting `key` alone (it neither shows nor changes it, as the
// run decides it otherwise), or empty when the command line uses it. The desktop window and the
// settings file keep every field. In English: Tr() gives the reason in the user's language.
std::string_view CommandLineIgnores(std::string_view key);

// The value as text: integers in decimal, bools as true/false, texts unchanged, lists with one
// entry a line.
std::string SettingValueText(BatchSettings& settings, const SettingField& field);

// The kind of a field as a word: "integer", "bool", "text" or "list".
std::string_view SettingKindName(const SettingField& field, BatchSettings& settings);

// Sets the field named `key` from `text`. Integers take a decimal 32-bit value; bools take
// true/false, yes/no, on/off or 1/0; lists take one entry a line (RecentFoldersList applies;
// PasswordFile.Recipients also takes entries separated by commas, and RecipientsList applies).
// Returns false with `error` set for an unknown key or a value of the wrong type; the settings are
// then unchanged.
bool SetSettingFromText(BatchSettings& settings, std::string_view key, std::string_view text,
                        std::string& error);
