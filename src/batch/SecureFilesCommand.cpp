#include "batch/SecureFilesCommand.h"

#include "plugin/HostCalls.h"
#include "plugin/HostServices.h"

namespace {

constexpr std::int16_t kLowestHostMajorVersion = 5;
constexpr std::size_t kSummaryErrorLines = 5;

bool g_runInProgress = false;

class RunInProgress {
  public:
    RunInProgress() { g_runInProgress = true; }
    ~RunInProgress() { g_runInProgress = false; }
    RunInProgress(const RunInProgress&) = delete;
    RunInProgress& operator=(const RunInProgress&) = delete;
};

void Alert(const std::string& text) {
    RunGuarded([&] { HostAlert(text.c_str()); });
}

bool CollectInput(BatchSettings& settings, CommandDialogs& dialogs, PathList& inputs) {
    if (settings.InputType == 0) {
        return dialogs.PickInputFiles(inputs);
    }
    if (!ChooseFolder(kMessageInputFolderTitle, LastInputFolder())) {
        return false;
    }
    ScanFolder(LastInputFolder(), "pdf", inputs, true);
    return true;
}

}  // namespace

bool CanRunCommand() {
    bool modalWindowOpen = true;
    std::int16_t major = 0;
    std::int16_t minor = 0;
    if (!RunGuarded([&] {
            modalWindowOpen = HostIsModalWindowOpen() != 0;
            if (!modalWindowOpen) {
                HostGetVersion(&major, &minor);
            }
        })) {
        return false;
    }
    if (modalWindowOpen) {
        return false;
    }
    if (major < kLowestHostMajorVersion) {
        Alert(kMessageOldHostVersion);
        return false;
    }
    return true;
}

std::string RunNotStartedMessage(const ErrorList& errors) {
    std::string text = kMessageBatchFailedHeading;
    for (std::size_t i = 0; i < errors.size() && i < kSummaryErrorLines; ++i) {
        text += '\n';
        text += errors[i].message;
    }
    return text;
}

void SecureFilesCommand(BatchSettings& settings, CommandDialogs& dialogs) {
    if (g_runInProgress) {
        return;
    }
    const RunInProgress running;
    if (!CanRunCommand()) {
        return;
    }
    if (settings.OutputFolder.empty() || settings.PasswordFile.empty()) {
        settings.ResetLocations();
    }
    if (!dialogs.RunSettingsSheet(settings)) {
        return;
    }
    if (!settings.Validate()) {
        return;
    }
    PathList inputs;
    if (!CollectInput(settings, dialogs, inputs)) {
        return;
    }
    ErrorList errors;
    int securedCount = 0;
    std::vector<std::string> notices;
    std::vector<InputOutcome> outcomes;
    const bool batchRan = dialogs.RunWithProgress([&](CProgressMonitorWrapper& monitor) {
        return SecureBatch(settings, inputs, errors, securedCount, monitor, &notices, 1, &outcomes,
                           false);
    });
    if (!batchRan) {
        Alert(RunNotStartedMessage(errors));
        return;
    }
    dialogs.ShowResult(SummarizeRun(settings, securedCount, errors, outcomes, notices));
}
