// Renders every dialog as users see it into PNG files: each page of the settings sheet, the
// recent input folders, the progress dialog in the middle of a batch, the result window (all
// secured, some failed, cancelled), the About box and the help window.
// Usage: sealbatch-screenshots <output folder>   (needs a display; see scripts/screenshots.sh)
#include "UiTestSupport.h"

#include "TestSupport.h"
#include "batch/BatchProcessor.h"
#include "platform/Translation.h"
#include "ui/AboutHelp.h"
#include "ui/ProgressDialog.h"
#include "ui/RecentFolders.h"
#include "ui/ResultWindow.h"
#include "ui/SettingsSheet.h"
#include "ui/WindowLanguage.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/propdlg.h>
#include <wx/time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Set once by main from its only argument before any picture is taken; Picture joins it with "/"
// and the picture's name plus ".png".
std::string outputFolder;
// The paths of the PNG files saved, in the order they were taken; main prints them one per line
// once every picture has run.
std::vector<std::string> written;
// Set by any missing window or failed capture; the remaining pictures still run, and main then
// returns 1.
bool failed = false;

// Saves the part of the screen that `window` covers.
void Picture(wxWindow* window, const std::string& name) {
    // FindShownTopLevel or HelpFrame may find no window; the picture is then reported and skipped
    // rather than stopping the run.
    if (window == nullptr) {
        std::fprintf(stderr, "screenshots: no window for %s\n", name.c_str());
        failed = true;
        return;
    }
    // In the display's pixels: with GDK_SCALE=2 a window's own units are two pixels each.
    const double scale = window->GetContentScaleFactor();
    const wxRect logical = window->GetScreenRect();
    // A scale of 2 turns a screen rect at (100, 50) sized 300 by 200 into the crop
    // 600x400+200+100.
    const wxRect area(wxRound(logical.x * scale), wxRound(logical.y * scale),
                      wxRound(logical.width * scale), wxRound(logical.height * scale));
    const std::string path = outputFolder + "/" + name + ".png";
    // import grabs the whole root window and crops it to the area; +repage drops the crop's offset
    // so the PNG starts at 0,0, and the quotes keep a folder with spaces as one argument.
    const std::string command = "import -window root -crop " + std::to_string(area.width) + "x" +
                                std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
                                std::to_string(area.y) + " +repage '" + path + "'";
    // A nonzero result from std::system means the command failed or could not start; that path is
    // then left out of written.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "screenshots: could not save %s\n", path.c_str());
        failed = true;
        return;
    }
    written.push_back(path);
}

// Lets the window paint before its picture is taken.
void Settle(UiScript& script) {
    // Shared because the condition is copied into the script and checked later, repeatedly; -1
    // means not yet checked, so the wait counts from the first check rather than from this call.
    auto since = std::make_shared<long long>(-1);
    script.WaitFor("painting", [since] {
        const long long now = wxGetLocalTimeMillis().GetValue();
        if (*since < 0) {
            *since = now;
        }
        // For example, a first check at 1000 ms stores 1000, and a check at 1401 ms ends the wait.
        return now - *since > 400;
    });
}

