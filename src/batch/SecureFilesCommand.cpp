#include "batch/SecureFilesCommand.h"

#include "batch/RunChecks.h"
#include "platform/Files.h"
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

// Asks for the input (unless `inputFolder` names it), checks it as a run does before it writes
// anything, telling the user why it can't be used, and remembers where it came from. False when
// there is nothing to run.
bool CollectInput(BatchSettings& settings, CommandDialogs& dialogs, const std::string& inputFolder,
                  PathList& inputs) {
    std::string folder = !inputFolder.empty() ? inputFolder
                         : !settings.RecentInputFolders.empty()
                             ? settings.RecentInputFolders.front()
                             : LastInputFolder();
    const bool pickFiles = inputFolder.empty() && settings.InputType == 0;
    if (pickFiles) {
        if (!dialogs.PickInputFiles(folder, inputs)) {
            return false;
        }
        folder = inputs.empty() ? std::string() : ParentFolder(inputs.front());
    } else if (inputFolder.empty() && !ChooseFolder(kMessageInputFolderTitle, folder)) {
        return false;
    }
    LastInputFolder() = folder;
    RememberInputFolder(settings, folder);
    dialogs.KeepSettings(settings);
    if (const RunProblem problem = CheckInputs(pickFiles ? inputs : PathList{folder}, settings)) {
        Alert(problem.Sentence());
        return false;
    }
    if (!pickFiles) {
        ScanFolder(folder, "pdf", inputs, true);
    }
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

void SecureRecentFolderCommand(BatchSettings& settings, CommandDialogs& dialogs) {
    if (g_runInProgress || !CanRunCommand()) {
        return;
    }
    if (settings.RecentInputFolders.empty()) {
        Alert(kMessageNoRecentFolders);
        return;
    }
    std::string folder;
    if (dialogs.ChooseRecentFolder(settings.RecentInputFolders, folder)) {
        SecureFilesCommand(settings, dialogs, folder);
    }
}

std::string RunNotStartedMessage(const ErrorList& errors) {
    std::string text = kMessageBatchFailedHeading;
    for (std::size_t i = 0; i < errors.size() && i < kSummaryErrorLines; ++i) {
        text += '\n';
        text += errors[i].message;
    }
    return text;
}

void SecureFilesCommand(BatchSettings& settings, CommandDialogs& dialogs,
                        const std::string& inputFolder) {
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
    dialogs.KeepSettings(settings);
    if (!settings.Validate()) {
        return;
    }
    PathList inputs;
    if (!CollectInput(settings, dialogs, inputFolder, inputs)) {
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
