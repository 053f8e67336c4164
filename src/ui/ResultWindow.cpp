/*
 * Builds the modal result window from a copy of a RunResult: a severity icon and wrapped message,
 * then only the sections the result has (failure list, notices, output folder row), the password
 * file row and its reminder, and a button row. The buttons open the output folder or password file
 * through the UI face, or copy the failure list, each telling the user in a message when that
 * fails. A char hook gives F1 help and moves the focus with Alt plus the mnemonic of each label
 * recorded in labelledControls_. ShowResultWindow runs the dialog over the top window and, given
 * the placements string, restores and then keeps its place.
 */
#include "ui/ResultWindow.h"

#include "platform/Files.h"
#include "ui/AboutHelp.h"
#include "ui/Accessibility.h"
#include "ui/UiFace.h"
#include "ui/WindowPlace.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include <algorithm>

namespace {

// Widths in dialog units: the message wraps at the first; the list's columns at least.
constexpr int kTextWidth = 300;
constexpr int kNameColumn = 90;
constexpr int kFolderColumn = 120;
constexpr int kReasonColumn = 160;
constexpr int kListHeight = 90;
// Caps the failure list's width as a share of the display's client area.
constexpr int kMostOfTheScreen = 85;  // percent
constexpr int kNoticesHeight = 40;

// Maps severity to the stock message-box art; kInformation, and any value outside the enum, fall
// through to the information icon.
wxArtID IconOf(ResultSeverity severity) {
    switch (severity) {
        case ResultSeverity::kError:
            return wxART_ERROR;
        case ResultSeverity::kWarning:
            return wxART_WARNING;
        case ResultSeverity::kInformation:
            break;
    }
    return wxART_INFORMATION;
}

// Opens `path` through the face; tells the user, naming the path, when it cannot be opened.
void OpenOrTell(const std::string& path) {
    ui::UiFace& face = ui::CurrentUiFace();
    std::string why;
    // A missing path is reported without trying to open it; an existing one that fails to open
    // gets the second reason.
    if (KindOfPath(path) == PathKind::kMissing) {
        why = Tr("it does not exist (any more)");
    } else if (!face.OpenWithDefaultApplication(path)) {
        why = Tr("the desktop has no application that opens it");
    }
    // Nothing is shown when the path opened.
    if (!why.empty()) {
        // TRANSLATORS: {0} is a file or folder, {1} why it cannot be opened.
        face.ShowMessage(FillIn(Tr("Can't open {0}: {1}."), {path, why}), ui::kMessageCaption);
    }
}

}  // namespace

// Same mapping as IconOf, as plain names; the constructor sets this name on the icon control so it
// can be found by severity.
const char* CDlgResult::IconName(ResultSeverity severity) {
    switch (severity) {
        case ResultSeverity::kError:
            return "error";
        case ResultSeverity::kWarning:
            return "warning";
        case ResultSeverity::kInformation:
            break;
    }
    return "information";
}

