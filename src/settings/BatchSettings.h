// The one settings record: what to secure with, where to put results, how to make passwords.
// Field names are the keys under which the settings file stores them.
#pragma once

#include "platform/Translation.h"

#include <tinyxml.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Settings handed to the Standard security handler. Copied by value for each document.
struct StandardSecuritySettings {
    bool PasswordProtect = false;
    std::string Password;      // open password
    std::string PermPassword;  // permissions password
    bool UseDataSourceForOpenPassword = false;
    std::string PasswordField;
    bool UseDataSourceForPermissionsPassword = false;
    std::string PermPasswordField;
    // The CSV file the passwords of the switches above come from (PasswordSource.h); our own
    // setting, empty until one is chosen.
    std::string DataSourceFile;
    bool CanCopy = true;
    bool CanEdit = true;
    bool CanEditNotes = true;
    bool CanPrint = true;
    bool CanFillForms = true;
    bool CanAssemble = true;
    bool CanCreateTemplates = true;
    bool AllowAll = false;  // no restriction, whatever the seven flags say
    // Encrypt with AES-256 (a 32-byte key, PDF 2.0 security) instead of AES-128. Our own setting;
    // KeyLength keeps its stored meaning.
    bool UseAes256 = false;

    bool operator==(const StandardSecuritySettings&) const = default;
};

// The passwords a data source gives one document, or why it gives none.
struct SuppliedPasswords {
    bool found = false;
    std::string openPassword;
    std::string permissionsPassword;
    std::string error;  // when not found: the reason, naming the document
};

struct SecurityPolicy {
    bool HasOpenPassword = true;
    bool HasPermissionPassword = false;
    StandardSecuritySettings Security;
    std::int32_t KeyLength = 16;  // stored and loaded only; Security.UseAes256 picks the key

    bool operator==(const SecurityPolicy&) const = default;
};

// Generation methods of PasswordGeneratorSettings::Method; any other value generates as
// kMethodPronounceable.
enum PasswordMethod : std::int32_t {
    kMethodPronounceable = 0,
    kMethodPronounceableMixedCase = 1,
    kMethodLettersDigitsSymbols = 2,
    kMethodLettersDigits = 3,
    kMethodCustomPattern = 4,
};

struct PasswordGeneratorSettings {
    std::int32_t Method = kMethodLettersDigits;
    std::string Pattern = "CA9SCC9N";
    std::int32_t MinLength = 10;
    std::int32_t MaxLength = 14;
    // Run time only: every password handed out in the current batch.
    std::unordered_set<std::string> UsedPasswords;
};

// Kinds of PasswordFileKind.
enum PasswordFileKindValue : std::int32_t { kPasswordFileCsv = 0, kPasswordFileXml = 1 };

// The shortest password length the system accepts.
constexpr std::int32_t kMinimumPasswordLength = 5;

// The password file's lock, journal and withdrawal state while a batch holds it
// (passwords/PasswordFileInternal.h).
struct PasswordFileSession;

struct BatchSettings {
    BatchSettings() = default;
    BatchSettings(const BatchSettings&) = delete;
    BatchSettings& operator=(const BatchSettings&) = delete;
    // Does not close PasswordFileStream; the batch closes it before it returns.
    ~BatchSettings() = default;

    std::int32_t InputType = 1;  // 0: picked files; any other value: a folder and its subfolders
    SecurityPolicy Policy;
    PasswordGeneratorSettings Password;
    std::string PasswordFile;  // its last three characters decide the kind: "xml" or CSV
    // Key ids, fingerprints or e-mail addresses of the public keys an encrypted password file
    // (named "....gpg" or "....asc") is encrypted to; empty for a clear file.
    std::vector<std::string> PasswordFileRecipients;
    std::string OutputFolder;
    bool SaveFile = true;
    bool DoNotOverwrite = true;
    bool AppendPasswords = true;
    bool SaveLinearized = false;
    // The folders most recently secured from, newest first, each once, at most
    // kRecentInputFolderCount (RememberInputFolder keeps them so).
    std::vector<std::string> RecentInputFolders;
    // Where the desktop windows were last, as WithWindowPlace writes it; empty until one was
    // closed.
    std::string WindowPlacements;

