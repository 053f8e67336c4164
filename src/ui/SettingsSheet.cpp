#include "ui/SettingsSheet.h"

#include "batch/InputCollection.h"
#include "batch/RunChecks.h"
#include "passwords/PasswordSource.h"
#include "passwords/PasswordStrength.h"
#include "settings/SettingsFields.h"
#include "ui/AboutHelp.h"
#include "ui/Accessibility.h"
#include "ui/Artwork.h"
#include "ui/UiFace.h"
#include "ui/WindowLanguage.h"
#include "ui/WindowPlace.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/panel.h>
#include <wx/propdlg.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/translation.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace {
// The sheet's entry in BatchSettings::WindowPlacements.
constexpr const char* kSheetPlaceName = "SettingsSheet";
}  // namespace

bool FilterPattern(std::string& pattern) {
    bool replaced = false;
    for (char& c : pattern) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper != '\0' && std::strchr(kPatternKeys, upper) != nullptr) {
            c = upper;
        } else {
            c = 'A';
            replaced = true;
        }
    }
    return replaced;
}

namespace {

// A drop-down list of (text, value) items.
void AppendItem(wxChoice* list, const wxString& text, int value) {
    // wx keeps untyped client data: the item's value travels as the pointer's bits.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    void* const data = reinterpret_cast<void*>(static_cast<std::intptr_t>(value));
    list->Append(text, data);
}

// Selects the first item whose value is `value`, or the first item when none is.
void SelectByValue(wxChoice* list, int value) {
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        if (static_cast<int>(reinterpret_cast<std::intptr_t>(list->GetClientData(i))) == value) {
            list->SetSelection(static_cast<int>(i));
            return;
        }
    }
    if (list->GetCount() > 0) {
        list->SetSelection(0);
    }
}

int ValueOf(const wxChoice* list, int fallback) {
    const int selection = list->GetSelection();
    if (selection == wxNOT_FOUND) {
        return fallback;
    }
    return static_cast<int>(
        reinterpret_cast<std::intptr_t>(list->GetClientData(static_cast<unsigned>(selection))));
}

// Reads a whole decimal integer (spaces around it allowed); false for anything else, including
// numbers outside the int range.
bool ParseInteger(const wxString& text, int& value) {
    const std::string bytes = text.utf8_string();
    const char* begin = bytes.c_str();
    while (*begin == ' ' || *begin == '\t') {
        ++begin;
    }
    if (*begin == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
        return false;
    }
    while (*end == ' ' || *end == '\t') {
        ++end;
    }
    if (*end != '\0') {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// The password types of the Passwords page, in the order of its list.
struct MethodItem {
    const char* text;
    PasswordMethod value;
};
constexpr MethodItem kMethodItems[] = {
    {TR_NOOP("Pronounceable FIPS-181 (Low Security)"), kMethodPronounceable},
    {TR_NOOP("Pronounceable case-sensitive (Low Security)"), kMethodPronounceableMixedCase},
    {TR_NOOP("Letters and Digits (Medium Security)"), kMethodLettersDigits},
    {TR_NOOP("Letters, Digits and Symbols (High Security)"), kMethodLettersDigitsSymbols},
    {TR_NOOP("Custom Pattern"), kMethodCustomPattern},
};

// Strength advice in the words of the Passwords page: "use Minimum length 14". Made when shown,
// in the language of the moment.
AdviceWords SheetAdviceWords() {
    return {[](std::int32_t method) {
                for (const auto& item : kMethodItems) {
                    if (item.value == method) {
                        // TRANSLATORS: {0} is an entry of the Password Type list.
                        return FillIn(Tr("Password Type \"{0}\""), {Tr(item.text)});
                    }
                }
                return std::string(Tr("another Password Type"));
            },
            Tr("Minimum length"), Tr("Maximum length"),
            // TRANSLATORS: between two changes the strength advice names.
            Tr(", ")};
}

// The strength line's first line: `bits` at the shortest length, `measured` when it is an
// estimate.
std::string StrengthLine(double bits, bool measured) {
    const std::string number = ui::ShownDecimal(bits, 1);
    return measured ? FillIn(Tr("Strength: about {0} bits at the shortest length."), {number})
                    : FillIn(Tr("Strength: {0} bits at the shortest length."), {number});
}

// A strength text as long as the line will show in the current language: an estimate, and the
// advice for weak settings (two-digit lengths) with room for the longest password type it may
// name besides.
std::string LongestStrengthText() {
    PasswordGeneratorSettings weak;
    weak.Method = kMethodLettersDigits;
    weak.MinLength = 5;
    weak.MaxLength = 5;
    const AdviceWords words = SheetAdviceWords();
    return StrengthLine(99.9, true) + "\n" + StrengthAdvice(weak, false, words) + " " +
           words.method(kMethodLettersDigitsSymbols) + words.separator;
}

// Shows a path in its read-only box: the whole path also in the tooltip, for a box too narrow
// to show it, and the box scrolled to its end, where the names that differ are.
void ShowPath(wxTextCtrl* box, const std::string& path) {
    box->ChangeValue(wxString::FromUTF8(path));
    box->SetToolTip(wxString::FromUTF8(path));
    box->SetInsertionPointEnd();
}

// A chooser that starts at `path`: in its folder, offering its name (or `defaultName`).
void StartChooserAt(const std::string& path, const char* defaultName,
                    ui::SaveFileRequest& request) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) {
        request.initialFolder = path.substr(0, slash + 1);
    }
    // Without a slash (npos + 1 is 0) the whole path is the name.
    request.initialName = slash + 1 < path.size() ? path.substr(slash + 1) : defaultName;
}