CDlgResult::CDlgResult(wxWindow* parent, const RunResult& result)
    : wxDialog(parent, wxID_ANY, wxGetTranslation(kResultCaption), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      result_(result) {
    // A fixed window name, unlike the translated caption, by which the window can be found.
    SetName("SealbatchResults");
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* icon = new wxStaticBitmap(
        this, resultids::kIcon,
        wxArtProvider::GetBitmapBundle(IconOf(result_.severity), wxART_MESSAGE_BOX));
    icon->SetName(IconName(result_.severity));
    top->Add(icon, wxSizerFlags().Border(wxRIGHT, FromDIP(12)));
    auto* message = new wxStaticText(this, resultids::kMessage, wxString());
    // Shown as it is: an '&' in a path is no mnemonic.
    message->SetLabelText(wxString::FromUTF8(ResultMessage(result_)));
    // Wraps at 300 dialog units converted to pixels, so the width follows the font.
    message->Wrap(ConvertDialogToPixels(wxSize(kTextWidth, 0)).x);
    top->Add(message, wxSizerFlags(1));
    column->Add(top, wxSizerFlags().Expand().Border(wxALL, FromDIP(12)));

    // The list and its label appear only when there are failures.
    if (!result_.failures.empty()) {
        AddFailureList(this, *column);
    }
    if (!result_.notices.empty()) {
        auto* label = new wxStaticText(this, wxID_ANY, wxGetTranslation(kResultNoticesLabel));
        column->Add(label, wxSizerFlags().Border(wxLEFT | wxRIGHT, FromDIP(12)));
        std::string notices;
        for (const auto& notice : result_.notices) {
            // Notices are joined by newlines with none leading, e.g. "a" and "b" become "a\nb".
            notices += (notices.empty() ? "" : "\n") + notice;
        }
        auto* text = new wxTextCtrl(this, resultids::kNotices, wxString::FromUTF8(notices),
                                    wxDefaultPosition,
                                    ConvertDialogToPixels(wxSize(kTextWidth, kNoticesHeight)),
                                    wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
        column->Add(text, wxSizerFlags(1).Expand().Border(wxALL, FromDIP(12)));
        a11y::SetLabelFor(label, text);
        // Recorded so that Alt with the label's mnemonic moves the focus to the notices in
        // OnCharHook.
        labelledControls_.emplace_back(a11y::MnemonicOf(label->GetLabel()), text);
    }

    // The copies row only appears when there is an output folder; the password file row always
    // does.
    if (!result_.outputFolder.empty()) {
        AddLocation(*column, resultids::kOutputFolder, wxGetTranslation(kResultCopiesLabel),
                    result_.outputFolder);
    }
    AddLocation(*column, resultids::kPasswordFile, wxGetTranslation(kResultPasswordFileLabel),
                result_.passwordFile);
    auto* reminder = new wxStaticText(
        this, wxID_ANY, wxString::FromUTF8(PasswordFileReminder(result_.passwordFile)));
    reminder->Wrap(ConvertDialogToPixels(wxSize(kTextWidth, 0)).x);
    column->Add(reminder, wxSizerFlags().Expand().Border(wxALL, FromDIP(12)));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    if (!result_.outputFolder.empty()) {
        auto* open = new wxButton(this, resultids::kOpenOutputFolder, _("&Open output folder"));
        open->Bind(wxEVT_BUTTON, &CDlgResult::OnOpenOutputFolder, this);
        buttons->Add(open, wxSizerFlags().Border(wxRIGHT, FromDIP(6)));
    }
    auto* show = new wxButton(this, resultids::kShowPasswordFile, _("&Show password file"));
    show->Bind(wxEVT_BUTTON, &CDlgResult::OnShowPasswordFile, this);
    buttons->Add(show, wxSizerFlags().Border(wxRIGHT, FromDIP(6)));
    // Copy list appears when there are failures or run problems to copy.
    if (!result_.failures.empty() || !result_.runProblems.empty()) {
        auto* copy = new wxButton(this, resultids::kCopyList, _("Co&py list"));
        copy->Bind(wxEVT_BUTTON, &CDlgResult::OnCopyList, this);
        buttons->Add(copy);
    }
    buttons->AddStretchSpacer();
    auto* close = new wxButton(this, wxID_CLOSE, _("&Close"));
    close->SetDefault();
    buttons->Add(close);
    column->Add(buttons, wxSizerFlags().Expand().Border(wxALL, FromDIP(12)));

    Bind(wxEVT_CHAR_HOOK, &CDlgResult::OnCharHook, this);
    // With both ids set to wxID_CLOSE, the Close button ends the modal loop and Escape presses it.
    SetEscapeId(wxID_CLOSE);
    SetAffirmativeId(wxID_CLOSE);
    // The window takes the size its content needs; ShowResultWindow uses that size as its minimum.
    SetSizerAndFit(column);
    // Focus starts on Close, so Return or Space closes the window.
    close->SetFocus();
    CentreOnParent();
}

void CDlgResult::AddFailureList(wxWindow* parent, wxSizer& column) {
    // The label comes right before the list, so that its mnemonic moves the focus there.
    auto* label = new wxStaticText(parent, wxID_ANY, wxGetTranslation(kResultListLabel));
    column.Add(label, wxSizerFlags().Border(wxLEFT | wxRIGHT, FromDIP(12)));
    // Each column as wide as its longest text, so that nothing is cut off; the list as wide as
    // its columns, up to most of the screen (beyond that it scrolls, and the window can grow).
    const auto width = [this](int units) { return ConvertDialogToPixels(wxSize(units, 0)).x; };
    // Extra width per column for cell margins and sort arrows, and once more for the list's
    // border.
    const int padding = FromDIP(24);
    int widths[] = {width(kNameColumn), width(kFolderColumn), width(kReasonColumn)};
    for (const auto& failure : result_.failures) {
        const std::string* texts[] = {&failure.name, &failure.folder, &failure.reason};
        for (std::size_t i = 0; i < 3; ++i) {
            // Each column is at least its minimum width and grows to its longest text plus
            // padding, e.g. a name 200 pixels wide makes the first column 224 if width(90) is
            // smaller.
            widths[i] =
                std::max(widths[i], GetTextExtent(wxString::FromUTF8(*texts[i])).x + padding);
        }
    }
    // The client area of the display that the parent is on.
    const int screenWidth = wxDisplay(parent).GetClientArea().width;
    const int listWidth =
        std::min(widths[0] + widths[1] + widths[2] + padding, screenWidth * kMostOfTheScreen / 100);
    auto* list =
        new wxDataViewListCtrl(parent, resultids::kFailureList, wxDefaultPosition,
                               wxSize(listWidth, ConvertDialogToPixels(wxSize(0, kListHeight)).y),
                               wxDV_ROW_LINES | wxDV_SINGLE);
    list->SetName("DocumentsNotSecured");
    a11y::SetLabelFor(label, list);
    // The user can resize and sort the columns; inert cells are not editable.
    const int flags = wxDATAVIEW_COL_RESIZABLE | wxDATAVIEW_COL_SORTABLE;
    const wxString titles[] = {_("Name"), _("Folder"), _("Reason")};
    for (std::size_t i = 0; i < 3; ++i) {
        list->AppendTextColumn(titles[i], wxDATAVIEW_CELL_INERT, widths[i], wxALIGN_LEFT, flags);
    }
    for (const auto& failure : result_.failures) {
        wxVector<wxVariant> row;
        row.push_back(wxVariant(wxString::FromUTF8(failure.name)));
        row.push_back(wxVariant(wxString::FromUTF8(failure.folder)));
        row.push_back(wxVariant(wxString::FromUTF8(failure.reason)));
        list->AppendItem(row);
    }
    // Proportion 2 gives the list twice the extra height the notices get when the window grows.
    column.Add(list, wxSizerFlags(2).Expand().Border(wxALL, FromDIP(12)));
    // Recorded so that Alt with the label's mnemonic focuses the list.
    labelledControls_.emplace_back(a11y::MnemonicOf(label->GetLabel()), list);
}

void CDlgResult::AddLocation(wxSizer& column, int id, const wxString& label,
                             const std::string& path) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Read-only text: long paths scroll instead of being cut off, and can be selected.
    auto* box = new wxTextCtrl(this, id, wxString::FromUTF8(path), wxDefaultPosition, wxDefaultSize,
                               wxTE_READONLY);
    box->SetToolTip(wxString::FromUTF8(path));
    auto* text = new wxStaticText(this, wxID_ANY, label);
    a11y::SetLabelFor(text, box);
    // The label is created after its box, so it is moved ahead of it to keep the
    // label-then-control tab order.
    text->MoveBeforeInTabOrder(box);
    row->Add(text, wxSizerFlags().CentreVertical().Border(wxRIGHT, FromDIP(6)));
    row->Add(box, wxSizerFlags(1));
    column.Add(row, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, FromDIP(12)));
}

