// sealbatch settings show | set KEY VALUE | reset | validate
#include "CliContext.h"
#include "ClosestName.h"
#include "passwords/PasswordStrength.h"
#include "platform/Files.h"
#include "platform/Translation.h"
#include "plugin/HostCalls.h"
#include "settings/RunOptions.h"
#include "settings/SettingsFields.h"
#include "settings/SettingsFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iomanip>
#include <memory>
#include <string>

namespace {

// The three outcomes of LoadSavedSettings. Only kUnreadable changes what a command may do:
// SetSetting refuses to save in that state, while a missing file just means the defaults.
enum class SettingsFileState { kMissing, kLoaded, kUnreadable };

// Loads the saved settings into `settings` as a run would, and tells what was found.
SettingsFileState LoadSavedSettings(BatchSettings& settings, const std::string& path) {
    EnsureParentFolder(path);
    // A failed Load does not say why. KindOfPath then separates a file that is not there from
    // anything else at the path, and any kind other than kMissing counts as unreadable.
    if (settings.Load(path)) {
        return SettingsFileState::kLoaded;
    }
    return KindOfPath(path) == PathKind::kMissing ? SettingsFileState::kMissing
                                                  : SettingsFileState::kUnreadable;
}

// What a run's checks say about the saved settings, with `key` set to `value` when given.
RunProblem CheckedAsARunWould(const std::string& path, const std::string* key = nullptr,
                              const std::string* value = nullptr) {
    // A fresh record, so this check never changes context.settings. The load result is ignored, so
    // a missing or unreadable file is checked as the defaults.
    BatchSettings settings;
    LoadSavedSettings(settings, path);
    std::string ignored;
    // A value the record will not take becomes the problem itself: its error text is the message
    // and the key goes alongside it.
    if (key != nullptr && !SetSettingFromText(settings, *key, *value, ignored)) {
        return {ignored, *key};
    }
    // Empty locations are filled before the check, as a run fills them, so an empty OutputFolder
    // or PasswordFile is judged by the default a run would use.
    settings.FillEmptyLocations();
    return CheckSettingsForRun(settings);
}

// `all`: also the settings the command line leaves alone (CommandLineIgnores).
int ShowSettings(CliContext& context, bool all) {
    const std::string path = SettingsFilePath();
    BatchSettings& settings = context.settings;
    // Loads into the context's record. The state only picks the status text; when the file is
    // missing or unreadable, the values listed are whatever the record holds, which the status
    // calls the defaults.
    const SettingsFileState state = LoadSavedSettings(settings, path);
    const char* status = state == SettingsFileState::kLoaded ? Tr("saved settings")
                         : state == SettingsFileState::kMissing
                             ? Tr("no file yet; the defaults apply")
                             : Tr("can't be read; the defaults apply");
    // TRANSLATORS: {0} is the settings file's path, {1} its state, such as "saved settings".
    context.out << FillIn(Tr("Settings file: {0} ({1})"), {path, status}) << '\n';
    // Taken from the saved record, which is never filled here. They decide whether the "(empty: a
    // run uses …)" note follows those two settings.
    const bool outputEmpty = settings.OutputFolder.empty();
    const bool passwordFileEmpty = settings.PasswordFile.empty();
    std::vector<const SettingField*> shown;
    std::size_t width = 0;
    // Without --all, only the fields for which CommandLineIgnores gives no reason are kept. The
    // width is the longest kept key: with keys "OutputFolder" (12) and "Password.Method" (15) it
    // is 15, and every key is padded to it.
    for (const auto& field : SettingFields()) {
        if (all || CommandLineIgnores(field.key).empty()) {
            shown.push_back(&field);
            width = std::max(width, field.key.size());
        }
    }
    // The values a run uses for empty locations, computed on a second record.
    BatchSettings used;
    // Only the two locations are copied. FillEmptyLocations can then put in its defaults without
    // changing the values listed.
    used.OutputFolder = settings.OutputFolder;
    used.PasswordFile = settings.PasswordFile;
    used.FillEmptyLocations();
    for (const SettingField* field : shown) {
        std::string value = SettingValueText(settings, *field);
        const std::string_view kind = SettingKindName(*field, settings);
        if (kind == "text") {
            value = "\"" + value + "\"";
        } else if (kind == "list") {
            // One quoted entry a line, each below the first.
            const std::string indent(width + 4, ' ');
            std::string entries;
            // A list value holds its entries separated by newlines. For "a\nb": the first pass
            // takes "a" (end 1); the next starts at 2, where find gives npos, clamped to 3, and
            // takes "b". A trailing newline adds no empty entry, because start then equals the
            // size. The indent of width + 4 puts each later entry under the first quote, past "
            // ", the key and "  ".
            for (std::size_t start = 0; start < value.size();) {
                const std::size_t end = std::min(value.find('\n', start), value.size());
                entries += (entries.empty() ? "\"" : "\n" + indent + "\"") +
                           value.substr(start, end - start) + "\"";
                start = end + 1;
            }
            // An empty list prints as "(none)" rather than as nothing.
            value = entries.empty() ? Tr("(none)") : entries;
        }
        context.out << "  " << std::left << std::setw(static_cast<int>(width))
                    << std::string(field->key) << "  " << value;
        // TRANSLATORS: {0} is the location a run uses when the setting is empty.
        if (field->key == "OutputFolder" && outputEmpty) {
            context.out << "  " << FillIn(Tr("(empty: a run uses {0})"), {used.OutputFolder});
        } else if (field->key == "PasswordFile" && passwordFileEmpty) {
            context.out << "  " << FillIn(Tr("(empty: a run uses {0})"), {used.PasswordFile});
        }
        context.out << '\n';
    }
    if (!all) {
        // Counts the fields left out for the command line's sake, that is, the ones
        // CommandLineIgnores gives a reason for.
        const std::size_t left = SettingFields().size() - shown.size();
        // TRANSLATORS: {0} is a number of settings, always more than one.
        context.out << FillIn(Tr("({0} settings of the desktop window left out; 'settings show "
                                 "--all' lists them.)"),
                              {std::to_string(left)})
                    << '\n';
    }
    // Succeeds even when the file could not be read; the status line is the only sign of it.
    return kExitSuccess;
}

int SetSetting(CliContext& context, const std::string& key, const std::string& givenValue) {
    std::string value;
    std::string error;
    // The given text is turned into its stored form before anything is loaded. A value that cannot
    // be converted is a usage error (exit 2).
    if (!SettingValueToStore(key, givenValue, value, error)) {
        context.Error(error);
        return kExitUsage;
    }
    const std::string path = SettingsFilePath();
    BatchSettings& settings = context.settings;
    // A missing file is fine here: the change is made on the defaults and saved as a new file.
    if (LoadSavedSettings(settings, path) == SettingsFileState::kUnreadable) {
        // Saving now would replace every other stored value with its default.
        context.Error(FillIn(Tr("the settings file {0} can't be read; correct it or remove it with "
                                "'sealbatch settings reset'."),
                             {path}));
        return kExitUsage;
    }
    // Suggestions come only from the keys the command line may change, so a near miss never points
    // to a desktop-only key. An empty closest name drops the "did you mean" part.
    if (FindSettingField(key) == nullptr) {
        std::vector<std::string> keys;
        for (const auto& field : SettingFields()) {
            if (CommandLineIgnores(field.key).empty()) {
                keys.emplace_back(field.key);
            }
        }
        const std::string closest = ClosestName(key, keys);
        context.Error((closest.empty() ? FillIn(Tr("unknown setting '{0}'."), {key})
                                       : FillIn(Tr("unknown setting '{0}'; did you mean '{1}'?"),
                                                {key, closest})) +
                      " " + Tr("'sealbatch settings show' lists them all."));
        return kExitUsage;
    }
    // A known key that the command line leaves alone is refused with its translated reason, before
    // anything is changed.
    if (const std::string_view reason = CommandLineIgnores(key); !reason.empty()) {
        // TRANSLATORS: {0} is a setting's key, {1} why the command line leaves it alone.
        context.Error(FillIn(Tr("the command line does not change {0}: {1}."),
                             {key, Tr(std::string(reason).c_str())}));
        return kExitUsage;
    }
    // Changes the in-memory record only; nothing reaches the disk until Save.
    if (!SetSettingFromText(settings, key, value, error)) {
        context.Error(error);
        return kExitUsage;
    }
    if (error = StoredValueProblem(settings, key); !error.empty()) {
        context.Error(error);
        return kExitUsage;
    }
    // A value that makes a run's checks fail is refused, unless they failed the same way before
    // (then this change is not what stops the run, and may be a step towards fixing it).
    const RunProblem after = CheckedAsARunWould(path, &key, &value);
    if (after && after != CheckedAsARunWould(path)) {
        // TRANSLATORS: {0} is a setting's key, {1} the value refused, {2} why.
        context.Error(FillIn(Tr("{0} can't be {1}: {2}"), {key, value, after.message}));
        return kExitUsage;
    }
    // Only a failed write exits with 1; every refusal above exits with 2.
    if (!settings.Save(path)) {
        context.Error(FillIn(Tr("can't save the settings file {0}."), {path}));
        return kExitFailure;
    }
    // Echoes the value as 'settings show' prints it. FindSettingField cannot be null here, since
    // unknown keys were refused earlier.
    context.out << key << " = " << SettingValueText(settings, *FindSettingField(key)) << '\n';
    // Applies to any key that starts with "Policy.Security.Can". The note goes through Error, but
    // the exit status stays success.
    const bool permission = key.starts_with("Policy.Security.Can");
    if (permission && !settings.Policy.HasPermissionPassword) {
        // Saved, but a run without a permissions password restricts nothing.
        context.Error(
            Tr("note: permissions take effect only with a permissions password; set "
               "Policy.HasPermissionPassword true, or give --allow to a run."));
    }
    return kExitSuccess;
}

int ResetSettings(CliContext& context) {
    const std::string path = SettingsFilePath();
    // Deleting the file is the whole reset; no defaults are written.
    if (::unlink(path.c_str()) == 0) {
        context.out << FillIn(Tr("Removed the settings file {0}; the defaults apply."), {path})
                    << '\n';
        return kExitSuccess;
    }
    // An absent file counts as already reset, so this is a success too. Any other error exits with
    // 1 and gives the system's reason.
    if (errno == ENOENT) {
        context.out << FillIn(Tr("No settings file at {0}; the defaults apply."), {path}) << '\n';
        return kExitSuccess;
    }
    // TRANSLATORS: {1} is the system's reason.
    context.Error(
        FillIn(Tr("can't remove the settings file {0}: {1}"), {path, ErrorReason(errno)}));
    return kExitFailure;
}

int ValidateSettings(CliContext& context) {
    // Uses the context's own loading rather than LoadSavedSettings. It then fills empty locations,
    // so the paths printed are the ones a run would use. Nothing is saved.
    context.LoadSettings();
    BatchSettings& settings = context.settings;
    settings.FillEmptyLocations();
    if (const RunProblem problem = CheckSettingsForRun(settings)) {
        // The problem is reported and the command exits with 2, as for any setting a run would
        // refuse.
        context.ReportProblem(problem, false);
        return kExitUsage;
    }
    context.out << Tr("Settings are valid.") << "\n  "
                << FillIn(Tr("Output folder: {0}"), {settings.OutputFolder}) << "\n  "
                << FillIn(Tr("Password file: {0}"), {settings.PasswordFile}) << "\n  "
                << FillIn(Tr("Password strength: {0}"),
                          {DescribeGeneratorStrength(settings.Password,
                                                     settings.Policy.Security.UseAes256)})
                << '\n';
    return kExitSuccess;
}

}  // namespace

