#include "CliContext.h"

#include "HostCore.h"
#include "platform/Files.h"
#include "platform/Translation.h"
#include "plugin/HostServices.h"
#include "settings/SettingsFile.h"

bool CliContext::BindHost() {
    if (!ImportHostTables(host::HostCoreTable())) {
        Error(Tr("the host does not offer the operations Sealbatch needs."));
        return false;
    }
    return true;
}

void CliContext::LoadSettings() {
    // Only read: a run that is refused leaves no folder behind, not even this one.
    const std::string path = SettingsFilePath();
    if (!settings.Load(path) && KindOfPath(path) != PathKind::kMissing) {
        Error(FillIn(Tr("warning: the settings file {0} can't be read; the defaults apply. "
                        "Correct it, or remove it with 'sealbatch settings reset'."),
                     {path}));
    }
}

void CliContext::Error(const std::string& text) {
    out.flush();
    if (terminalProgress) {
        err << "\r\033[K";  // a progress line drawn on the terminal gives way to the message
    }
    err << "sealbatch: " << text << '\n';
    err.flush();
}

void CliContext::ReportProblem(const RunProblem& problem, bool withOptions) {
    std::string text = problem.message;
    if (!problem.setting.empty()) {
        const std::string option = withOptions ? OptionForSetting(problem.setting) : "";
        // TRANSLATORS: {0} is a setting's key, such as "OutputFolder"; {1} the options that
        // change it, such as "-o/--output". VALUE stands for the value to type.
        text += "\n  " + (option.empty()
                              ? FillIn(Tr("Change it with 'sealbatch settings set {0} VALUE'."),
                                       {problem.setting})
                              : FillIn(Tr("Change it with {1} for one run, or with 'sealbatch "
                                          "settings set {0} VALUE'."),
                                       {problem.setting, option}));
    }
    Error(text);
}

std::string OptionForSetting(const std::string& setting) {
    struct Entry {
        const char* setting;
        const char* option;
    };
    static constexpr Entry kOptions[] = {
        {"OutputFolder", "-o/--output"},
        {"PasswordFile", "-p/--passwords"},
        {"Password.Method", "--method"},
        {"Password.MinLength", "--min"},
        {"Password.MaxLength", "--max"},
        {"Password.Pattern", "--pattern"},
        // TRANSLATORS: only "or" is to be translated.
        {"Policy.HasOpenPassword", TR_NOOP("--open-password or --permissions-password")},
    };
    for (const auto& entry : kOptions) {
        if (setting == entry.setting) {
            return Tr(entry.option);
        }
    }
    return {};
}
