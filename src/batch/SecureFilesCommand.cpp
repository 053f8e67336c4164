/*
 * Runs the Secure Files command from start to finish. A scoped flag stops a second call from
 * starting while the progress display keeps the host's menus alive. The command then checks the
 * host's state and version, runs the settings sheet and validation, and collects and checks the
 * input. When the policy asks, it fills in passwords from a data source, then runs the batch under
 * a progress display. SecureRecentFolderCommand sends a chosen recent folder into the same path as
 * given input.
 */
#include "batch/SecureFilesCommand.h"

#include "batch/RunChecks.h"
#include "passwords/PasswordSource.h"
#include "platform/Files.h"
#include "platform/Translation.h"
#include "plugin/HostCalls.h"
#include "plugin/HostServices.h"

namespace {

// Hosts below this major version get the old-version alert and the command stops; for example,
// major 4 stops and 5 runs.
constexpr std::int16_t kLowestHostMajorVersion = 5;
// Caps the error entries under the heading: with 8 errors, only the first 5 appear.
constexpr std::size_t kSummaryErrorLines = 5;

// Only RunInProgress sets this flag, and both commands read it, so a reentrant call returns at
// once.
bool g_runInProgress = false;

// Clears the flag on every return path of SecureFilesCommand, early returns included. Copying is
// deleted so that a second object cannot clear the flag early.
class RunInProgress {
  public:
    RunInProgress() { g_runInProgress = true; }
    ~RunInProgress() { g_runInProgress = false; }
    RunInProgress(const RunInProgress&) = delete;
    RunInProgress& operator=(const RunInProgress&) = delete;
};

void Alert(const std::string& text) {
    // The guard's result is ignored, so nothing reports a failed alert.
    RunGuarded([&] { HostAlert(text.c_str()); });
}

// Asks for the input (unless `givenInputs` names it), checks it as a run does before it writes
// anything, telling the user why it can't be used, and remembers where it came from. False when
// there is nothing to run.
bool CollectInput(BatchSettings& settings, CommandDialogs& dialogs, const PathList& givenInputs,
                  PathList& inputs) {
    // Starts at the most recent input folder, or at LastInputFolder() when there are no recent
    // folders.
    std::string folder = !settings.RecentInputFolders.empty() ? settings.RecentInputFolders.front()
                                                              : LastInputFolder();
    PathList named = givenInputs;
    if (!givenInputs.empty()) {
        const std::string& first = givenInputs.front();
        // For dropped input, a folder stands for itself and a file stands for its parent: /a/b.pdf
        // gives /a.
        folder = KindOfPath(first) == PathKind::kFolder ? first : ParentFolder(first);
    } else if (settings.InputType == 0) {
        if (!dialogs.PickInputFiles(folder, named)) {
            return false;
        }
        folder = named.empty() ? std::string() : ParentFolder(named.front());
    } else if (ChooseFolder(Tr(kMessageInputFolderTitle), folder)) {
        named = {folder};
    } else {
        return false;
    }
    // Recorded before CheckInputs, so even input it rejects still updates the recent folders and
    // the stored settings.
    LastInputFolder() = folder;
    RememberInputFolder(settings, folder);
    dialogs.KeepSettings(settings);
    if (const RunProblem problem = CheckInputs(named, settings)) {
        Alert(problem.Sentence());
        return false;
    }
    // Files as named; folders scanned in their place, so that the order is the user's.
    for (const auto& input : named) {
        if (KindOfPath(input) == PathKind::kFolder) {
            // A folder's pdf files are appended where the folder stood in the list.
            ScanFolder(input, "pdf", inputs, true);
        } else {
            inputs.push_back(input);
        }
    }
    return true;
}

}  // namespace

bool CanRunCommand() {
    // Both checks run inside one guarded call; if it fails, the command does not run. The version
    // is read only when no modal window is open.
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
    // A modal window stops the command without a message; only an old version tells the user.
    if (modalWindowOpen) {
        return false;
    }
    if (major < kLowestHostMajorVersion) {
        Alert(Tr(kMessageOldHostVersion));
        return false;
    }
    return true;
}

void SecureRecentFolderCommand(BatchSettings& settings, CommandDialogs& dialogs) {
    // Checked before CanRunCommand so that a reentrant call shows no alert; the flag itself is set
    // inside SecureFilesCommand.
    if (g_runInProgress || !CanRunCommand()) {
        return;
    }
    if (settings.RecentInputFolders.empty()) {
        Alert(Tr(kMessageNoRecentFolders));
        return;
    }
    std::string folder;
    if (dialogs.ChooseRecentFolder(settings.RecentInputFolders, folder)) {
        // Passed as given input, so the input dialogs are skipped and this folder becomes the most
        // recent.
        SecureFilesCommand(settings, dialogs, {folder});
    }
}

std::string RunNotStartedMessage(const ErrorList& errors) {
    std::string text = Tr(kMessageBatchFailedHeading);
    // Stops at the shorter of the list and kSummaryErrorLines; with no errors, only the heading
    // remains.
    for (std::size_t i = 0; i < errors.size() && i < kSummaryErrorLines; ++i) {
        text += '\n';
        text += errors[i].message;
    }
    return text;
}

void SecureFilesCommand(BatchSettings& settings, CommandDialogs& dialogs,
                        const PathList& givenInputs) {
    // Tested before the guard exists, because constructing the guard sets the flag; from then on
    // the guard clears it on every return.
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
    // Kept before validation, so the user's edits survive even if Validate fails.
    dialogs.KeepSettings(settings);
    if (!settings.Validate()) {
        return;
    }
    PathList inputs;
    if (!CollectInput(settings, dialogs, givenInputs, inputs)) {
        return;
    }
    std::vector<std::string> notices;
    // Only when a password comes from a data source. A missing source file gives the
    // PasswordSourceProblem text; otherwise SupplyPasswordsFrom fills the passwords and may add
    // notices. Either failure alerts with `error` and stops before the batch.
    if (TakesOpenPasswordFromSource(settings) || TakesPermissionsPasswordFromSource(settings)) {
        const std::string& source = settings.Policy.Security.DataSourceFile;
        std::string error = source.empty() ? PasswordSourceProblem(settings) : std::string();
        if (!error.empty() || !SupplyPasswordsFrom(settings, source, inputs, notices, error)) {
            Alert(error);
            return;
        }
    }
    ErrorList errors;
    int securedCount = 0;
    std::vector<InputOutcome> outcomes;
    const bool batchRan = dialogs.RunWithProgress([&](CProgressMonitorWrapper& monitor) {
        return SecureBatch(settings, inputs, errors, securedCount, monitor, &notices, 1, &outcomes,
                           false);
    });
    // False from the batch means the run did not start; its errors make up the alert instead of
    // the result window.
    if (!batchRan) {
        Alert(RunNotStartedMessage(errors));
        return;
    }
    dialogs.ShowResult(SummarizeRun(settings, securedCount, errors, outcomes, notices));
}
