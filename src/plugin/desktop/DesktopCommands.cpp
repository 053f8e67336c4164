// The plug-in's menu routines with their windows: the settings sheet, the open dialog and the
// progress dialog and the result window around the Secure Files command; help and About.
#include "batch/SecureFilesCommand.h"
#include "plugin/PlugInCommands.h"
#include "plugin/SealkitApp.h"
#include "plugin/desktop/PickInputFiles.h"
#include "ui/AboutHelp.h"
#include "ui/ProgressDialog.h"
#include "ui/RecentFolders.h"
#include "ui/ResultWindow.h"
#include "ui/SettingsSheet.h"

#include <wx/app.h>

namespace {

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
    void ShowResult(const RunResult& result) override {
        ShowResultWindow(result, &TheSealkitApp().Settings.WindowPlacements);
    }
};

// The help book is the one the application object found beside the module.
void UseApplicationHelpBook() {
    SetHelpBookPath(TheSealkitApp().HelpFilePath);
}

}  // namespace

void SecureFilesMenuRoutine(void*) {
    UseApplicationHelpBook();  // the sheet's Help... buttons open it
    WindowDialogs dialogs;
    SecureFilesCommand(TheSealkitApp().Settings, dialogs);
}

void SecureRecentFolderMenuRoutine(void*) {
    UseApplicationHelpBook();
    WindowDialogs dialogs;
    SecureRecentFolderCommand(TheSealkitApp().Settings, dialogs);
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
}