void SheetPictures() {
    // The home and host stay alive until RunSettingsSheet returns at the end, since the sheet uses
    // them while it is open.
    ScopedHome home;
    BoundHost host;
    BatchSettings settings;
    settings.ResetLocations();
    settings.Policy.HasPermissionPassword = true;
    settings.Policy.Security.CanCopy = false;
    settings.Password.Method = kMethodCustomPattern;
    // Every control filled: the permissions passwords from a data source, the open ones generated
    // (and weak, so that the advice shows), the password file encrypted.
    settings.Policy.Security.UseDataSourceForPermissionsPassword = true;
    settings.Policy.Security.PermPasswordField = "permissions";
    settings.Policy.Security.DataSourceFile =
        home.DocumentsFolder() + "/Contracts/Passwords for the contracts of 2026.csv";
    // The .gpg suffix gives the password file an encrypted name, which the recipients below belong
    // with.
    settings.PasswordFile += ".gpg";
    settings.PasswordFileRecipients = {"records@example.org", "0x1234ABCD5678EF90"};
    UiScript script;
    // Looked up on each call, since the sheet exists only once RunSettingsSheet has opened it.
    const auto sheet = [] {
        return dynamic_cast<wxPropertySheetDialog*>(FindShownTopLevel(kSheetCaption));
    };
    script.WaitFor("the sheet", [&] { return IsReadyForInput(sheet()); });
    const char* names[] = {"sheet-1-general", "sheet-2-security", "sheet-3-passwords"};
    for (std::size_t page = 0; page < 3; ++page) {
        // page is captured by value because the steps run after the loop has moved on; names by
        // reference is fine, as every step runs before this function returns.
        script.Do([&, page] { sheet()->GetBookCtrl()->SetSelection(page); });
        Settle(script);
        script.Do([&, page] { Picture(sheet(), names[page]); });
    }
    script.Do([&] { sheet()->EndModal(wxID_CANCEL); });
    // Start must come first: RunSettingsSheet blocks in the sheet's modal loop, and the queued
    // steps run from inside it.
    script.Start();
    RunSettingsSheet(settings);
}

// Pictures the modal dialog titled `caption` that `show` opens, and closes it.
void ModalDialogPicture(const char* caption, const char* name, const std::function<void()>& show) {
    UiScript script;
    script.WaitFor(caption, [caption] { return IsReadyForInput(FindShownTopLevel(caption)); });
    Settle(script);
    script.Do([caption, name] {
        wxWindow* dialog = FindShownTopLevel(caption);
        Picture(dialog, name);
        static_cast<wxDialog*>(dialog)->EndModal(wxID_CANCEL);
    });
    script.Start();
    show();
}

void RecentFoldersPicture() {
    const std::vector<std::string> folders = {
        "/home/dana/Payslips/2026/March", "/home/dana/Contracts",
        "/srv/share/Human Resources/Personnel files/Confidential/Reviews 2025/Second half/"
        "Department of Research and Development/Signed copies",
        "/home/dana/Payslips/2026/February"};
    // folders is captured by reference, which holds because show runs within this call; the folder
    // chosen is ignored.
    ModalDialogPicture(kRecentFoldersCaption, "recent-folders", [&folders] {
        std::string chosen;
        ChooseRecentFolder(folders, chosen);
    });
}

void ProgressPicture() {
    // The progress dialog is not modal, so nothing blocks here: events are pumped for 400 ms in
    // place of a script so that it paints.
    CCustomMonitor monitor;
    monitor.CreateDialogWindow();
    monitor.Show();
    monitor.SetStatusText("Securing documents...");
    monitor.SetTotal(12);
    // With a total of 12, the counter reads 4 of 12 while the bar stands one ahead, at 5 of 12.
    monitor.SetProgress(4);
    monitor.SetDetailText(FormatMessage(Tr(kMessageSecuringAndSaving),
                                        "Quarterly report 2026 (final, signed off).pdf"));
    const long long start = wxGetLocalTimeMillis().GetValue();
    PumpUntil([&] { return wxGetLocalTimeMillis().GetValue() - start > 400; });
    Picture(monitor.Dialog(), "progress-mid-batch");
    monitor.Hide();
}

