// sealbatch settings show | set KEY VALUE | reset | validate
#include "CliContext.h"
#include "plugin/HostCalls.h"
#include "settings/SettingsFields.h"
#include "settings/SettingsFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

enum class SettingsFileState { kMissing, kLoaded, kUnreadable };

// Loads the saved settings into `settings` as a run would, and tells what was found.
SettingsFileState LoadSavedSettings(BatchSettings& settings, const std::string& path) {
    EnsureParentFolder(path);
    if (settings.Load(path)) {
        return SettingsFileState::kLoaded;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? SettingsFileState::kUnreadable
                                            : SettingsFileState::kMissing;
}

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t continuations = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;  // range of the first continuation byte
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (text.size() - i <= continuations) {
            return false;
        }
        for (std::size_t k = 1; k <= continuations; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += continuations + 1;
    }
    return true;
}

// Values that the settings file would not give back as they were set are refused, so that what
// `set` stores is exactly what every later run reads.
bool StoresAsGiven(BatchSettings& settings, const std::string& key, std::string& error) {
    const SettingField* field = FindSettingField(key);
    if (field != nullptr && SettingKindName(*field, settings) == "text" &&
        !IsUtf8(SettingValueText(settings, *field))) {
        error = "Setting " + key + " takes UTF-8 text; the settings file can't hold other bytes.";
        return false;
    }
    if (key == "Policy.KeyLength" && settings.Policy.KeyLength < 16) {
        error =
            "Setting Policy.KeyLength takes 16 or more; a smaller key length is read back "
            "as 16.";
        return false;
    }
    if (key == "Policy.Security.Password" || key == "Policy.Security.PermPassword") {
        const std::string& value = key == "Policy.Security.Password"
                                       ? settings.Policy.Security.Password
                                       : settings.Policy.Security.PermPassword;
        if (!value.empty() && std::strchr(" \t\r\n\v\f", value.front()) != nullptr) {
            error = "Setting " + key +
                    " can't start with white space; it is removed when the settings are read.";
            return false;
        }
    }
    return true;
}

int ShowSettings(CliContext& context) {
    const std::string path = SettingsFilePath();
    const SettingsFileState state = LoadSavedSettings(context.settings, path);
    const char* status = state == SettingsFileState::kLoaded ? "saved settings"
                         : state == SettingsFileState::kMissing
                             ? "no file yet; the defaults apply"
                             : "can't be read; the defaults apply";
    std::printf("Settings file: %s (%s)\n", path.c_str(), status);
    std::size_t width = 0;
    for (const auto& field : SettingFields()) {
        width = std::max(width, field.key.size());
    }
    for (const auto& field : SettingFields()) {
        const std::string value = SettingValueText(context.settings, field);
        const bool isText = SettingKindName(field, context.settings) == "text";
        std::printf("  %-*s  %s\n", static_cast<int>(width), std::string(field.key).c_str(),
                    isText ? ("\"" + value + "\"").c_str() : value.c_str());
    }
    return kExitSuccess;
}

int SetSetting(CliContext& context, const std::string& key, const std::string& value) {
    const std::string path = SettingsFilePath();
    BatchSettings& settings = context.settings;
    if (LoadSavedSettings(settings, path) == SettingsFileState::kUnreadable) {
        // Saving now would replace every other stored value with its default.
        std::fprintf(stderr,
                     "sealbatch: the settings file %s can't be read; correct it or remove it "
                     "with 'sealbatch settings reset'\n",
                     path.c_str());
        return kExitUsage;
    }
    std::string error;
    if (!SetSettingFromText(settings, key, value, error) || !StoresAsGiven(settings, key, error)) {
        std::fprintf(stderr, "sealbatch: %s\n", error.c_str());
        return kExitUsage;
    }
    if (!settings.Save(path)) {
        std::fprintf(stderr, "sealbatch: can't save the settings file %s\n", path.c_str());
        return kExitFailure;
    }
    std::printf("%s = %s\n", key.c_str(),
                SettingValueText(settings, *FindSettingField(key)).c_str());
    return kExitSuccess;
}

int ResetSettings() {
    const std::string path = SettingsFilePath();
    if (::unlink(path.c_str()) == 0) {
        std::printf("Removed the settings file %s; the defaults apply.\n", path.c_str());
        return kExitSuccess;
    }
    if (errno == ENOENT) {
        std::printf("No settings file at %s; the defaults apply.\n", path.c_str());
        return kExitSuccess;
    }
    const int err = errno;
    std::fprintf(stderr, "sealbatch: can't remove the settings file %s: %s\n", path.c_str(),
                 std::strerror(err));
    return kExitFailure;
}

int ValidateSettings(CliContext& context) {
    context.LoadSettings();
    BatchSettings& settings = context.settings;
    if (settings.OutputFolder.empty() || settings.PasswordFile.empty()) {
        settings.ResetLocations();
    }
    if (!settings.Validate()) {
        return kExitUsage;  // Validate has shown its message on stderr
    }
    std::printf("Settings are valid.\n  Output folder: %s\n  Password file: %s\n",
                settings.OutputFolder.c_str(), settings.PasswordFile.c_str());
    return kExitSuccess;
}

}  // namespace

void AddSettingsCommand(CLI::App& app, CliContext& context) {
    CLI::App* settings =
        app.add_subcommand("settings", "Show, change, reset or check the saved settings");
    settings->require_subcommand(1);
    settings->add_subcommand("show", "Print the settings file's path and every setting")
        ->callback([&context] { context.run = [&context] { return ShowSettings(context); }; });

    CLI::App* set = settings->add_subcommand(
        "set", "Change one saved setting, e.g. 'Password.Method 2' or 'OutputFolder /srv/out'");
    auto key = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    set->add_option("KEY", *key, "The setting's key path, as 'settings show' lists it")->required();
    set->add_option("VALUE", *value,
                    "The new value (true/false for switches); put -- before a value that starts "
                    "with a dash")
        ->required();
    set->callback([&context, key, value] {
        context.run = [&context, key, value] { return SetSetting(context, *key, *value); };
    });

    settings->add_subcommand("reset", "Remove the settings file; the defaults apply again")
        ->callback([&context] { context.run = [] { return ResetSettings(); }; });

    settings
        ->add_subcommand("validate",
                         "Check the settings as a run would (empty locations get the defaults "
                         "under the documents folder; nothing is saved)")
        ->callback([&context] { context.run = [&context] { return ValidateSettings(context); }; });
}
