#include "window/WindowFace.h"

#include <wx/dialog.h>
#include <wx/dir.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
// After msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>
#include <wx/toplevel.h>
#include <wx/wx.h>

#include <cstdio>

namespace host {
namespace {

class ModalScope {
  public:
    explicit ModalScope(int& count) : count_(count) { ++count_; }
    ~ModalScope() { --count_; }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

  private:
    int& count_;
};

// Writes `text` to stderr as one line after "sealbatch-gui: <kind>: " (backslash and line feed
// escaped as in C), so that what the user was told and asked can be read back from a log.
void LogLine(const char* kind, const std::string& text) {
    std::string line;
    for (const char c : text) {
        line += c == '\n'   ? std::string("\\n")
                : c == '\\' ? std::string("\\\\")
                            : std::string(1, c);
    }
    std::fprintf(stderr, "sealbatch-gui: %s: %s\n", kind, line.c_str());
    std::fflush(stderr);
}

}  // namespace

wxWindow* DialogParent() {
    // The innermost modal dialog, else the main window. Never a modeless window such as a
    // progress dialog: it may go away while our dialog is open and take our dialog with it.
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
        auto* dialog = dynamic_cast<wxDialog*>(*it);
        if (dialog != nullptr && dialog->IsModal() && dialog->IsShown() &&
            !wxPendingDelete.Member(dialog)) {
            return dialog;
        }
    }
    return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

bool AskYesNo(const std::string& question) {
    LogLine("question", question);
    wxGenericMessageDialog dialog(DialogParent(), wxString::FromUTF8(question), "Sealbatch",
                                  wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION | wxCENTRE);
    const bool yes = dialog.ShowModal() == wxID_YES;
    LogLine("answer", yes ? "yes" : "no");
    return yes;
}

void WindowFace::Alert(const std::string& text) {
    LogLine("alert", text);
    // wx's own message box: the native one was seen to close by itself at once when it opened
    // right after a native folder chooser had closed.
    wxGenericMessageDialog dialog(DialogParent(), wxString::FromUTF8(text), "Sealbatch",
                                  wxOK | wxICON_INFORMATION | wxCENTRE);
    const ModalScope modal(ownModalDialogs_);
    dialog.ShowModal();
}

bool WindowFace::IsModalWindowOpen() {
    if (ownModalDialogs_ > 0) {
        return true;
    }
    for (const wxWindow* window : wxTopLevelWindows) {
        const auto* dialog = dynamic_cast<const wxDialog*>(window);
        if (dialog != nullptr && dialog->IsModal()) {
            return true;
        }
    }
    return false;
}

bool WindowFace::ChooseFolder(const std::string& title, const std::string& initialFolder,
                              std::string& chosen) {
    // Without a folder to start at, the chooser would open on its list of recent files, where no
    // folder can be chosen: start in the home folder instead.
    wxString start = wxString::FromUTF8(initialFolder);
    if (start.empty() || !wxIsAbsolutePath(start) || !wxDirExists(start)) {
        start = wxGetHomeDir();
    }
    wxDirDialog dialog(DialogParent(), wxString::FromUTF8(title), start,
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    const ModalScope modal(ownModalDialogs_);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    chosen = dialog.GetPath().utf8_string();
    return true;
}

}  // namespace host