// The small up and down arrows at the right edge of a length box. A click on the upper half
// steps up, on the lower half down; holding the button repeats. They take no focus: the Up and
// Down keys in the box do the same.
class UpDownArrows : public wxWindow {
  public:
    UpDownArrows(wxWindow* parent, int id, const wxSize& size)
        : wxWindow(parent, id, wxDefaultPosition, size, wxBORDER_NONE) {
        SetMinSize(size);
        a11y::SetNoFocus(this);
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &UpDownArrows::OnPaint, this);
        Bind(wxEVT_LEFT_DOWN, &UpDownArrows::OnPress, this);
        Bind(wxEVT_LEFT_DCLICK, &UpDownArrows::OnPress, this);
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { Release(); });
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { Release(); });
        repeat_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            repeat_.Start(50);
            Step();
        });
    }

    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    // Called with +1 or -1 for each step.
    std::function<void(int)> onStep;

  protected:
    wxSize DoGetBestSize() const override { return GetSize(); }

  private:
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        const wxSize size = GetClientSize();
        const int half = size.y / 2;
        wxRendererNative& renderer = wxRendererNative::Get();
        for (int part = 0; part < 2; ++part) {
            const wxRect area(0, part == 0 ? 0 : half, size.x, part == 0 ? half : size.y - half);
            renderer.DrawPushButton(
                this, dc, area,
                pressed_ == (part == 0 ? 1 : -1) ? static_cast<int>(wxCONTROL_PRESSED) : 0);
            const int cx = area.x + area.width / 2;
            const int cy = area.y + area.height / 2;
            const int r = std::max(2, std::min(area.width, area.height) / 4);
            const wxPoint up[] = {{cx - r, cy + r / 2}, {cx + r, cy + r / 2}, {cx, cy - r / 2 - 1}};
            const wxPoint down[] = {
                {cx - r, cy - r / 2}, {cx + r, cy - r / 2}, {cx, cy + r / 2 + 1}};
            const wxColour ink = IsEnabled() ? wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)
                                             : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
            dc.SetPen(wxPen(ink));
            dc.SetBrush(wxBrush(ink));
            dc.DrawPolygon(3, part == 0 ? up : down);
        }
    }

    void OnPress(wxMouseEvent& event) {
        pressed_ = event.GetY() < GetClientSize().y / 2 ? 1 : -1;
        if (!HasCapture()) {
            CaptureMouse();
        }
        Step();
        repeat_.StartOnce(400);
        Refresh();
    }

    void Release() {
        repeat_.Stop();
        if (HasCapture()) {
            ReleaseMouse();
        }
        pressed_ = 0;
        Refresh();
    }

    void Step() {
        if (onStep && pressed_ != 0) {
            onStep(pressed_);
        }
    }

    int pressed_ = 0;
    wxTimer repeat_;
};

// A page of the sheet: controls in sizers, spaced in dialog units of the page's font, so that the
// page grows with its texts (longer words, larger fonts, a scaled display) and nothing is cut off.
class SheetPage : public wxPanel {
  public:
    // `name` is the page's name in English (the window's name); its tab shows it translated.
    SheetPage(wxWindow* book, BatchSettings* settings, const wxString& name)
        : wxPanel(book, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, name),
          settings_(settings) {}

    // Fills the controls from the record; called once, before the sheet shows.
    virtual void Initialise() = 0;
    // The help topic F1 opens while the page is shown.
    virtual const char* HelpTopic() const = 0;
    // The control the focus starts on: the page's first field.
    wxWindow* FirstField() const { return firstField_; }
    // Reads the controls into the page's members; false (after telling the user) when a control
    // holds something the page cannot take, and the page must stay open.
    virtual bool TransferFromControls() { return true; }
    // After a failed transfer or check: puts the focus on the control that held the bad value.
    void FocusInvalidControl() {
        if (invalid_ == nullptr) {
            return;
        }
        invalid_->SetFocus();
        if (auto* box = dynamic_cast<wxTextCtrl*>(invalid_)) {
            box->SelectAll();
        }
    }
    // Copies the members into `target` (on OK, for pages that were shown).
    virtual void Apply(BatchSettings& target) = 0;
    // The control that sets the stored field `setting` (a key path of SettingFields), with the
    // words that name it on the page; false when the page has none.
    virtual bool ControlFor(std::string_view /*setting*/, wxWindow*& /*control*/,
                            std::string& /*label*/) {
        return false;
    }
    // Called each time the page is shown: it may depend on what other pages hold.
    virtual void Entered() {}
    // Marks `control` as the one FocusInvalidControl focuses.
    void SetInvalidControl(wxWindow* control) { invalid_ = control; }

  protected:
    // ControlFor's answer for a page that has the field.
    static bool Field(wxWindow* found, const char* words, wxWindow*& control, std::string& label) {
        control = found;
        label = Tr(words);
        return true;
    }

    // Dialog units of the page's font as pixels.
    int Dlu(int x) { return ConvertDialogToPixels(wxSize(x, 0)).x; }
    // The space between controls, and inside a group's frame.
    int Gap() { return Dlu(4); }

    wxButton* Button(wxWindow* parent, int id, const wxString& text) {
        return new wxButton(parent, id, text);
    }
    wxCheckBox* Check(wxWindow* parent, int id, const wxString& text) {
        return new wxCheckBox(parent, id, text);
    }
    // A framed group; its controls are made with the group's box as their parent.
    wxStaticBoxSizer* Group(const wxString& text) {
        return new wxStaticBoxSizer(wxVERTICAL, this, text);
    }
    wxStaticText* Label(wxWindow* parent, const wxString& text) {
        return new wxStaticText(parent, wxID_ANY, text);
    }
    // `label` names `control` for the keyboard (its mnemonic) and for screen readers.
    wxStaticText* LabelFor(wxWindow* parent, const wxString& text, wxWindow* control) {
        wxStaticText* label = Label(parent, text);
        a11y::SetLabelFor(label, control);
        return label;
    }
    // The "Information" group at the top of each page: the page's picture and what the page is
    // for, wrapped at `width` dialog units.
    void Information(wxSizer& page, int pictureId, const wxString& text, int width) {
        wxStaticBoxSizer* group = Group(_("Information"));
        wxWindow* box = group->GetStaticBox();
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        const int side = Dlu(20);
        auto* picture = new wxStaticBitmap(box, wxID_ANY, artwork::Bundle(pictureId, side));
        row->Add(picture, wxSizerFlags().Top().Border(wxRIGHT, Gap() * 2));
        auto* words = Label(box, text);
        words->Wrap(Dlu(width));
        row->Add(words, wxSizerFlags(1));
        group->Add(row, wxSizerFlags().Expand().Border(wxALL, Gap()));
        page.Add(group, wxSizerFlags().Expand().Border(wxALL, Gap()));
    }
    wxTextCtrl* Edit(wxWindow* parent, int id, int width, long style = 0) {
        return new wxTextCtrl(parent, id, wxString(), wxDefaultPosition, wxSize(Dlu(width), -1),
                              style);
    }
    // Lays the page out in `column`; `first` gets the focus when the sheet opens.
    void Finish(wxSizer* column, wxWindow* first) {
        firstField_ = first;
        SetSizer(column);
    }

    BatchSettings* settings_;
    wxWindow* invalid_ = nullptr;

  private:
    wxWindow* firstField_ = nullptr;
};

