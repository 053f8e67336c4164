#include "ui/RecentFolders.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/translation.h>

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string ShownFolder(const std::string& folder) {
    if (folder.size() <= kLongestShownFolder) {
        return folder;
    }
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::size_t keep = (kLongestShownFolder - ellipsis.size()) / 2;
    std::size_t headEnd = keep;
    while (headEnd > 0 && IsContinuationByte(folder[headEnd])) {
        --headEnd;
    }
    std::size_t tailStart = folder.size() - keep;
    while (tailStart < folder.size() && IsContinuationByte(folder[tailStart])) {
        ++tailStart;
    }
    return folder.substr(0, headEnd) + ellipsis + folder.substr(tailStart);
}

bool ChooseRecentFolder(const std::vector<std::string>& folders, std::string& chosen) {
    if (folders.empty()) {
        return false;
    }
    wxWindow* owner = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    wxDialog dialog(owner, wxID_ANY, wxGetTranslation(kRecentFoldersCaption));
    // A list: the arrow keys move the selection, which Return secures (the default button);
    // its label stands right above it.
    wxArrayString choices;
    for (const auto& folder : folders) {
        choices.Add(wxString::FromUTF8(ShownFolder(folder)));
    }
    auto* label = new wxStaticText(&dialog, wxID_ANY, wxGetTranslation(kRecentFoldersLabel));
    auto* list = new wxListBox(&dialog, recentids::kFolders, wxDefaultPosition, wxDefaultSize,
                               choices, wxLB_SINGLE | wxLB_NEEDED_SB);
    list->SetSelection(0);
    // Every folder in view (there are at most ten), without scrolling.
    const int rowHeight = list->GetCharHeight() + list->FromDIP(10);
    list->SetMinSize(wxSize(-1, rowHeight * static_cast<int>(folders.size()) + list->FromDIP(6)));
    list->Bind(wxEVT_LISTBOX_DCLICK, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_OK); });
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(label, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 12));
    column->Add(list, wxSizerFlags(1).Expand().Border(wxALL, 12));
    wxStdDialogButtonSizer* buttons = dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL);
    if (auto* ok = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK))) {
        ok->SetLabel(_("&Secure..."));
    }
    column->Add(buttons, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 12));
    dialog.SetSizerAndFit(column);
    dialog.CentreOnParent();
    // The focus starts on the folders (the arrows choose, Return secures), once the dialog has
    // given it to its default button on showing.
    dialog.CallAfter([list] { list->SetFocus(); });
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    chosen = folders.at(static_cast<std::size_t>(list->GetSelection()));
    return true;
}