// Each subcommand's callback only stores a closure in context.run, and the work happens when the
// caller runs it. Parsed values live in shared_ptrs that the closures hold, so they outlive this
// function.
void AddSettingsCommand(CLI::App& app, CliContext& context) {
    CLI::App* settings =
        app.add_subcommand("settings", Tr("Show, change, reset or check the saved settings"));
    // Exactly one of show, set, reset or validate must follow 'settings'.
    settings->require_subcommand(1);
    settings->footer(
        Tr("Examples:\n"
           "  sealbatch settings show\n"
           "  sealbatch settings set OutputFolder ~/Secured\n"
           "  sealbatch settings set Password.Method symbols\n"
           "  sealbatch settings validate\n"
           "\n"
           "Exit status: 0 done, 1 the settings file could not be written or removed, 2 a refused "
           "value or settings that a run would refuse."));
    CLI::App* show = settings->add_subcommand(
        "show", Tr("Print the settings file's path and the settings the command line uses"));
    // Shared so the flag's target stays alive after this function returns. The parser writes into
    // it, and the run closure reads it later.
    auto all = std::make_shared<bool>(false);
    show->add_flag("--all", *all,
                   Tr("Also the settings that only the desktop window uses, which 'settings set' "
                      "does not change"));
    show->callback(
        [&context, all] { context.run = [&context, all] { return ShowSettings(context, *all); }; });

    CLI::App* set = settings->add_subcommand(
        "set",
        Tr("Change one saved setting, e.g. 'Password.Method symbols' or 'OutputFolder ~/Secured'. "
           "A value that a run would refuse is not saved"));
    auto key = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    // Both arguments are required and positional. An empty type name keeps a type label out of the
    // help text.
    set->add_option("KEY", *key, Tr("The setting's key path, as 'settings show' lists it"))
        ->required()
        ->type_name("");
    set->add_option("VALUE", *value,
                    Tr("The new value (true/false for switches, one folder a line for "
                       "RecentInputFolders); put -- before a value that starts with a dash"))
        ->required()
        ->type_name("");
    set->footer(
        Tr("Examples:\n"
           "  sealbatch settings set Password.Method symbols\n"
           "  sealbatch settings set OutputFolder '~/Secured'\n"
           "  sealbatch settings set Policy.Security.CanPrint false\n"
           "\n"
           "Exit status: 0 saved, 1 the settings file could not be written, 2 a refused key or "
           "value."));
    // Key and value are read through the pointers when the command runs, after parsing has filled
    // them.
    set->callback([&context, key, value] {
        context.run = [&context, key, value] { return SetSetting(context, *key, *value); };
    });

    settings->add_subcommand("reset", Tr("Remove the settings file; the defaults apply again"))
        ->callback([&context] { context.run = [&context] { return ResetSettings(context); }; });

    settings
        ->add_subcommand("validate",
                         Tr("Run the checks a run makes on the settings (empty locations get the "
                            "defaults under the documents folder; nothing is saved)"))
        ->callback([&context] { context.run = [&context] { return ValidateSettings(context); }; });
}