class CPropertyPageGeneral : public SheetPage {
  public:
    CPropertyPageGeneral(wxWindow* book, BatchSettings* settings)
        : SheetPage(book, settings, TR_NOOP("General")) {
        using namespace sheetids;
        auto* column = new wxBoxSizer(wxVERTICAL);
        Information(
            *column, artwork::kGeneralIcon,
            _("Add individual randomly generated passwords to the multiple PDF documents at "
              "once. All generated passwords are saved into output text file for the further "
              "processing. Make sure that password file is properly secured or disposed "
              "after use."),
            224);

        wxStaticBoxSizer* output = Group(_("Output Settings"));
        wxWindow* box = output->GetStaticBox();
        // Read-only text that takes the focus: a path can be read, selected and copied, and
        // changes through its Browse... button only.
        outputFolderBox_ = Edit(box, kOutputFolder, 199, wxTE_READONLY);
        wxButton* browseFolder = Button(box, kBrowseOutputFolder, _("&Browse..."));
        PathRow(
            *output,
            LabelFor(box, _("Save secured documents into this output &folder:"), outputFolderBox_),
            outputFolderBox_, browseFolder, Tr("Browse for output folder"));
        passwordFileBox_ = Edit(box, kPasswordFile, 199, wxTE_READONLY);
        wxButton* browseFile = Button(box, kBrowsePasswordFile, _("Bro&wse..."));
        PathRow(*output,
                LabelFor(box, _("Save document passwords into this te&xt file:"), passwordFileBox_),
                passwordFileBox_, browseFile, Tr("Browse for password file"));
        recipientsBox_ = Edit(box, kRecipients, 199);
        wxStaticText* recipientsLabel = LabelFor(
            box, _("&Encrypt to (OpenPGP key IDs or e-mail addresses, separated by commas):"),
            recipientsBox_);
        recipientsLabel->Wrap(Dlu(250));
        output->Add(recipientsLabel, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, Gap()));
        output->Add(recipientsBox_,
                    wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, Gap()));
        doNotOverwriteBox_ = Check(box, kDoNotOverwrite, _("Do &not overwrite existing PDF files"));
        appendBox_ = Check(box, kAppendPasswords,
                           _("&Append passwords to the existing password file (if present)"));
        output->Add(doNotOverwriteBox_, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, Gap()));
        output->Add(appendBox_, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, Gap()));
        auto* inputRow = new wxBoxSizer(wxHORIZONTAL);
        inputList_ = new wxChoice(box, kInputType);
        inputRow->Add(LabelFor(box, _("Prompt for &input:"), inputList_),
                      wxSizerFlags().CentreVertical().Border(wxRIGHT, Gap()));
        inputRow->Add(inputList_, wxSizerFlags().CentreVertical());
        inputRow->AddStretchSpacer();
        inputRow->Add(Button(box, kHelp, _("&Help...")), wxSizerFlags().CentreVertical());
        output->Add(inputRow, wxSizerFlags().Expand().Border(wxALL, Gap()));
        column->Add(output, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, Gap()));
        Finish(column, outputFolderBox_);

        Bind(wxEVT_BUTTON, &CPropertyPageGeneral::OnBrowseOutputFolder, this, kBrowseOutputFolder);
        Bind(wxEVT_BUTTON, &CPropertyPageGeneral::OnBrowsePasswordFile, this, kBrowsePasswordFile);
        Bind(
            wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpContents(); }, kHelp);
    }

    const char* HelpTopic() const override { return kGeneralHelpTopic; }

    void Initialise() override {
        if (settings_ != nullptr) {
            passwordFile_ = settings_->PasswordFile;
            outputFolder_ = settings_->OutputFolder;
            doNotOverwrite_ = settings_->DoNotOverwrite;
            appendPasswords_ = settings_->AppendPasswords;
            for (const auto& recipient : settings_->PasswordFileRecipients) {
                recipients_ += (recipients_.empty() ? "" : ", ") + recipient;
            }
            AppendItem(inputList_, _("Individual Files"), 0);
            AppendItem(inputList_, _("Folder"), 1);
            SelectByValue(inputList_, settings_->InputType);
        }
        TransferToControls();
    }

    bool TransferFromControls() override {
        doNotOverwrite_ = doNotOverwriteBox_->GetValue();
        appendPasswords_ = appendBox_->GetValue();
        recipients_ = recipientsBox_->GetValue().utf8_string();
        return true;
    }

    void Apply(BatchSettings& target) override {
        target.PasswordFile = passwordFile_;
        target.OutputFolder = outputFolder_;
        target.DoNotOverwrite = doNotOverwrite_;
        target.AppendPasswords = appendPasswords_;
        target.InputType = ValueOf(inputList_, 1);
        // The list as the settings file takes it: split at commas, without blanks and repeats.
        std::string ignored;
        SetSettingFromText(target, "PasswordFile.Recipients", recipients_, ignored);
    }

    bool ControlFor(std::string_view setting, wxWindow*& control, std::string& label) override {
        if (setting == "OutputFolder") {
            return Field(outputFolderBox_, TR_NOOP("Output folder"), control, label);
        }
        if (setting == "PasswordFile") {
            return Field(passwordFileBox_, TR_NOOP("Password file"), control, label);
        }
        return setting == "PasswordFile.Recipients" &&
               Field(recipientsBox_, TR_NOOP("Encrypt to"), control, label);
    }

  private:
    // A path's label, then its box and its Browse... button on one line; the box takes the width.
    void PathRow(wxSizer& group, wxStaticText* label, wxTextCtrl* path, wxButton* browse,
                 const std::string& browseName) {
        a11y::SetName(browse, browseName);
        group.Add(label, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, Gap()));
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(path, wxSizerFlags(1).CentreVertical().Border(wxRIGHT, Gap()));
        row->Add(browse, wxSizerFlags().CentreVertical());
        group.Add(row, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, Gap()));
    }

    void TransferToControls() {
        ShowPath(outputFolderBox_, outputFolder_);
        ShowPath(passwordFileBox_, passwordFile_);
        doNotOverwriteBox_->SetValue(doNotOverwrite_);
        appendBox_->SetValue(appendPasswords_);
        recipientsBox_->ChangeValue(wxString::FromUTF8(recipients_));
    }

    void OnBrowseOutputFolder(wxCommandEvent&) {
        // Check-box changes made before the chooser are kept.
        TransferFromControls();
        if (ChooseFolder(Tr(kOutputFolderChooserTitle), outputFolder_)) {
            if (outputFolder_.empty() || outputFolder_.back() != '/') {
                outputFolder_ += '/';
            }
        }
        TransferToControls();
    }

    void OnBrowsePasswordFile(wxCommandEvent&) {
        TransferFromControls();
        ui::SaveFileRequest request;
        // At the current password file, so that a changed name lands beside it by default.
        StartChooserAt(passwordFile_, "Passwords", request);
        request.wildcard =
            // TRANSLATORS: entries "label|pattern" joined by '|'; translate the labels only.
            Tr("CSV Password Output File (*.csv)|*.csv|XML Password Output File "
               "(*.xml)|*.xml|All Files (*.*)|*.*");
        // The file's kind, as a run decides it: XML when its name ends in "xml", else CSV.
        request.filterIndex = passwordFile_.ends_with("xml") ? 1 : 0;
        request.confirmOverwrite = true;
        std::string chosen;
        if (ui::CurrentUiFace().ChooseSaveFile(request, chosen)) {
            passwordFile_ = chosen;
        }
        TransferToControls();
    }

    std::string outputFolder_;
    std::string passwordFile_;
    bool doNotOverwrite_ = false;
    bool appendPasswords_ = false;
    std::string recipients_;  // as typed: entries separated by commas
    wxChoice* inputList_ = nullptr;
    wxTextCtrl* recipientsBox_ = nullptr;
    wxTextCtrl* outputFolderBox_ = nullptr;
    wxTextCtrl* passwordFileBox_ = nullptr;
    wxCheckBox* doNotOverwriteBox_ = nullptr;
    wxCheckBox* appendBox_ = nullptr;
};