void ResultPictures() {
    BatchSettings settings;
    settings.OutputFolder = "/home/pat/Documents/Sealbatch/";
    settings.PasswordFile = "/home/pat/Documents/Sealbatch/Passwords.csv";
    const std::string folder = "/home/pat/Documents/Contracts 2026/";
    // Inputs come in order: first the secured ones, then the failed, and the rest keep the default
    // status; for 9 secured and 3 failed, indexes 9, 10 and 11 take reasons 0, 1 and 2, so each
    // reason shows once.
    const auto outcomes = [&](int securedCount, int failedCount, int untouchedCount) {
        // The host's own reasons, in the language shown.
        const char* reasons[] = {Tr("The document needs a password to open."),
                                 Tr("The document is damaged beyond repair."),
                                 Tr("The document is digitally signed; changing its security "
                                    "would invalidate the signature.")};
        std::vector<InputOutcome> list;
        for (int i = 0; i < securedCount + failedCount + untouchedCount; ++i) {
            InputOutcome outcome;
            outcome.input = folder + (i % 2 == 0 ? "Lease " : "Supplier agreement ") +
                            std::to_string(100 + i) + ".pdf";
            if (i < securedCount) {
                outcome.status = InputStatus::kSecured;
            } else if (i < securedCount + failedCount) {
                outcome.status = InputStatus::kFailed;
                outcome.reason = reasons[i % 3];
            }
            list.push_back(outcome);
        }
        return list;
    };
    // The cancelled run has 117 secured and 264 untouched inputs, 381 in all; its secured count is
    // also passed to SummarizeRun.
    const struct {
        const char* name;
        int secured, failed, untouched;
        std::vector<std::string> notices;
    } runs[] = {
        {"result-all-secured", 12, 0, 0, {}},
        {"result-some-failed",
         9,
         3,
         0,
         {RepairsNotice("/home/pat/Documents/Contracts 2026/Lease 104.pdf", 2)}},
        {"result-cancelled", 117, 0, 264, {}},
    };
    for (const auto& run : runs) {
        const auto list = outcomes(run.secured, run.failed, run.untouched);
        const RunResult result = SummarizeRun(settings, run.secured, {}, list, run.notices);
        // Each run gets its own script, started before ShowResultWindow blocks in the window's
        // modal loop.
        UiScript script;
        script.WaitFor("the result window",
                       [] { return IsReadyForInput(FindShownTopLevel(kResultCaption)); });
        Settle(script);
        script.Do([name = run.name] {
            wxWindow* window = FindShownTopLevel(kResultCaption);
            Picture(window, name);
            static_cast<wxDialog*>(window)->EndModal(wxID_CLOSE);
        });
        script.Start();
        ShowResultWindow(result);
    }
}

void AboutPicture() {
    ModalDialogPicture(kAboutCaption, "about", [] { ShowAbout(); });
}

void HelpPictures() {
    SetHelpBookPath(SEALBATCH_HELP_BOOK);
    // The help window is not driven by a script; each page is opened, pumped for 600 ms and
    // pictured in place.
    const std::pair<void (*)(), const char*> pages[] = {{&ShowHelpContents, "help-contents"},
                                                        {&ShowPasswordsHelp, "help-passwords"}};
    for (const auto& [show, name] : pages) {
        show();  // at the size the help window opens with
        const long long start = wxGetLocalTimeMillis().GetValue();
        PumpUntil([&] { return wxGetLocalTimeMillis().GetValue() - start > 600; });
        Picture(HelpFrame(), name);
    }
    // Called once, after both pages have been pictured.
    CloseHelp();
}

// OnInit opens no window, and main takes the pictures itself rather than running the app's event
// loop.
class ScreenshotApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sealbatch-screenshots <output folder>\n");
        return 2;
    }
    outputFolder = argv[1];
    // The instance must be set before wxEntryStart so that it is this app that starts; a failed
    // start is reported as no display.
    wxApp::SetInstance(new ScreenshotApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "screenshots: no display\n");
        return 1;
    }
    // Set before any dialog opens, so every picture shows the same language.
    ui::UseWindowLanguage();
    // Each call returns only once its dialogs are closed, so the pictures are taken one at a time
    // in this order.
    SheetPictures();
    RecentFoldersPicture();
    ProgressPicture();
    ResultPictures();
    AboutPicture();
    HelpPictures();
    for (const std::string& path : written) {
        std::printf("%s\n", path.c_str());
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    // The exit code is 2 for bad usage, 1 for no display or any failed picture, and 0 otherwise.
    return failed ? 1 : 0;
}
