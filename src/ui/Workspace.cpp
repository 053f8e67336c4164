/*
 * Builds the workspace from sizers: a boxed drop area holding the bold drop text, the guide and
 * the Secure Files button, then two labelled lists each with a button beside it, then a grey line
 * for the last runs' problem. ShowLists keeps its own copies of the folders and runs and refills
 * both controls from them, so a row index in either control is an index into folders_ or runs_.
 * Double-clicks, activation and both buttons all go through SecureSelectedFolder or
 * VerifySelectedRun, which hand a copy of the selected entry to the WorkspaceActions callbacks.
 * UpdateButtons enables each button only while its list has a selection, and OnCharHook sends Alt
 * with a mnemonic to the list recorded for that label.
 */
#include "ui/Workspace.h"

#include "ui/Accessibility.h"
#include "ui/RecentFolders.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/translation.h>

#include <algorithm>

namespace {

// In dialog units.
constexpr int kMargin = 8;
// Starting height of both lists, converted to pixels once for both.
constexpr int kListHeight = 36;
constexpr int kGuideWidth = 280;  // until the window gives it its own
// Fixed width of the password file column; the other three columns size themselves.
constexpr int kPasswordFileColumn = 160;

}  // namespace

CWorkspacePanel::CWorkspacePanel(wxWindow* parent, const std::string& secureFilesTitle,
                                 WorkspaceActions actions)
    : wxPanel(parent, wxID_ANY), actions_(std::move(actions)) {
    SetName("SealbatchWorkspace");
    // Only the horizontal conversion is used; the same pixel margin serves every border in the
    // panel.
    const int margin = ConvertDialogToPixels(wxSize(kMargin, 0)).x;
    auto* column = new wxBoxSizer(wxVERTICAL);

    // The drop area: the whole window takes drops; this says so, with the button beside it.
    auto* dropBox = new wxStaticBoxSizer(wxVERTICAL, this);
    // The drop area's controls are children of the static box itself, as a wxStaticBoxSizer wants.
    wxWindow* box = dropBox->GetStaticBox();
    auto* dropText =
        new wxStaticText(box, workspaceids::kDropText, wxGetTranslation(kWorkspaceDropText));
    dropText->SetFont(dropText->GetFont().Bold().Scaled(1.3f));
    dropBox->Add(dropText, wxSizerFlags().Border(wxALL, margin));
    guide_ = new wxStaticText(box, wxID_ANY, wxGetTranslation(kWorkspaceGuide));
    // A first wrap width only; OnSize wraps the guide again to the real width.
    guide_->Wrap(ConvertDialogToPixels(wxSize(kGuideWidth, 0)).x);
    dropBox->Add(guide_, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, margin));
    auto* secureFiles =
        new wxButton(box, workspaceids::kSecureFiles, wxString::FromUTF8(secureFilesTitle));
    // Calls the callback with no check, so `actions.secureFiles` must be set: an empty
    // std::function throws std::bad_function_call.
    secureFiles->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { actions_.secureFiles(); });
    dropBox->Add(secureFiles, wxSizerFlags().Border(wxALL, margin));
    column->Add(dropBox, wxSizerFlags().Expand().Border(wxALL, margin));

    // Each list follows its label, so that the mnemonic and a screen reader find it there. The
    // buttons' own mnemonics are the toolkit's.
    const auto addList = [&](const char* label, wxWindow* list, wxButton* button) {
        auto* shown = new wxStaticText(this, wxID_ANY, wxGetTranslation(label));
        a11y::SetLabelFor(shown, list);  // a screen reader announces the list by its label
        column->Add(shown, wxSizerFlags().Border(wxLEFT | wxRIGHT, margin));
        // The key that a11y::MnemonicOf gives for the label is paired with the list, for
        // OnCharHook to look up.
        labelledControls_.emplace_back(a11y::MnemonicOf(shown->GetLabel()), list);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(list, wxSizerFlags(1).Expand());
        row->Add(button, wxSizerFlags().Top().Border(wxLEFT, margin));
        // Proportion 1 for every row, so the two lists share any extra height equally.
        column->Add(row, wxSizerFlags(1).Expand().Border(wxALL, margin));
    };
    const int listHeight = ConvertDialogToPixels(wxSize(0, kListHeight)).y;
    folderList_ = new wxListBox(this, workspaceids::kRecentFolders, wxDefaultPosition,
                                wxSize(-1, listHeight), 0, nullptr, wxLB_SINGLE);
    folderList_->SetName("RecentInputFolders");
    // A double-click secures the folder, as the button does; a plain selection change only updates
    // the buttons.
    folderList_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { SecureSelectedFolder(); });
    folderList_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
    secureFolder_ =
        new wxButton(this, workspaceids::kSecureFolder, wxGetTranslation(kWorkspaceSecureFolder));
    secureFolder_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SecureSelectedFolder(); });
    addList(kWorkspaceRecentLabel, folderList_, secureFolder_);

    runList_ = new wxDataViewListCtrl(this, workspaceids::kLastRuns, wxDefaultPosition,
                                      wxSize(-1, listHeight), wxDV_ROW_LINES | wxDV_SINGLE);
    runList_->SetName("LastRuns");
    // Converts a width in dialog units to pixels.
    const auto width = [this](int units) { return ConvertDialogToPixels(wxSize(units, 0)).x; };
    // The short columns as wide as their texts, headings included.
    runList_->AppendTextColumn(_("Date"), wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE);
    runList_->AppendTextColumn(_("Documents"), wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE);
    runList_->AppendTextColumn(_("Secured"), wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE);
    runList_->AppendTextColumn(_("Password file"), wxDATAVIEW_CELL_INERT,
                               width(kPasswordFileColumn));
    // Activation (double-click or Enter on a row) verifies that run.
    runList_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED,
                   [this](wxDataViewEvent&) { VerifySelectedRun(); });
    runList_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) { UpdateButtons(); });
    verify_ = new wxButton(this, workspaceids::kVerify, wxGetTranslation(kWorkspaceVerify));
    verify_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { VerifySelectedRun(); });
    addList(kWorkspaceLastRunsLabel, runList_, verify_);
    // Empty until ShowLists gives it a problem to show.
    runsProblem_ = new wxStaticText(this, workspaceids::kLastRunsProblem, wxEmptyString);
    runsProblem_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    column->Add(runsProblem_, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, margin));

    SetSizer(column);
    // The char hook sees keys before the focused child does, which lets Alt+mnemonic reach the
    // lists from anywhere in the panel.
    Bind(wxEVT_CHAR_HOOK, &CWorkspacePanel::OnCharHook, this);
    Bind(wxEVT_SIZE, &CWorkspacePanel::OnSize, this);
    // Enter starts Secure Files and the focus starts there.
    secureFiles->SetDefault();
    secureFiles->SetFocus();
    // With both lists still empty, this disables both side buttons.
    UpdateButtons();
}