class CPropertyPageSecurity : public SheetPage {
  public:
    CPropertyPageSecurity(wxWindow* book, BatchSettings* settings)
        : SheetPage(book, settings, TR_NOOP("Security")) {
        using namespace sheetids;
        auto* column = new wxBoxSizer(wxVERTICAL);
        Information(*column, artwork::kSecurityIcon,
                    _("Specify security settings that you want to apply to each input PDF "
                      "document. Each document will be secured with individual randomly generated "
                      "password(s)."),
                    223);
        wxStaticBoxSizer* group = Group(_("Document Security Settings"));
        wxWindow* box = group->GetStaticBox();
        openBox_ =
            Check(box, kOpenPassword, _("&Protect documents with individual \"open\" password"));
        restrictBox_ = Check(box, kPermissionPassword,
                             _("&Use passwords to restrict printing and editing of the documents"));
        group->Add(openBox_, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, Gap() * 2));
        group->Add(restrictBox_, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, Gap() * 2));
        // Two columns, read row by row (the order Tab takes).
        printBox_ = Check(box, kAllowPrinting, _("Allow document p&rinting"));
        notesBox_ = Check(box, kAllowNotes, _("Allow &editing notes"));
        changeBox_ = Check(box, kAllowChanges, _("Allow document c&hanges"));
        formsBox_ = Check(box, kAllowForms, _("Allow &filling forms"));
        templatesBox_ = Check(box, kAllowTemplates, _("Allow creation of &template pages"));
        assemblyBox_ = Check(box, kAllowAssembly, _("Allow document &assembly"));
        copyBox_ = Check(box, kAllowCopying, _("Allow content cop&ying"));
        auto* permissions = new wxFlexGridSizer(2, Gap(), Gap() * 4);
        for (wxCheckBox* permission :
             {printBox_, notesBox_, changeBox_, formsBox_, templatesBox_, assemblyBox_, copyBox_}) {
            permissions->Add(permission);
        }
        // Indented under the switch that enables them, with the group's space on the other sides
        // (one Border() call sets every side it names and drops the others).
        auto* indented = new wxBoxSizer(wxHORIZONTAL);
        indented->AddSpacer(Dlu(22));
        indented->Add(permissions, wxSizerFlags().Border(wxTOP | wxBOTTOM | wxRIGHT, Gap() * 2));
        group->Add(indented);
        aes256Box_ = Check(box, kUseAes256, _("Use AES-&256 encryption (readers from 2008 on)"));
        group->Add(aes256Box_, wxSizerFlags().Border(wxALL, Gap() * 2));
        column->Add(group, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, Gap()));
        Finish(column, openBox_);
        restrictBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyEnablingRule(); });
    }

    void Initialise() override {
        if (settings_ != nullptr) {
            const SecurityPolicy& policy = settings_->Policy;
            const StandardSecuritySettings& security = policy.Security;
            openBox_->SetValue(policy.HasOpenPassword);
            restrictBox_->SetValue(policy.HasPermissionPassword);
            printBox_->SetValue(security.CanPrint);
            changeBox_->SetValue(security.CanEdit);
            templatesBox_->SetValue(security.CanCreateTemplates);
            copyBox_->SetValue(security.CanCopy);
            notesBox_->SetValue(security.CanEditNotes);
            formsBox_->SetValue(security.CanFillForms);
            assemblyBox_->SetValue(security.CanAssemble);
            aes256Box_->SetValue(security.UseAes256);
        }
        ApplyEnablingRule();
    }

    const char* HelpTopic() const override { return kSecurityHelpTopic; }

    bool ControlFor(std::string_view setting, wxWindow*& control, std::string& label) override {
        return setting == "Policy.HasOpenPassword" &&
               Field(openBox_, TR_NOOP("Document Security Settings"), control, label);
    }

    void Apply(BatchSettings& target) override {
        SecurityPolicy& policy = target.Policy;
        StandardSecuritySettings& security = policy.Security;
        policy.HasOpenPassword = openBox_->GetValue();
        policy.HasPermissionPassword = restrictBox_->GetValue();
        // Without a permissions password nothing can be restricted: everything is allowed.
        const bool restricted = restrictBox_->GetValue();
        security.AllowAll = !restricted;
        security.CanPrint = !restricted || printBox_->GetValue();
        security.CanEdit = !restricted || changeBox_->GetValue();
        security.CanCreateTemplates = !restricted || templatesBox_->GetValue();
        security.CanCopy = !restricted || copyBox_->GetValue();
        security.CanEditNotes = !restricted || notesBox_->GetValue();
        security.CanFillForms = !restricted || formsBox_->GetValue();
        security.CanAssemble = !restricted || assemblyBox_->GetValue();
        security.UseAes256 = aes256Box_->GetValue();
    }

    // What the page holds now, for the Passwords page, which depends on it.
    bool OpenPasswordChosen() const { return openBox_->GetValue(); }
    bool PermissionsPasswordChosen() const { return restrictBox_->GetValue(); }
    bool Aes256Chosen() const { return aes256Box_->GetValue(); }

  private:
    void ApplyEnablingRule() {
        const bool enable = restrictBox_->GetValue();
        for (wxCheckBox* box :
             {printBox_, changeBox_, notesBox_, formsBox_, templatesBox_, assemblyBox_, copyBox_}) {
            box->Enable(enable);
        }
    }

    wxCheckBox* openBox_ = nullptr;
    wxCheckBox* restrictBox_ = nullptr;
    wxCheckBox* printBox_ = nullptr;
    wxCheckBox* changeBox_ = nullptr;
    wxCheckBox* notesBox_ = nullptr;
    wxCheckBox* formsBox_ = nullptr;
    wxCheckBox* templatesBox_ = nullptr;
    wxCheckBox* assemblyBox_ = nullptr;
    wxCheckBox* copyBox_ = nullptr;
    wxCheckBox* aes256Box_ = nullptr;
};

