// sealbatch settings show | validate
#include "CliContext.h"
#include "settings/SettingsFields.h"

#include <cstdio>

namespace {

int ShowSettings(CliContext& context) {
    context.LoadSettings();
    std::printf("Settings (defaults; Sealbatch keeps no settings file yet)\n");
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
    CLI::App* settings = app.add_subcommand("settings", "Show or check the saved settings");
    settings->require_subcommand(1);
    settings->add_subcommand("show", "Print every setting")->callback([&context] {
        context.run = [&context] { return ShowSettings(context); };
    });
    settings
        ->add_subcommand("validate",
                         "Check the settings as a run would (empty locations get the defaults "
                         "under the documents folder; nothing is saved)")
        ->callback([&context] { context.run = [&context] { return ValidateSettings(context); }; });
}
