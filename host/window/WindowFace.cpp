#include "window/WindowFace.h"

#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/wx.h>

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

}  // namespace

wxWindow* DialogParent() {
    wxWindow* active = wxGetActiveWindow();
    if (active != nullptr) {
        active = wxGetTopLevelParent(active);
    }
    if (active != nullptr && active->IsShown()) {
        return active;
    }
    return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

void WindowFace::Alert(const std::string& text) {
    wxMessageDialog dialog(DialogParent(), wxString::FromUTF8(text), "Sealbatch",
                           wxOK | wxICON_INFORMATION | wxCENTRE);
    const ModalScope modal(ownModalDialogs_);
    dialog.ShowModal();
}

bool WindowFace::IsModalWindowOpen() {
    if (ownModalDialogs_ > 0) {
        return true;
    }
    for (const wxWindow* window : wxTopLevelWindows) {
        const auto* dialog = wxDynamicCast(window, wxDialog);
        if (dialog != nullptr && dialog->IsModal()) {
            return true;
        }
    }
    return false;
}

bool WindowFace::ChooseFolder(const std::string& title, const std::string& initialFolder,
                              std::string& chosen) {
    wxDirDialog dialog(DialogParent(), wxString::FromUTF8(title), wxString::FromUTF8(initialFolder),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    const ModalScope modal(ownModalDialogs_);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    chosen = dialog.GetPath().utf8_string();
    return true;
}

}  // namespace host