class CPropertyPagePasswords : public SheetPage {
  public:
    // `security` is the sheet's Security page: which passwords are wanted, and the encryption
    // the strength is judged for.
    CPropertyPagePasswords(wxWindow* book, BatchSettings* settings,
                           const CPropertyPageSecurity* security)
        : SheetPage(book, settings, TR_NOOP("Passwords")), security_(security) {
        using namespace sheetids;
        auto* column = new wxBoxSizer(wxVERTICAL);
        Information(*column, artwork::kPasswordsIcon,
                    _("Specify password generation settings using controls below. All passwords "
                      "are randomly generated. Use at least 8 characters long passwords for high "
                      "level of security. "),
                    219);
        wxStaticBoxSizer* group = Group(_("Password Generation"));
        wxWindow* frame = group->GetStaticBox();
        // As wide as its longest entry, which it gets once it is filled.
        methodList_ = new wxChoice(frame, kMethod);
        minBox_ = Edit(frame, kMinLength, 22);
        minSpin_ =
            new UpDownArrows(frame, kMinLengthSpin, wxSize(Dlu(11), minBox_->GetBestSize().y));
        maxBox_ = Edit(frame, kMaxLength, 22);
        maxSpin_ =
            new UpDownArrows(frame, kMaxLengthSpin, wxSize(Dlu(11), maxBox_->GetBestSize().y));
        patternBox_ = Edit(frame, kPattern, 158);
        helpButton_ = Button(frame, kPasswordsHelp, _("&?..."));
        wxButton* helpButton = helpButton_;
        helpButton->SetMinSize(wxSize(Dlu(18), -1));
        a11y::SetName(helpButton, Tr("Help on passwords"));
        helpButton->MoveAfterInTabOrder(methodList_);
        // The arrows only step what the Up and Down keys step in the box beside them.
        a11y::SetName(minSpin_, Tr("Step the minimum length"));
        a11y::SetName(maxSpin_, Tr("Step the maximum length"));

        auto* fields = new wxFlexGridSizer(2, Gap() * 2, Gap());
        fields->AddGrowableCol(1);
        const wxSizerFlags labelFlags = wxSizerFlags().CentreVertical();
        fields->Add(LabelFor(frame, _("Password &Type:"), methodList_), labelFlags);
        auto* methodRow = new wxBoxSizer(wxHORIZONTAL);
        methodRow->Add(methodList_, wxSizerFlags(1).CentreVertical().Border(wxRIGHT, Gap()));
        methodRow->Add(helpButton, wxSizerFlags().CentreVertical());
        fields->Add(methodRow, wxSizerFlags().Expand());
        fields->Add(LabelFor(frame, _("Password &Length:"), minBox_), labelFlags);
        auto* lengthRow = new wxBoxSizer(wxHORIZONTAL);
        lengthRow->Add(LabelFor(frame, _("Mi&n:"), minBox_),
                       wxSizerFlags(labelFlags).Border(wxRIGHT, Gap()));
        lengthRow->Add(minBox_, wxSizerFlags().CentreVertical());
        lengthRow->Add(minSpin_, wxSizerFlags().CentreVertical().Border(wxRIGHT, Gap() * 3));
        lengthRow->Add(LabelFor(frame, _("Ma&x:"), maxBox_),
                       wxSizerFlags(labelFlags).Border(wxRIGHT, Gap()));
        lengthRow->Add(maxBox_, wxSizerFlags().CentreVertical());
        lengthRow->Add(maxSpin_, wxSizerFlags().CentreVertical().Border(wxRIGHT, Gap()));
        lengthRow->Add(Label(frame, _("characters")), labelFlags);
        fields->Add(lengthRow);
        fields->Add(LabelFor(frame, _("Password &Pattern:"), patternBox_), labelFlags);
        fields->Add(patternBox_, wxSizerFlags().Expand());
        // Screen readers read the length boxes by their own words, not only "Min:" and "Max:".
        a11y::SetName(minBox_, Tr("Password Length Min"));
        a11y::SetName(maxBox_, Tr("Password Length Max"));
        group->Add(fields, wxSizerFlags().Expand().Border(wxALL, Gap() * 2));
        // Room for the longest strength text, so that a longer one later is never cut off.
        strengthLine_ = new wxStaticText(frame, kStrength, wxString());
        strengthLine_->SetLabelText(wxString::FromUTF8(LongestStrengthText()));
        strengthLine_->Wrap(Dlu(kStrengthWidth));
        strengthLine_->SetMinSize(strengthLine_->GetBestSize());
        group->Add(strengthLine_, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, Gap() * 2));

