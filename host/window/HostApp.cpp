// sealbatch-gui: the desktop host. Loads the plug-ins of its plug-ins folder into one window.
//
//   sealbatch-gui [--plugins FOLDER] [--host-version MAJOR.MINOR] [FILE|FOLDER...]
//
// --plugins names another plug-ins folder; --host-version changes the version the host reports
// to plug-ins (for trying how a plug-in treats older hosts). Files and folders named are handed
// to the plug-in that takes documents once the window is open, as a drop on it would be (a file
// manager's "Open with" starts the window so).
#include "HostFace.h"
#include "platform/Translation.h"
#include "ui/WindowLanguage.h"
#include "window/MainFrame.h"
#include "window/PlugInLoader.h"
#include "window/WindowFace.h"

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/stdpaths.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Named, so that the wxGetApp the macro defines has external linkage and counts as used.
namespace hostwindow {

class HostApp : public wxApp {
  public:
    bool OnInit() override {
        // Before the command line is parsed: its help and errors are in the language too.
        ui::UseWindowLanguage();
        if (!wxApp::OnInit()) {
            return false;
        }
        SetAppName("sealbatch-gui");
        SetAppDisplayName("Sealbatch");
        host::SetFace(std::make_unique<host::WindowFace>());
        if (!plugInsFolder_.empty() && plugInsFolder_.back() == '/') {
            plugInsFolder_.pop_back();
        }
        if (plugInsFolder_.empty()) {
            plugInsFolder_ = host::DefaultPlugInsFolder(
                wxStandardPaths::Get().GetExecutablePath().utf8_string());
        }
        auto* frame = new MainFrame;
        SetTopWindow(frame);
        // wx notes the signal in its handler and calls ours from the event loop (any loop, also
        // a dialog's), where the window can close as Quit closes it.
        SetSignalHandler(SIGTERM, &HostApp::OnTerminateSignal);
        Bind(wxEVT_END_SESSION, [](wxCloseEvent&) { EndSession(); });
        frame->LoadPlugIns(plugInsFolder_);
        frame->Show();
        // The documents after the report: its message would otherwise open over their command.
        CallAfter([frame, handed = handed_] {
            frame->ReportFailedPlugIns();
            frame->HandDocuments(handed);
        });
        return true;
    }

    int OnExit() override {
        host::ReleasePlugInModules();
        host::SetFace(nullptr);
        return wxApp::OnExit();
    }

    void OnInitCmdLine(wxCmdLineParser& parser) override {
        wxApp::OnInitCmdLine(parser);
        parser.AddOption("", "plugins", _("folder of the plug-ins to load"));
        parser.AddOption("", "host-version", _("version reported to plug-ins, as MAJOR.MINOR"));
        parser.AddParam("FILE|FOLDER", wxCMD_LINE_VAL_STRING,
                        wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
        parser.SetLogo(
            _("Secures PDF documents through its plug-ins. The files and folders named are handed "
              "to them as a drop on the window would be."));
    }

    bool OnCmdLineParsed(wxCmdLineParser& parser) override {
        if (!wxApp::OnCmdLineParsed(parser)) {
            return false;
        }
        wxString value;
        if (parser.Found("plugins", &value)) {
            plugInsFolder_ = value.utf8_string();
        }
        if (parser.Found("host-version", &value)) {
            int major = 0;
            int minor = 0;
            if (std::sscanf(value.utf8_str().data(), "%d.%d", &major, &minor) < 1 || major < 0 ||
                major > 32767 || minor < 0 || minor > 32767) {
                const std::string message = FillIn(
                    // TRANSLATORS: {0} is what was given instead.
                    _("--host-version wants MAJOR.MINOR, not {0}").utf8_string(),
                    {value.utf8_string()});
                std::fprintf(stderr, "sealbatch-gui: %s\n", message.c_str());
                return false;
            }
            host::SetReportedVersion(static_cast<std::int16_t>(major),
                                     static_cast<std::int16_t>(minor));
        }
        for (std::size_t i = 0; i < parser.GetParamCount(); ++i) {
            handed_.push_back(parser.GetParam(i).utf8_string());
        }
        return true;
    }

  private:
    static void EndSession() {
        if (auto* frame = dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow())) {
            frame->EndSession();
        }
    }
    static void OnTerminateSignal(int) {
        EndSession();
        // Called from the loop's watch of the signal, after which nothing else asks for the idle
        // time in which the closed window is destroyed and the loop ends.
        wxTheApp->WakeUpIdle();
    }

    std::string plugInsFolder_;
    std::vector<std::string> handed_;  // files and folders named on the command line
};

}  // namespace hostwindow

wxIMPLEMENT_APP(hostwindow::HostApp);
