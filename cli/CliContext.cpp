#include "CliContext.h"

#include "HostCore.h"
#include "platform/Files.h"
#include "plugin/HostServices.h"
#include "settings/SettingsFile.h"

bool CliContext::BindHost() {
    if (!ImportHostTables(host::HostCoreTable())) {
        Error("the host does not offer the operations Sealbatch needs.");
        return false;
    }
    return true;
}

void CliContext::LoadSettings() {
    // Only read: a run that is refused leaves no folder behind, not even this one.
    const std::string path = SettingsFilePath();
    if (!settings.Load(path) && KindOfPath(path) != PathKind::kMissing) {
        Error("warning: the settings file " + path +
              " can't be read; the defaults apply. Correct it, or remove it with 'sealbatch "
              "settings reset'.");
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
        text += "\n  Change it ";
        if (!option.empty()) {
            text += "with " + option + " for one run, or ";
        }
        text += "with 'sealbatch settings set " + problem.setting + " VALUE'.";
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
        {"Policy.HasOpenPassword", "--open-password or --permissions-password"},
    };
    for (const auto& entry : kOptions) {
        if (setting == entry.setting) {
            return entry.option;
        }
    }
    return {};
}