        group->Add(Label(frame, _("Custom Password Pattern Key:")),
                   wxSizerFlags().Border(wxLEFT | wxRIGHT, Gap() * 2));
        auto* key = new wxFlexGridSizer(2, 0, Gap() * 4);
        for (const wxString& line :
             {// TRANSLATORS: the letter before " - " is a pattern character and stays as it is.
              _("A - Any letter, digit or symbol"), _("U - Upper case character"),
              _("C - Upper or lower case ASCII character"), _("9 - Single digit 0-9"),
              _("L - Lower case ASCII character"), _("S - Symbol character")}) {
            key->Add(Label(frame, line));
        }
        // Indented below its heading, with the group's space below it.
        auto* indented = new wxBoxSizer(wxHORIZONTAL);
        indented->AddSpacer(Gap() * 2);
        indented->Add(key);
        group->Add(indented, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxBOTTOM, Gap() * 2));
        column->Add(group, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, Gap()));
        AddDataSourceGroup(*column);
        Finish(column, methodList_);

        methodList_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyEnablingRule(); });
        patternBox_->Bind(wxEVT_TEXT, &CPropertyPagePasswords::OnPatternChanged, this);
        for (wxTextCtrl* length : {minBox_, maxBox_}) {
            length->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateStrength(); });
        }
        for (wxCheckBox* source : {openSourceBox_, permissionsSourceBox_}) {
            source->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyEnablingRule(); });
        }
        Bind(wxEVT_BUTTON, &CPropertyPagePasswords::OnBrowseDataSource, this, kBrowseDataSource);
        Bind(
            wxEVT_BUTTON, [](wxCommandEvent&) { ShowPasswordsHelp(); }, kPasswordsHelp);
        for (const auto& pair : {std::pair{minBox_, minSpin_}, std::pair{maxBox_, maxSpin_}}) {
            // Named copies, not structured bindings: lambdas capture them by value.
            wxTextCtrl* box = pair.first;
            auto* spin = pair.second;
            box->Bind(wxEVT_CHAR, &CPropertyPagePasswords::OnLengthChar, this);
            box->Bind(wxEVT_KEY_DOWN, [this, box, spin](wxKeyEvent& event) {
                if (event.GetKeyCode() == WXK_UP || event.GetKeyCode() == WXK_NUMPAD_UP) {
                    Step(box, spin, +1);
                } else if (event.GetKeyCode() == WXK_DOWN ||
                           event.GetKeyCode() == WXK_NUMPAD_DOWN) {
                    Step(box, spin, -1);
                } else {
                    event.Skip();
                }
            });
            spin->onStep = [this, box, spin](int delta) { Step(box, spin, delta); };
        }
    }

    const char* HelpTopic() const override { return kPasswordsHelpTopic; }

    void Initialise() override {
        if (settings_ == nullptr) {
            return;
        }
        const PasswordGeneratorSettings& generator = settings_->Password;
        for (const auto& item : kMethodItems) {
            AppendItem(methodList_, wxGetTranslation(item.text), item.value);
        }
        const StandardSecuritySettings& security = settings_->Policy.Security;
        openSourceBox_->SetValue(security.UseDataSourceForOpenPassword);
        permissionsSourceBox_->SetValue(security.UseDataSourceForPermissionsPassword);
        openColumnBox_->ChangeValue(wxString::FromUTF8(security.PasswordField));
        permissionsColumnBox_->ChangeValue(wxString::FromUTF8(security.PermPasswordField));
        dataSource_ = security.DataSourceFile;
        ShowPath(dataSourceBox_, dataSource_);
        SelectByValue(methodList_, generator.Method);
        pattern_ = generator.Pattern;
        maxPosition_ = ArrowPosition(generator.MaxLength);
        minPosition_ = ArrowPosition(generator.MinLength);
        minLength_ = generator.MinLength;
        maxLength_ = generator.MaxLength;
        // A stored pattern is shown as it is; only typing is filtered.
        patternBox_->ChangeValue(wxString::FromUTF8(pattern_));
        minBox_->ChangeValue(wxString::Format("%d", minLength_));
        maxBox_->ChangeValue(wxString::Format("%d", maxLength_));
        ApplyEnablingRule();
    }

    bool TransferFromControls() override {
        pattern_ = patternBox_->GetValue().utf8_string();
        for (auto [box, length] :
             {std::pair{minBox_, &minLength_}, std::pair{maxBox_, &maxLength_}}) {
            if (!ParseInteger(box->GetValue(), *length)) {
                ui::CurrentUiFace().ShowMessage(Tr(kMessageEnterInteger), ui::kMessageCaption);
                invalid_ = box;
                return false;
            }
        }
        return true;
    }

    bool ControlFor(std::string_view setting, wxWindow*& control, std::string& label) override {
        // Apply stores the smaller length as the minimum: a stored length comes from the box
        // that held it.
        const bool swapped = minLength_ > maxLength_;
        if (setting == "Password.MinLength" || setting == "Password.MaxLength") {
            const bool minimum = (setting == "Password.MinLength") != swapped;
            return minimum ? Field(minBox_, TR_NOOP("Password Length Min"), control, label)
                           : Field(maxBox_, TR_NOOP("Password Length Max"), control, label);
        }
        if (setting == "Password.Pattern") {
            return Field(patternBox_, TR_NOOP("Password Pattern"), control, label);
        }
        if (setting == "Policy.Security.DataSourceFile") {
            return Field(dataSourceBox_, TR_NOOP("Data source"), control, label);
        }
        return setting == "Password.Method" &&
               Field(methodList_, TR_NOOP("Password Type"), control, label);
    }

    void Entered() override { ApplyEnablingRule(); }

    void Apply(BatchSettings& target) override {
        PasswordGeneratorSettings& generator = target.Password;
        generator.MinLength = std::min(minLength_, maxLength_);
        generator.MaxLength = std::max(minLength_, maxLength_);
        generator.Pattern = pattern_;
        generator.Method = ValueOf(methodList_, kMethodPronounceable);
        StandardSecuritySettings& security = target.Policy.Security;
        security.UseDataSourceForOpenPassword = openSourceBox_->GetValue();
        security.UseDataSourceForPermissionsPassword = permissionsSourceBox_->GetValue();
        security.PasswordField = openColumnBox_->GetValue().utf8_string();
        security.PermPasswordField = permissionsColumnBox_->GetValue().utf8_string();
        security.DataSourceFile = dataSource_;
    }

  private:
    // The width the strength text wraps at, in dialog units.
    static constexpr int kStrengthWidth = 240;

    // Passwords from a data source: a switch and a column for each kind, and the CSV file.
    void AddDataSourceGroup(wxSizer& column) {
        using namespace sheetids;
        wxStaticBoxSizer* group = Group(_("Passwords from a Data Source"));
        wxWindow* frame = group->GetStaticBox();
        openSourceBox_ =
            Check(frame, kOpenFromSource, _("Ta&ke \"open\" passwords from the column:"));
        openColumnBox_ = Edit(frame, kOpenColumn, 100);
        permissionsSourceBox_ =
            Check(frame, kPermissionsFromSource, _("Take per&missions passwords from the column:"));
        permissionsColumnBox_ = Edit(frame, kPermissionsColumn, 100);
        // An empty column name means the column every data source may have.
        openColumnBox_->SetHint(kDefaultOpenPasswordColumn);
        permissionsColumnBox_->SetHint(kDefaultPermissionsPasswordColumn);
        a11y::SetName(openColumnBox_, Tr("Open password column"));
        a11y::SetName(permissionsColumnBox_, Tr("Permissions password column"));
        auto* columns = new wxFlexGridSizer(2, Gap(), Gap() * 2);
        columns->AddGrowableCol(1);
        for (auto [box, name] : {std::pair{openSourceBox_, openColumnBox_},
                                 std::pair{permissionsSourceBox_, permissionsColumnBox_}}) {
            columns->Add(box, wxSizerFlags().CentreVertical());
            columns->Add(name, wxSizerFlags().Expand().CentreVertical());
        }
        group->Add(columns, wxSizerFlags().Expand().Border(wxALL, Gap() * 2));
        dataSourceBox_ = Edit(frame, kDataSource, 199, wxTE_READONLY);
        dataSourceBrowse_ = Button(frame, kBrowseDataSource, _("B&rowse..."));
        a11y::SetName(dataSourceBrowse_, Tr("Browse for password data source"));
        group->Add(
            LabelFor(frame, _("&Data source (CSV file with a \"file\" column):"), dataSourceBox_),
            wxSizerFlags().Border(wxLEFT | wxRIGHT, Gap() * 2));
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(dataSourceBox_, wxSizerFlags(1).CentreVertical().Border(wxRIGHT, Gap()));
        row->Add(dataSourceBrowse_, wxSizerFlags().CentreVertical());
        group->AddSpacer(Gap());
        group->Add(row, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, Gap() * 2));
        column.Add(group, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, Gap()));
    }

    // Which wanted passwords come from the data source, as the Security page stands now.
    bool OpenFromSource() const {
        return security_->OpenPasswordChosen() && openSourceBox_->GetValue();
    }
    bool PermissionsFromSource() const {
        return security_->PermissionsPasswordChosen() && permissionsSourceBox_->GetValue();
    }
    // Whether any password is still generated (also when none is wanted yet: the sheet then
    // says so on OK, and nothing here is to be disabled).
    bool GeneratesPasswords() const {
        const bool open = security_->OpenPasswordChosen();
        const bool permissions = security_->PermissionsPasswordChosen();
        return (!open && !permissions) || (open && !OpenFromSource()) ||
               (permissions && !PermissionsFromSource());
    }

    void ApplyEnablingRule() {
        openSourceBox_->Enable(security_->OpenPasswordChosen());
        permissionsSourceBox_->Enable(security_->PermissionsPasswordChosen());
        openColumnBox_->Enable(OpenFromSource());
        permissionsColumnBox_->Enable(PermissionsFromSource());
        const bool source = OpenFromSource() || PermissionsFromSource();
        dataSourceBox_->Enable(source);
        dataSourceBrowse_->Enable(source);
        const bool generates = GeneratesPasswords();
        for (wxWindow* control : std::initializer_list<wxWindow*>{methodList_, helpButton_, minBox_,
                                                                  minSpin_, maxBox_, maxSpin_}) {
            control->Enable(generates);
        }
        patternBox_->Enable(generates &&
                            ValueOf(methodList_, kMethodPronounceable) == kMethodCustomPattern);
        UpdateStrength();
    }

    // The strength line: bits at the shortest length of the passwords the controls would make,
    // and the command line's advice when they are weak, in the page's words.
    void UpdateStrength() {
        std::string text;
        int first = 0;
        int second = 0;
        if (!GeneratesPasswords()) {
            text = Tr("Strength: the passwords come from the data source.");
        } else if (!ParseInteger(minBox_->GetValue(), first) ||
                   !ParseInteger(maxBox_->GetValue(), second)) {
            text = Tr("Strength: the lengths must be whole numbers.");
        } else {
            PasswordGeneratorSettings generator;
            generator.Method = ValueOf(methodList_, kMethodPronounceable);
            generator.Pattern = patternBox_->GetValue().utf8_string();
            generator.MinLength = std::min(first, second);
            generator.MaxLength = std::max(first, second);
            if (const auto strength = StrengthOf(generator); !strength) {
                text = Tr("Strength: these settings make no password.");
            } else {
                const bool aes256 = security_->Aes256Chosen();
                text = StrengthLine(strength->shortestBits, strength->measured);
                if (const std::string advice =
                        StrengthAdvice(generator, aes256, SheetAdviceWords());
                    !advice.empty()) {
                    text += "\n" + advice;
                }
            }
        }
        if (text == strengthText_) {
            return;
        }
        strengthText_ = text;
        strengthLine_->SetLabelText(wxString::FromUTF8(text));
        strengthLine_->Wrap(Dlu(kStrengthWidth));
        // Read as one text: the line breaks are only where the page is narrow.
        std::string spoken = text;
        std::replace(spoken.begin(), spoken.end(), '\n', ' ');
        a11y::SetName(strengthLine_, spoken);
        Layout();
    }

    void OnBrowseDataSource(wxCommandEvent&) {
        ui::SaveFileRequest request;
        request.title = Tr("Password data source");
        StartChooserAt(dataSource_, "", request);
        // TRANSLATORS: entries "label|pattern" joined by '|'; translate the labels only.
        request.wildcard = Tr("CSV Files (*.csv)|*.csv|All Files (*.*)|*.*");
        request.confirmOverwrite = false;
        request.existingFile = true;
        if (std::string chosen; ui::CurrentUiFace().ChooseSaveFile(request, chosen)) {
            dataSource_ = chosen;
            ShowPath(dataSourceBox_, dataSource_);
        }
    }

    void OnPatternChanged(wxCommandEvent&) {
        // One character each: a character outside ASCII is one disallowed character.
        std::string text;
        for (const wxUniChar c : patternBox_->GetValue()) {
            text.push_back(c.IsAscii() ? static_cast<char>(c.GetValue()) : '?');
        }
        const std::string typed = text;
        const bool replaced = FilterPattern(text);
        if (text != typed) {
            const long insertion = patternBox_->GetInsertionPoint();
            patternBox_->ChangeValue(wxString::FromAscii(text.c_str()));
            patternBox_->SetInsertionPoint(insertion);
        }
        if (replaced) {
            ui::CurrentUiFace().Bell();
        }
        UpdateStrength();
    }

    // The length boxes take digits only (editing and navigation keys pass, and so do keys with
    // Alt or Ctrl: the sheet's mnemonics and shortcuts).
    void OnLengthChar(wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        const bool digit = key >= '0' && key <= '9';
        const bool editing = key < WXK_SPACE || key == WXK_DELETE || key > WXK_START ||
                             event.ControlDown() || event.AltDown();
        if (digit || editing) {
            event.Skip();
            return;
        }
        ui::CurrentUiFace().Bell();
    }

    // Where the arrows start for a stored length: its low 16 bits, within their range.
    static int ArrowPosition(int length) {
        return std::clamp<int>(static_cast<std::int16_t>(length & 0xFFFF), kLengthStepMinimum,
                               kLengthStepMaximum);
    }

    // Steps the box by `delta` from the number it holds (or, when it holds none, from the
    // arrows' last position), within the arrows' range.
    void Step(wxTextCtrl* box, UpDownArrows* arrows, int delta) {
        int& position = arrows == minSpin_ ? minPosition_ : maxPosition_;
        int value = position;
        ParseInteger(box->GetValue(), value);
        position = std::clamp(value + delta, kLengthStepMinimum, kLengthStepMaximum);
        box->ChangeValue(wxString::Format("%d", position));
        box->SetInsertionPointEnd();
        UpdateStrength();
    }

    wxChoice* methodList_ = nullptr;
    wxTextCtrl* minBox_ = nullptr;
    UpDownArrows* minSpin_ = nullptr;
    int minPosition_ = kLengthStepMinimum;
    wxTextCtrl* maxBox_ = nullptr;
    UpDownArrows* maxSpin_ = nullptr;
    int maxPosition_ = kLengthStepMinimum;
    std::string pattern_;
    int minLength_ = 0;
    int maxLength_ = 0;
    wxTextCtrl* patternBox_ = nullptr;
    wxButton* helpButton_ = nullptr;
    wxStaticText* strengthLine_ = nullptr;
    std::string strengthText_;
    wxCheckBox* openSourceBox_ = nullptr;
    wxTextCtrl* openColumnBox_ = nullptr;
    wxCheckBox* permissionsSourceBox_ = nullptr;
    wxTextCtrl* permissionsColumnBox_ = nullptr;
    wxTextCtrl* dataSourceBox_ = nullptr;
    wxButton* dataSourceBrowse_ = nullptr;
    std::string dataSource_;
    const CPropertyPageSecurity* security_;
};

