// Renders every dialog as users see it into PNG files: each page of the settings sheet, the
// recent input folders, the progress dialog in the middle of a batch, the About box and the help
// window.
// Usage: sealbatch-screenshots <output folder>   (needs a display; see scripts/screenshots.sh)
#include "UiTestSupport.h"

#include "TestSupport.h"
#include "ui/AboutHelp.h"
#include "ui/ProgressDialog.h"
#include "ui/RecentFolders.h"
#include "ui/SettingsSheet.h"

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

std::string outputFolder;
std::vector<std::string> written;
bool failed = false;

// Saves the part of the screen that `window` covers.
void Picture(wxWindow* window, const std::string& name) {
    if (window == nullptr) {
        std::fprintf(stderr, "screenshots: no window for %s\n", name.c_str());
        failed = true;
        return;
    }
    // In the display's pixels: with GDK_SCALE=2 a window's own units are two pixels each.
    const double scale = window->GetContentScaleFactor();
    const wxRect logical = window->GetScreenRect();
    const wxRect area(wxRound(logical.x * scale), wxRound(logical.y * scale),
                      wxRound(logical.width * scale), wxRound(logical.height * scale));
    const std::string path = outputFolder + "/" + name + ".png";
    const std::string command = "import -window root -crop " + std::to_string(area.width) + "x" +
                                std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
                                std::to_string(area.y) + " +repage '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "screenshots: could not save %s\n", path.c_str());
        failed = true;
        return;
    }
    written.push_back(path);
}

// Lets the window paint before its picture is taken.
void Settle(UiScript& script) {
    auto since = std::make_shared<long long>(-1);
    script.WaitFor("painting", [since] {
        const long long now = wxGetLocalTimeMillis().GetValue();
        if (*since < 0) {
            *since = now;
        }
        return now - *since > 400;
    });
}

void SheetPictures() {
    ScopedHome home;
    BoundHost host;
    BatchSettings settings;
    settings.ResetLocations();
    settings.Policy.HasPermissionPassword = true;
    settings.Policy.Security.CanCopy = false;
    settings.Password.Method = kMethodCustomPattern;
    UiScript script;
    const auto sheet = [] {
        return dynamic_cast<wxPropertySheetDialog*>(FindShownTopLevel(kSheetCaption));
    };
    script.WaitFor("the sheet", [&] { return IsReadyForInput(sheet()); });
    const char* names[] = {"sheet-1-general", "sheet-2-security", "sheet-3-passwords"};
    for (std::size_t page = 0; page < 3; ++page) {
        script.Do([&, page] { sheet()->GetBookCtrl()->SetSelection(page); });
        Settle(script);
        script.Do([&, page] { Picture(sheet(), names[page]); });
    }
    script.Do([&] { sheet()->EndModal(wxID_CANCEL); });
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
    ModalDialogPicture(kRecentFoldersCaption, "recent-folders", [&folders] {
        std::string chosen;
        ChooseRecentFolder(folders, chosen);
    });
}

void ProgressPicture() {
    CCustomMonitor monitor;
    monitor.CreateDialogWindow();
    monitor.Show();
    monitor.SetStatusText("Securing documents...");
    monitor.SetTotal(12);
    monitor.SetProgress(4);
    monitor.SetDetailText("Securing and saving Quarterly report 2026 (final, signed off).pdf...");
    const long long start = wxGetLocalTimeMillis().GetValue();
    PumpUntil([&] { return wxGetLocalTimeMillis().GetValue() - start > 400; });
    Picture(monitor.Dialog(), "progress-mid-batch");
    monitor.Hide();
}

void AboutPicture() {
    ModalDialogPicture(kAboutCaption, "about", [] { ShowAbout(); });
}

void HelpPictures() {
    SetHelpBookPath(SEALBATCH_HELP_BOOK);
    const std::pair<void (*)(), const char*> pages[] = {{&ShowHelpContents, "help-contents"},
                                                        {&ShowPasswordsHelp, "help-passwords"}};
    for (const auto& [show, name] : pages) {
        show();
        if (HelpFrame() != nullptr) {
            HelpFrame()->SetSize(0, 0, 900, 700);
        }
        const long long start = wxGetLocalTimeMillis().GetValue();
        PumpUntil([&] { return wxGetLocalTimeMillis().GetValue() - start > 600; });
        Picture(HelpFrame(), name);
    }
    CloseHelp();
}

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
    wxApp::SetInstance(new ScreenshotApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "screenshots: no display\n");
        return 1;
    }
    SheetPictures();
    RecentFoldersPicture();
    ProgressPicture();
    AboutPicture();
    HelpPictures();
    for (const std::string& path : written) {
        std::printf("%s\n", path.c_str());
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return failed ? 1 : 0;
}
