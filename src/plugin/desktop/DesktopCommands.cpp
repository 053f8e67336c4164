// The plug-in's menu routines with their windows: the settings sheet, the open dialog and the
// progress dialog and the result window around the Secure Files command; help and About.
#include "batch/LastRuns.h"
#include "batch/SecureFilesCommand.h"
#include "batch/Verify.h"
#include "plugin/HostCalls.h"
#include "plugin/HostServices.h"
#include "plugin/PlugInCommands.h"
#include "plugin/PlugInEntry.h"
#include "plugin/SealkitApp.h"
#include "plugin/desktop/PickInputFiles.h"
#include "ui/AboutHelp.h"
#include "ui/ProgressDialog.h"
#include "ui/RecentFolders.h"
#include "ui/ResultWindow.h"
#include "ui/SettingsSheet.h"
#include "ui/UiFace.h"
#include "ui/WindowPlace.h"
#include "ui/Workspace.h"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <ctime>

namespace {

// Problems a check of a last run names in its message; the rest are counted.
constexpr std::size_t kVerifyFindingsShown = 10;

class WindowDialogs final : public CommandDialogs {
  public:
    bool RunSettingsSheet(BatchSettings& settings) override { return ::RunSettingsSheet(settings); }
    // The record is the application object's; a session that ends by a signal keeps it too.
    void KeepSettings(BatchSettings&) override { TheSealkitApp().SaveSettings(); }
    bool PickInputFiles(const std::string& startFolder, PathList& list) override {
        return ::PickInputFiles(startFolder, list);
    }
    bool ChooseRecentFolder(const std::vector<std::string>& folders, std::string& chosen) override {
        return ::ChooseRecentFolder(folders, chosen);
    }
    bool RunWithProgress(const std::function<bool(CProgressMonitorWrapper&)>& batch) override {
        // The host's main window, which the progress dialog belongs to.
        CCustomMonitor monitor(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
        return batch(monitor);
    }
    // The run goes first among the last runs; a list that cannot be written is told beside it.
    void ShowResult(const RunResult& result) override {
        RunResult shown = result;
        const std::string file = LastRunsFilePath(TheSealkitApp().SettingsFilePath);
        if (std::string problem = AddLastRun(file, LastRunOf(result, std::time(nullptr)));
            !problem.empty()) {
            shown.notices.push_back(std::move(problem));
        }
        ShowResultWindow(shown, &TheSealkitApp().Settings.WindowPlacements);
    }
};

// The help book is the one the application object found beside the module.
void UseApplicationHelpBook() {
    SetHelpBookPath(TheSealkitApp().HelpFilePath);
}

void RefreshWorkspace();

// The Secure Files command, on `given` inputs when there are any.
void SecureGivenInputs(const PathList& given) {
    UseApplicationHelpBook();  // the sheet's Help... buttons open it
    WindowDialogs dialogs;
    SecureFilesCommand(TheSealkitApp().Settings, dialogs, given);
    RefreshWorkspace();
}

// The workspace in the host's main window, while there is one.
wxWeakRef<CWorkspacePanel> g_workspace;

// The host's main window is kept in BatchSettings::WindowPlacements under this name: it holds the
// workspace, and the host keeps no settings of its own.
constexpr const char* kMainWindowPlaceName = "MainWindow";

wxTopLevelWindow* MainWindowOfWorkspace() {
    return g_workspace ? dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(g_workspace.get()))
                       : nullptr;
}

// Shows the recent folders and the last runs as they are now.
void RefreshWorkspace() {
    if (!g_workspace) {
        return;
    }
    CSealkitApp& app = TheSealkitApp();
    std::vector<LastRun> runs;
    std::string problem;
    LoadLastRuns(LastRunsFilePath(app.SettingsFilePath), runs, problem);
    g_workspace->ShowLists(app.Settings.RecentInputFolders, runs, problem);
}

// The checks of `verify` on the password file of `run`, told in one message.
void VerifyRunRoutine(void* clientData) {
    const auto& run = *static_cast<const LastRun*>(clientData);
    VerifyReport report;
    std::string error;
    bool checked = false;
    {
        const wxBusyCursor busy;
        checked = VerifyPasswordFile(run.passwordFile, report, error);
    }
    ui::CurrentUiFace().ShowMessage(
        checked ? VerifySummary(run.passwordFile, report, kVerifyFindingsShown) : error,
        ui::kMessageCaption);
}

void SecureFolderRoutine(void* clientData) {
    const PathList given = {*static_cast<const std::string*>(clientData)};
    SecureGivenInputs(given);
}

// Runs `routine` as a command of the host's window, so that its commands are off meanwhile.
void RunAsHostCommand(HostMenuItemExecuteProc routine, void* clientData) {
    RunGuarded([&] { HostRunCommand(routine, clientData); });
}

}  // namespace

void SecureFilesMenuRoutine(void*) {
    SecureGivenInputs({});
}

void SecureRecentFolderMenuRoutine(void*) {
    UseApplicationHelpBook();
    WindowDialogs dialogs;
    SecureRecentFolderCommand(TheSealkitApp().Settings, dialogs);
    RefreshWorkspace();
}

void FillWorkspaceRoutine(void* parentWindow, void*) {
    WorkspaceActions actions;
    actions.secureFiles = [] { RunAsHostCommand(&SecureFilesMenuRoutine, nullptr); };
    actions.secureFolder = [](const std::string& folder) {
        std::string given = folder;
        RunAsHostCommand(&SecureFolderRoutine, &given);
    };
    actions.verify = [](const LastRun& run) {
        LastRun checked = run;
        RunAsHostCommand(&VerifyRunRoutine, &checked);
    };
    g_workspace = new CWorkspacePanel(static_cast<wxWindow*>(parentWindow), Tr(kSecureFilesTitle),
                                      std::move(actions));
    RefreshWorkspace();
    // Filled before it is shown: the window opens where it was left.
    if (wxTopLevelWindow* window = MainWindowOfWorkspace()) {
        RestoreWindowPlace(*window, TheSealkitApp().Settings.WindowPlacements,
                           kMainWindowPlaceName);
    }
}

void DocumentsHandedRoutine(const char* const* paths, std::uint32_t count, void*) {
    PathList given;
    for (std::uint32_t i = 0; paths != nullptr && i < count; ++i) {
        if (paths[i] != nullptr) {
            given.emplace_back(paths[i]);
        }
    }
    if (!given.empty()) {
        SecureGivenInputs(given);
    }
}

void HelpContentsMenuRoutine(void*) {
    UseApplicationHelpBook();
    ShowHelpContents();
}

void AboutMenuRoutine(void*) {
    ShowAbout();
}

void ReleasePlugInWindows() {
    CloseHelp();
    // Its controls call into this module, which the host may unload once the window is gone.
    if (g_workspace) {
        if (const wxTopLevelWindow* window = MainWindowOfWorkspace()) {
            KeepWindowPlace(*window, TheSealkitApp().Settings.WindowPlacements,
                            kMainWindowPlaceName);
        }
        g_workspace->Destroy();
    }
}