class SettingsSheetDialog : public wxPropertySheetDialog {
  public:
    explicit SettingsSheetDialog(BatchSettings& settings) : settings_(settings) {
        SetSheetStyle(wxPROPSHEET_NOTEBOOK);
        Create(nullptr, wxID_ANY, wxGetTranslation(kSheetCaption), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
        CreateButtons(wxOK | wxCANCEL);
        wxBookCtrlBase* book = GetBookCtrl();
        a11y::SetName(book, Tr("Settings pages"));
        auto* security = new CPropertyPageSecurity(book, &settings);
        pages_ = {new CPropertyPageGeneral(book, &settings), security,
                  new CPropertyPagePasswords(book, &settings, security)};
        for (SheetPage* page : pages_) {
            book->AddPage(page, wxGetTranslation(page->GetName()));
            page->Initialise();
        }
        shown_ = {true, false, false};
        // Sized for its pages once they hold their texts; it may grow, never shrink below that.
        LayoutDialog();
        SetMinSize(GetSize());
        RestoreWindowPlace(*this, settings.WindowPlacements, kSheetPlaceName);
        // Enter then means OK, not the first Browse... button.
        pages_.front()->FirstField()->SetFocus();
        Bind(wxEVT_CHAR_HOOK, &SettingsSheetDialog::OnCharHook, this);
        book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGING, &SettingsSheetDialog::OnPageChanging, this);
        book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, &SettingsSheetDialog::OnPageChanged, this);
        Bind(wxEVT_BUTTON, &SettingsSheetDialog::OnOk, this, wxID_OK);
    }

  private:
    void OnCharHook(wxKeyEvent& event) {
        const int selection = GetBookCtrl()->GetSelection();
        if (IsHelpKey(event) && selection >= 0 && selection < static_cast<int>(pages_.size())) {
            ShowHelpTopic(pages_[static_cast<std::size_t>(selection)]->HelpTopic());
            return;
        }
        event.Skip();
    }

    void OnPageChanging(wxBookCtrlEvent& event) {
        const int leaving = event.GetOldSelection();
        if (leaving >= 0 && leaving < static_cast<int>(pages_.size())) {
            SheetPage* page = pages_[static_cast<std::size_t>(leaving)];
            if (!page->TransferFromControls()) {
                event.Veto();
                // Not every way of changing the page honours the veto: go back for sure.
                CallAfter([this, leaving, page] {
                    GetBookCtrl()->ChangeSelection(static_cast<std::size_t>(leaving));
                    page->FocusInvalidControl();
                });
            }
        }
    }

    void OnPageChanged(wxBookCtrlEvent& event) {
        const int selection = event.GetSelection();
        if (selection >= 0 && selection < static_cast<int>(pages_.size())) {
            shown_[static_cast<std::size_t>(selection)] = true;
            pages_[static_cast<std::size_t>(selection)]->Entered();
        }
    }

    void OnOk(wxCommandEvent&) {
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            if (shown_[i] && !pages_[i]->TransferFromControls()) {
                GetBookCtrl()->ChangeSelection(i);
                pages_[i]->FocusInvalidControl();
                return;
            }
        }
        // The checks a run makes before it writes anything, on the record as OK would leave it;
        // those that need the inputs come when the run starts. SaveFile is no setting of the
        // sheet: what the record holds there is the run's to judge.
        BatchSettings candidate;
        CopyStoredSettings(settings_, candidate);
        ApplyShownPages(candidate);
        if (const RunProblem problem = CheckSettingsForRun(candidate);
            problem && problem.setting != "SaveFile") {
            ShowProblem(problem, candidate);
            return;
        }
        if (const RunProblem problem = CheckPasswordFilesForRun(candidate)) {
            ShowProblem(problem, candidate);
            return;
        }
        ApplyShownPages(settings_);
        EndModal(wxID_OK);
    }

    void ApplyShownPages(BatchSettings& target) {
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            if (shown_[i]) {
                pages_[i]->Apply(target);
            }
        }
    }

    // Tells the problem, naming the field and the values it may take, with the sheet left open on
    // the field's page and the field focused.
    void ShowProblem(const RunProblem& problem, const BatchSettings& candidate) {
        std::string text = problem.Sentence();
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            wxWindow* control = nullptr;
            std::string label;
            if (!pages_[i]->ControlFor(problem.setting, control, label)) {
                continue;
            }
            if (const std::string allowed = AllowedValues(candidate, problem.setting);
                !allowed.empty()) {
                // TRANSLATORS: {0} is a field of the settings, {1} the values it takes.
                text.append("\n\n").append(FillIn(Tr("{0}: {1}."), {label, allowed}));
            }
            shown_[i] = true;
            GetBookCtrl()->ChangeSelection(i);
            pages_[i]->SetInvalidControl(control);
            ui::CurrentUiFace().ShowMessage(text, ui::kMessageCaption);
            // Once the message box has given the focus back.
            SheetPage* page = pages_[i];
            CallAfter([page] { page->FocusInvalidControl(); });
            return;
        }
        ui::CurrentUiFace().ShowMessage(text, ui::kMessageCaption);
    }

    BatchSettings& settings_;
    std::array<SheetPage*, 3> pages_{};
    std::array<bool, 3> shown_{};
};

}  // namespace

bool RunSettingsSheet(BatchSettings& settings) {
    SettingsSheetDialog sheet(settings);
    const bool confirmed = sheet.ShowModal() == wxID_OK;
    // Also after Cancel: where the window was is no setting the sheet edits.
    KeepWindowPlace(sheet, settings.WindowPlacements, kSheetPlaceName);
    return confirmed;
}