    // Run time only, never stored: the password file while a batch runs.
    std::FILE* PasswordFileStream = nullptr;
    TiXmlDocument PasswordFileXml;
    std::int32_t PasswordFileKind = kPasswordFileCsv;
    std::shared_ptr<PasswordFileSession> PasswordFileRun;
    // Run time only: passwords from a data source by input path, taken instead of generated ones
    // for the passwords whose Policy.Security.UseDataSourceFor... switch is set.
    std::map<std::string, SuppliedPasswords> SuppliedPasswordsByInput;
    // Run time only: when set, the folder the inputs were collected from; each copy then goes to
    // its input's path relative to it below OutputFolder, instead of OutputFolder itself.
    std::string KeepTreeFolder;

    // Checks the settings before a batch. Shows the message of the first failed check through
    // HostAlert and returns false; true when every check passes. A passing check leaves the
    // password file's folder created.
    bool Validate();

    // Sets OutputFolder to <documents>/Sealbatch/ and PasswordFile to OutputFolder +
    // "Passwords.csv"; returns whether the folder could be made.
    bool ResetLocations();

    // Gives an empty OutputFolder or PasswordFile its default (as ResetLocations would) and
    // keeps a location that is set. Creates no folder: a run makes its folders when it starts,
    // so that one that is refused leaves none behind.
    void FillEmptyLocations();

    // The settings file (SettingsFile.cpp). Load reads every stored field, missing keys taking
    // their load defaults; false, with the record unchanged, when the file is missing, damaged
    // or holds a value of the wrong kind. Save writes every stored field, replacing the file
    // atomically (a new file gets mode 0600).
    bool Load(const std::string& path);
    bool Save(const std::string& path);
};

inline constexpr std::size_t kRecentInputFolderCount = 10;

// Puts `folder` first among settings.RecentInputFolders; an older entry of the same folder and
// entries beyond kRecentInputFolderCount go. An empty `folder` changes nothing.
void RememberInputFolder(BatchSettings& settings, const std::string& folder);

// `folders` as RecentInputFolders holds them: without empty entries and repeats (the first of
// each stays), at most kRecentInputFolderCount.
std::vector<std::string> RecentFoldersList(const std::vector<std::string>& folders);

// `recipients` as PasswordFileRecipients holds them: without empty entries and repeats (the first
// of each stays).
std::vector<std::string> RecipientsList(const std::vector<std::string>& recipients);

// A window's place on the screen, in its own units (its size as it would set it).
struct WindowPlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Maximized when it was left; x to height are then where it goes when it is restored.
    bool maximized = false;
    bool operator==(const WindowPlace&) const = default;
};

// The place stored for the window `name` in `placements` (entries "<name> <x> <y> <width>
// <height>", followed by " maximized" for a maximized window, joined by ';'); false when there is
// none, or it is damaged or has no area.
bool FindWindowPlace(const std::string& placements, std::string_view name, WindowPlace& place);

// `placements` with the entry of `name` replaced by `place` (or added). `name` has no spaces
// or ';'.
std::string WithWindowPlace(const std::string& placements, std::string_view name,
                            const WindowPlace& place);

// Validation messages, in the order of the checks; FirstValidationFailure gives them in the
// user's language.
inline constexpr const char* kMessagePasswordTooShort =
    TR_NOOP("Password length is too short. Increase password length and try again.");
inline constexpr const char* kMessageNoSecuritySelected = TR_NOOP(
    "No security settings are selected. Please specify what kind of password you want to add to "
    "input files.");
inline constexpr const char* kMessageInvalidPasswordFile = TR_NOOP(
    "Invalid path for a password file: %s.\nPlease select a different location and try again.");
inline constexpr const char* kMessageOutputFolderEmpty =
    TR_NOOP("Output folder is empty. Please specify output location and try again.");

// The first failing check's message, or an empty string when all pass. Has the side effect of
// the password-file check (creating its folder). Validate() shows this message.
std::string FirstValidationFailure(BatchSettings& settings);

// The same checks, with the password-file check asking `passwordFolderUsable` (given
// PasswordFile) instead of creating the folder; nothing is created.
std::string FirstValidationFailure(BatchSettings& settings,
                                   bool (*passwordFolderUsable)(const std::string& passwordFile));

// True when the generator settings satisfy the length check of validation.
bool PasswordLengthsAcceptable(const PasswordGeneratorSettings& generator);

// Fills the one %s of `format` with `value`.
std::string FormatMessage(const char* format, const std::string& value);