void CDlgResult::OnCharHook(wxKeyEvent& event) {
    if (IsHelpKey(event)) {
        // With failures F1 opens the documents topic; otherwise the password file topic.
        ShowHelpTopic(result_.failures.empty() ? kPasswordFileHelpTopic : kDocumentsHelpTopic);
        return;
    }
    // Only Alt alone counts; Alt with Shift or Ctrl passes through.
    if (event.GetModifiers() == wxMOD_ALT) {
        for (const auto& [key, control] : labelledControls_) {
            if (event.GetKeyCode() == key) {
                control->SetFocus();
                return;
            }
        }
    }
    // Every other key goes on, so Escape, Return and Tab keep working.
    event.Skip();
}

void CDlgResult::OnOpenOutputFolder(wxCommandEvent&) {
    OpenOrTell(result_.outputFolder);
}

void CDlgResult::OnShowPasswordFile(wxCommandEvent&) {
    OpenOrTell(result_.passwordFile);
}

void CDlgResult::OnCopyList(wxCommandEvent&) {
    // The copy fails when the clipboard cannot be opened, and the user is told.
    if (!ui::CurrentUiFace().CopyToClipboard(FailureListText(result_))) {
        ui::CurrentUiFace().ShowMessage(Tr("Can't copy the list: the clipboard is in use."),
                                        ui::kMessageCaption);
    }
}

void ShowResultWindow(const RunResult& result, std::string* placements) {
    constexpr const char* kPlaceName = "Results";
    // Without an application object the dialog has no parent.
    CDlgResult dialog(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr, result);
    if (placements != nullptr) {
        // The fitted size becomes the minimum before the saved place is applied, so the window can
        // grow but not shrink below its content.
        dialog.SetMinSize(dialog.GetSize());
        RestoreWindowPlace(dialog, *placements, kPlaceName);
    }
    dialog.ShowModal();
    if (placements != nullptr) {
        // Runs after ShowModal returns, storing the place the window was closed at.
        KeepWindowPlace(dialog, *placements, kPlaceName);
    }
}