void CWorkspacePanel::ShowLists(const std::vector<std::string>& recentFolders,
                                const std::vector<LastRun>& lastRuns,
                                const std::string& lastRunsProblem) {
    // The copies are what the actions receive; the lists show ShownFolder's form of each folder,
    // but folders_ keeps the path as given.
    folders_ = recentFolders;
    runs_ = lastRuns;
    folderList_->Clear();
    for (const auto& folder : folders_) {
        folderList_->Append(wxString::FromUTF8(ShownFolder(folder)));
    }
    if (!folders_.empty()) {
        // The first (newest) entry is preselected, so the button beside it is enabled at once.
        folderList_->SetSelection(0);
    }
    runList_->DeleteAllItems();
    for (const auto& run : runs_) {
        wxVector<wxVariant> row;
        row.push_back(wxString::FromUTF8(run.time));
        row.push_back(wxString::Format("%d", run.documents));
        row.push_back(wxString::Format("%d", run.secured));
        row.push_back(wxString::FromUTF8(run.passwordFile));
        runList_->AppendItem(row);
    }
    if (!runs_.empty()) {
        runList_->SelectRow(0);
    }
    // An empty problem clears the line.
    runsProblem_->SetLabel(wxString::FromUTF8(lastRunsProblem));
    UpdateButtons();
    // The problem line may have gained or lost its text, which changes the layout.
    Layout();
}

void CWorkspacePanel::SecureSelectedFolder() {
    const int selected = folderList_->GetSelection();
    // The bounds check keeps a row that has no matching entry in folders_ from being used.
    if (selected != wxNOT_FOUND && static_cast<std::size_t>(selected) < folders_.size()) {
        // Copied: the action refreshes the lists.
        const std::string folder = folders_[static_cast<std::size_t>(selected)];
        actions_.secureFolder(folder);
    }
}

void CWorkspacePanel::VerifySelectedRun() {
    const int selected = runList_->GetSelectedRow();
    if (selected != wxNOT_FOUND && static_cast<std::size_t>(selected) < runs_.size()) {
        // Copied for the same reason as the folder: the action may call ShowLists, which replaces
        // runs_.
        const LastRun run = runs_[static_cast<std::size_t>(selected)];
        actions_.verify(run);
    }
}

void CWorkspacePanel::UpdateButtons() {
    secureFolder_->Enable(folderList_->GetSelection() != wxNOT_FOUND);
    verify_->Enable(runList_->GetSelectedRow() != wxNOT_FOUND);
}

void CWorkspacePanel::OnCharHook(wxKeyEvent& event) {
    // Only Alt alone: Alt with Shift or Ctrl passes on untouched.
    if (event.GetModifiers() == wxMOD_ALT) {
        for (const auto& [key, control] : labelledControls_) {
            // Disabled controls are passed over; the first enabled match takes the focus, and
            // returning without Skip consumes the key.
            if (event.GetKeyCode() == key && control->IsEnabled()) {
                control->SetFocus();
                return;
            }
        }
    }
    event.Skip();
}

void CWorkspacePanel::OnSize(wxSizeEvent& event) {
    // The guide wraps with the window: at the width its box gives it.
    const int margin = ConvertDialogToPixels(wxSize(kMargin, 0)).x;
    // Six margins are taken off the panel width, with a floor of ten margins. With a 12-pixel
    // margin, a 600-pixel panel gives 600 - 72 = 528; a 100-pixel panel would give 28, so 120 is
    // used.
    const int width = std::max(event.GetSize().x - 6 * margin, 10 * margin);
    // Wrap writes its line breaks into the label, so the untranslated text is set again first;
    // wrapping the already wrapped text would keep the old breaks.
    guide_->SetLabel(wxGetTranslation(kWorkspaceGuide));
    guide_->Wrap(width);
    // Skipped so the panel's default size handling still lays out the sizer.
    event.Skip();
}
