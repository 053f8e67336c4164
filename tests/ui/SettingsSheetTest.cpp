// The settings sheet opened for real under a display and driven with real input.
#include "UiTestSupport.h"

#include "TestSupport.h"
#include "passwords/PasswordFile.h"
#include "ui/Accessibility.h"
#include "ui/SettingsSheet.h"

#include <gtest/gtest.h>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/propdlg.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <tuple>

namespace {

using namespace sheetids;

enum PageIndex { kGeneral = 0, kSecurity = 1, kPasswords = 2 };

wxPropertySheetDialog* OpenSheet() {
    return dynamic_cast<wxPropertySheetDialog*>(
        FindShownTopLevel(wxGetTranslation(kSheetCaption).utf8_string()));
}

wxWindow* Page(int index) {
    wxPropertySheetDialog* sheet = OpenSheet();
    return sheet != nullptr ? sheet->GetBookCtrl()->GetPage(static_cast<std::size_t>(index))
                            : nullptr;
}

template <class T>
T* Control(int page, int id) {
    return FindChildAs<T>(Page(page), id);
}

wxTextCtrl* Box(int page, int id) {
    return Control<wxTextCtrl>(page, id);
}
wxCheckBox* CheckBox(int page, int id) {
    return Control<wxCheckBox>(page, id);
}
wxChoice* List(int page, int id) {
    return Control<wxChoice>(page, id);
}

std::string Text(wxTextCtrl* box) {
    return box != nullptr ? box->GetValue().utf8_string() : std::string("<no box>");
}

std::string SelectedText(wxChoice* list) {
    return list != nullptr ? list->GetStringSelection().utf8_string() : std::string("<no list>");
}

// Every stored field of the record.
auto StoredFields(const BatchSettings& s) {
    return std::make_tuple(s.InputType, s.Policy, s.Password.Method, s.Password.Pattern,
                           s.Password.MinLength, s.Password.MaxLength, s.PasswordFile,
                           s.OutputFolder, s.SaveFile, s.DoNotOverwrite, s.AppendPasswords,
                           s.SaveLinearized, s.PasswordFileRecipients);
}

class SettingsSheetTest : public testing::Test {
  protected:
    SettingsSheetTest() {
        settings.OutputFolder = "/srv/out/";
        settings.PasswordFile = "/srv/out/Passwords.csv";
        script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); });
    }

    // Opens the sheet over `settings` and runs the script inside it.
    bool RunSheet() {
        script.Start();
        const bool confirmed = RunSettingsSheet(settings);
        EXPECT_TRUE(script.Finished()) << "the sheet closed before the script's last step";
        EXPECT_FALSE(script.Failed());
        return confirmed;
    }

    void ShowPage(int index) {
        script
            .Do([index] {
                OpenSheet()->GetBookCtrl()->SetSelection(static_cast<std::size_t>(index));
            })
            .WaitFor("page shown", [index] { return Page(index)->IsShownOnScreen(); });
    }

    void Click(int page, int id) {
        script.Do([page, id] { ClickOn(FindChild(Page(page), id)); });
    }

    void ToggleCheckBox(int page, int id) {
        auto before = std::make_shared<bool>();
        script
            .Do([=] {
                *before = CheckBox(page, id)->GetValue();
                ClickOn(CheckBox(page, id));
            })
            .WaitFor("check box toggled",
                     [=] { return CheckBox(page, id)->GetValue() != *before; });
    }

    // Focuses the box with a click and replaces its text by typing `text` (all real input, so it
    // arrives in this order).
    void TypeOver(int page, int id, const std::string& text) {
        script.Do([=] {
            ClickOn(Box(page, id));
            PressKey('A', wxMOD_CONTROL);
            if (text.empty()) {
                PressKey(WXK_DELETE);
            } else {
                wxUIActionSimulator().Text(text.c_str());
            }
        });
    }

    void PressOk() {
        script.Do([] { ClickOn(OpenSheet()->FindWindow(wxID_OK)); });
    }
    void PressCancel() {
        script.Do([] { ClickOn(OpenSheet()->FindWindow(wxID_CANCEL)); });
    }

    BoundHost host;
    ScopedScriptedFace face;
    BatchSettings settings;
    UiScript script;
};

// Every way of leaving without OK keeps the record as it was, after changes on all pages.
TEST_F(SettingsSheetTest, LeavingWithoutOkKeepsTheRecord) {
    enum class Leave { CancelButton, EscapeKey, CloseRequest };
    for (const Leave leave : {Leave::CancelButton, Leave::EscapeKey, Leave::CloseRequest}) {
        SCOPED_TRACE(static_cast<int>(leave));
        UiScript& s = script;
        const auto before = StoredFields(settings);
        host.SetChosenFolder("/srv/elsewhere");
        face->saveAnswers = {std::string("/srv/other.xml")};
        ToggleCheckBox(kGeneral, kDoNotOverwrite);
        Click(kGeneral, kBrowseOutputFolder);
        s.WaitFor("output folder chosen",
                  [] { return Text(Box(kGeneral, kOutputFolder)) == "/srv/elsewhere/"; });
        Click(kGeneral, kBrowsePasswordFile);
        s.WaitFor("password file chosen",
                  [] { return Text(Box(kGeneral, kPasswordFile)) == "/srv/other.xml"; });
        ShowPage(kSecurity);
        ToggleCheckBox(kSecurity, kOpenPassword);
        ToggleCheckBox(kSecurity, kPermissionPassword);
        ShowPage(kPasswords);
        TypeOver(kPasswords, kMinLength, "20");
        s.WaitFor("length typed", [] { return Text(Box(kPasswords, kMinLength)) == "20"; });
        switch (leave) {
            case Leave::CancelButton:
                PressCancel();
                break;
            case Leave::EscapeKey:
                s.Do([] { PressKey(WXK_ESCAPE); });
                break;
            case Leave::CloseRequest:
                s.Do([] { OpenSheet()->Close(); });
                break;
        }
        EXPECT_FALSE(RunSheet());
        EXPECT_EQ(StoredFields(settings), before);
        script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); });
    }
}

// OK after looking only at General writes General and leaves what the other pages would change
// on OK (a restricted flag without restriction, an unknown method, swapped lengths).
TEST_F(SettingsSheetTest, OkAfterGeneralOnlyLeavesTheOtherPagesFields) {
    settings.Policy.HasPermissionPassword = false;
    settings.Policy.Security.AllowAll = false;
    settings.Policy.Security.CanPrint = false;
    // Values a run takes that the Passwords page would store no differently.
    settings.Password.Method = kMethodCustomPattern;
    settings.Password.MinLength = 20;
    settings.Password.MaxLength = 24;
    settings.Password.Pattern = "lower case";
    settings.DoNotOverwrite = true;
    settings.InputType = 1;
    const SecurityPolicy policyBefore = settings.Policy;

    ToggleCheckBox(kGeneral, kDoNotOverwrite);
    script.Do([] { List(kGeneral, kInputType)->SetSelection(0); });
    PressOk();
    ASSERT_TRUE(RunSheet());

    EXPECT_FALSE(settings.DoNotOverwrite);
    EXPECT_EQ(settings.InputType, 0);
    EXPECT_EQ(settings.Policy, policyBefore);
    EXPECT_EQ(std::tuple(settings.Password.Method, settings.Password.MinLength,
                         settings.Password.MaxLength, settings.Password.Pattern),
              std::tuple(4, 20, 24, std::string("lower case")));
}

// AES-256 is chosen on the Security page by its mnemonic alone; AES-128 stays otherwise.
TEST_F(SettingsSheetTest, Aes256IsChosenByKeyboard) {
    ShowPage(kSecurity);
    script.WaitFor("AES-128 shown", [] { return !CheckBox(kSecurity, kUseAes256)->GetValue(); })
        .Do([] { PressKey('2', wxMOD_ALT); })
        .WaitFor("AES-256 checked by Alt+2",
                 [] { return CheckBox(kSecurity, kUseAes256)->GetValue(); });
    PressOk();
    ASSERT_TRUE(RunSheet());
    EXPECT_TRUE(settings.Policy.Security.UseAes256);
    EXPECT_TRUE(face->messages.empty());
}

// Passwords from a data source: the switch (by its mnemonic) enables its column and the file
// chooser, and greys the generation controls once no password is generated any more; the open
// chooser's file, the column and the switch are stored. The other switch stays off.
TEST_F(SettingsSheetTest, DataSourceIsChosenAndGreysGeneration) {
    TempDir dir;
    const std::string source = dir.WriteFile("pins.csv", "file,pin\nreport.pdf,Tr0ub4dor&3\n");
    settings.Policy.HasOpenPassword = true;
    settings.Policy.HasPermissionPassword = false;
    face->saveAnswers = {source};
    const auto generationEnabled = [] {
        return List(kPasswords, kMethod)->IsEnabled() || Box(kPasswords, kMinLength)->IsEnabled() ||
               Box(kPasswords, kMaxLength)->IsEnabled();
    };
    ShowPage(kPasswords);
    script
        .WaitFor("generation enabled, the source greyed",
                 [&] {
                     return generationEnabled() && !Box(kPasswords, kOpenColumn)->IsEnabled() &&
                            !FindChild(Page(kPasswords), kBrowseDataSource)->IsEnabled() &&
                            !CheckBox(kPasswords, kPermissionsFromSource)->IsEnabled();
                 })
        .Do([] {
            Box(kPasswords, kMinLength)->SetFocus();
            PressKey('K', wxMOD_ALT);
        })
        .WaitFor("the open switch on, generation greyed", [&] {
            return CheckBox(kPasswords, kOpenFromSource)->GetValue() && !generationEnabled() &&
                   Box(kPasswords, kOpenColumn)->IsEnabled();
        });
    TypeOver(kPasswords, kOpenColumn, "pin");
    Click(kPasswords, kBrowseDataSource);
    script.WaitFor("the source chosen",
                   [&] { return Text(Box(kPasswords, kDataSource)) == source; });
    PressOk();
    ASSERT_TRUE(RunSheet());
    EXPECT_TRUE(face->messages.empty()) << face->messages.front();
    ASSERT_EQ(face->saveRequests.size(), 1u);
    EXPECT_TRUE(face->saveRequests.front().existingFile);
    const StandardSecuritySettings& security = settings.Policy.Security;
    EXPECT_TRUE(security.UseDataSourceForOpenPassword);
    EXPECT_FALSE(security.UseDataSourceForPermissionsPassword);
    EXPECT_EQ(security.PasswordField, "pin");
    EXPECT_EQ(security.DataSourceFile, source);
}

// Recipients typed on one line are stored as the list a run takes (without blanks and repeats),
// for a password file named as an encrypted one; OK looks their keys up as a run does, here in
// a throwaway GnuPG home with one key.
TEST_F(SettingsSheetTest, RecipientsAreStoredForAnEncryptedPasswordFile) {
    TempDir keys;
    ASSERT_EQ(::chmod(keys.Path().c_str(), 0700), 0);
    const std::string home = "GNUPGHOME=" + keys.Path();
    const CommandResult made =
        RunCommand({"/usr/bin/gpg", "--quiet", "--batch", "--passphrase", "", "--quick-gen-key",
                    "records@example.org", "default", "default", "never"},
                   {home}, {}, 60);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const ScopedEnv gnupgHome("GNUPGHOME", keys.Path().c_str());
    TempDir dir;
    settings.OutputFolder = dir / "out/";
    settings.PasswordFile = dir / "records/Passwords.csv.gpg";
    TypeOver(kGeneral, kRecipients, " records@example.org ,records@example.org");
    PressOk();
    ASSERT_TRUE(RunSheet());
    RunCommand({"/usr/bin/gpgconf", "--kill", "gpg-agent"}, {home});
    EXPECT_TRUE(face->messages.empty()) << face->messages.front();
    EXPECT_EQ(settings.PasswordFileRecipients, std::vector<std::string>{"records@example.org"});
}

// The strength line follows the lengths as they are typed, and gives the command line's advice
// in the page's words while the passwords are weak, and none once they are strong; screen
// readers read the same words as are shown. AES-256 (Security page) lowers the bits recommended.
TEST_F(SettingsSheetTest, StrengthLineFollowsTheLengths) {
    settings.Password.Method = kMethodLettersDigits;
    settings.Password.MinLength = 10;
    settings.Password.MaxLength = 14;
    const auto line = [] { return FindChild(Page(kPasswords), kStrength); };
    // What a screen reader reads, and what is shown (wrapped into lines).
    const auto spoken = [line] { return a11y::NameOf(line()); };
    const auto shown = [line] {
        std::string text = line()->GetLabel().utf8_string();
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    const auto minimumIs = [](const char* text) {
        return [text] { return Text(Box(kPasswords, kMinLength)) == text; };
    };
    std::vector<std::string> lines;
    ShowPage(kPasswords);
    script.Do([&] { lines.push_back(spoken()); });
    TypeOver(kPasswords, kMinLength, "14");
    script.WaitFor("14 typed", minimumIs("14")).Do([&] { lines.push_back(spoken()); });
    TypeOver(kPasswords, kMinLength, "13");
    script.WaitFor("13 typed", minimumIs("13")).Do([&] { lines.push_back(spoken()); });
    std::string shownWeak;
    script.Do([&] { shownWeak = shown(); });
    ShowPage(kSecurity);
    script.Do([] { PressKey('2', wxMOD_ALT); }).WaitFor("AES-256 checked", [] {
        return CheckBox(kSecurity, kUseAes256)->GetValue();
    });
    ShowPage(kPasswords);
    script.Do([&] { lines.push_back(spoken()); });
    PressCancel();
    EXPECT_FALSE(RunSheet());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Strength: 58.3 bits at the shortest length. Weak passwords: 58 bits at "
                         "the shortest, 80 recommended for AES-128; use Minimum length 14.",
                         "Strength: 81.6 bits at the shortest length.",
                         "Strength: 75.7 bits at the shortest length. Weak passwords: 75 bits at "
                         "the shortest, 80 recommended for AES-128; use Minimum length 14.",
                         "Strength: 75.7 bits at the shortest length.",
                     }));
    EXPECT_EQ(shownWeak, lines[2]);
}

// The lengths typed are kept as typed, outside the arrows' range too; the smaller is stored as
// the minimum.
TEST_F(SettingsSheetTest, TypedLengthsAreStoredSmallerFirst) {
    struct Case {
        std::string min, max;
        int storedMin, storedMax;
    };
    const Case cases[] = {{"20", "8", 8, 20}, {"5", "99", 5, 99}, {"12", "12", 12, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min + " " + c.max);
        ShowPage(kPasswords);
        TypeOver(kPasswords, kMinLength, c.min);
        TypeOver(kPasswords, kMaxLength, c.max);
        script.WaitFor("lengths typed", [c] {
            return Text(Box(kPasswords, kMinLength)) == c.min &&
                   Text(Box(kPasswords, kMaxLength)) == c.max;
        });
        PressOk();
        ASSERT_TRUE(RunSheet());
        EXPECT_EQ(settings.Password.MinLength, c.storedMin);
        EXPECT_EQ(settings.Password.MaxLength, c.storedMax);
        script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); });
    }
}

// A length box without a number: the message, the sheet stays open on the Passwords page (for OK
// and for leaving the page), and nothing is stored until it holds a number again.
TEST_F(SettingsSheetTest, LengthWithoutNumberKeepsTheSheetOpen) {
    ShowPage(kPasswords);
    TypeOver(kPasswords, kMaxLength, "");
    script.WaitFor("box emptied", [] { return Text(Box(kPasswords, kMaxLength)).empty(); });
    PressOk();
    script.WaitFor("the message", [this] { return face->messages.size() == 1; });
    script.Do([] { OpenSheet()->GetBookCtrl()->SetSelection(kGeneral); });
    script.WaitFor("the second message", [this] { return face->messages.size() == 2; });
    // The refused change of page is undone (the sheet may do so after the event).
    script.WaitFor("back on the Passwords page", [] {
        return IsReadyForInput(OpenSheet()) &&
               OpenSheet()->GetBookCtrl()->GetSelection() == kPasswords;
    });
    TypeOver(kPasswords, kMaxLength, "30");
    script.WaitFor("number typed", [] { return Text(Box(kPasswords, kMaxLength)) == "30"; });
    PressOk();
    ASSERT_TRUE(RunSheet());
    EXPECT_EQ(face->messages, std::vector<std::string>(2, kMessageEnterInteger));
    EXPECT_EQ(settings.Password.MaxLength, 30);
}

// The length boxes take digits only: other typed characters are refused with a beep.
TEST_F(SettingsSheetTest, LengthBoxesTakeDigitsOnly) {
    ShowPage(kPasswords);
    TypeOver(kPasswords, kMinLength, "1x-2");
    // The last key typed is a digit, so once it shows every key before it was handled.
    script.WaitFor("typed", [] { return Text(Box(kPasswords, kMinLength)).ends_with("2"); });
    std::string shown;
    int bells = 0;
    script.Do([&] {
        shown = Text(Box(kPasswords, kMinLength));
        bells = face->bells;
    });
    PressCancel();
    RunSheet();
    EXPECT_EQ(shown, "12");
    EXPECT_EQ(bells, 2);
}

// Typed pattern characters: lower case becomes upper case silently; anything outside the keys
// becomes A with a beep. (Each pattern starts with four keys, so that it is long enough to use.)
TEST_F(SettingsSheetTest, PatternBoxFiltersTypedCharacters) {
    struct Case {
        std::string typed, shown;
        int bells;
    };
    const Case cases[] = {{"9999c", "9999C", 0},
                          {"99991", "9999A", 1},
                          {"9999b", "9999A", 1},
                          {"cs9nlu", "CS9NLU", 0},
                          {"99a-b", "99AAA", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        settings.Password.Method = kMethodCustomPattern;
        settings.Password.Pattern.clear();
        face->bells = 0;
        ShowPage(kPasswords);
        TypeOver(kPasswords, kPattern, c.typed);
        script.WaitFor("pattern typed",
                       [c] { return Text(Box(kPasswords, kPattern)).size() == c.shown.size(); });
        std::string shown;
        script.Do([&] { shown = Text(Box(kPasswords, kPattern)); });
        PressOk();
        ASSERT_TRUE(RunSheet());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(face->bells, c.bells);
        EXPECT_EQ(settings.Password.Pattern, c.shown);
        script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); });
    }
}

// Stored values no list item has select the first item and are stored as its value.
TEST_F(SettingsSheetTest, UnknownStoredValuesShowTheFirstItem) {
    settings.Password.Method = 7;
    settings.InputType = 5;
    std::string method, input;
    script.Do([&] { input = SelectedText(List(kGeneral, kInputType)); });
    ShowPage(kPasswords);
    script.Do([&] { method = SelectedText(List(kPasswords, kMethod)); });
    PressOk();
    ASSERT_TRUE(RunSheet());
    EXPECT_EQ(method, "Pronounceable FIPS-181 (Low Security)");
    EXPECT_EQ(input, "Individual Files");
    EXPECT_EQ(settings.Password.Method, 0);
    EXPECT_EQ(settings.InputType, 0);
}

// The method list: its items in order with their values, and the pattern box enabled for the
// custom pattern only, its text stored whatever the method.
TEST_F(SettingsSheetTest, MethodListEnablesThePatternBox) {
    const std::vector<std::pair<std::string, int>> items = {
        {"Pronounceable FIPS-181 (Low Security)", 0},
        {"Pronounceable case-sensitive (Low Security)", 1},
        {"Letters and Digits (Medium Security)", 3},
        {"Letters, Digits and Symbols (High Security)", 2},
        {"Custom Pattern", 4}};
    settings.Password.Method = kMethodCustomPattern;
    settings.Password.Pattern = "UULL99";
    ShowPage(kPasswords);
    std::vector<std::string> labels;
    std::vector<bool> enabled;
    script.Do([&] {
        for (unsigned i = 0; i < List(kPasswords, kMethod)->GetCount(); ++i) {
            labels.push_back(List(kPasswords, kMethod)->GetString(i).utf8_string());
        }
    });
    for (std::size_t i = 0; i < items.size(); ++i) {
        script
            .Do([i] {
                wxChoice* list = List(kPasswords, kMethod);
                list->SetSelection(static_cast<int>(i));
                wxCommandEvent changed(wxEVT_CHOICE, kMethod);
                changed.SetEventObject(list);
                changed.SetInt(static_cast<int>(i));
                list->ProcessWindowEvent(changed);
            })
            .Do([&] { enabled.push_back(Box(kPasswords, kPattern)->IsEnabled()); });
    }
    script.Do([] { List(kPasswords, kMethod)->SetSelection(1); });
    PressOk();
    ASSERT_TRUE(RunSheet());
    ASSERT_EQ(labels.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(labels[i], items[i].first);
        EXPECT_EQ(enabled[i], items[i].second == kMethodCustomPattern) << items[i].first;
    }
    EXPECT_EQ(settings.Password.Method, 1);
    EXPECT_EQ(settings.Password.Pattern, "UULL99");
}

// The restriction box greys the seven permission boxes; OK without restriction allows all.
TEST_F(SettingsSheetTest, RestrictionBoxRulesThePermissionBoxes) {
    const int permissionBoxes[] = {kAllowPrinting,  kAllowChanges,  kAllowNotes,  kAllowForms,
                                   kAllowTemplates, kAllowAssembly, kAllowCopying};
    struct Case {
        bool restrictedBefore;
        bool uncheckCopying;  // after toggling the restriction box
        bool allowAll, canCopy, canPrint;
    };
    const Case cases[] = {
        // Restricted, printing forbidden; unrestricting allows everything.
        {true, false, true, true, true},
        // Unrestricted; restricting and unticking copying stores exactly the boxes.
        {false, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restrictedBefore);
        settings.Policy.HasPermissionPassword = c.restrictedBefore;
        settings.Policy.Security = StandardSecuritySettings{};
        settings.Policy.Security.CanPrint = !c.restrictedBefore;
        std::vector<bool> enabledBefore, enabledAfter;
        ShowPage(kSecurity);
        script.Do([&] {
            for (int id : permissionBoxes) {
                enabledBefore.push_back(CheckBox(kSecurity, id)->IsEnabled());
            }
        });
        ToggleCheckBox(kSecurity, kPermissionPassword);
        script.Do([&] {
            for (int id : permissionBoxes) {
                enabledAfter.push_back(CheckBox(kSecurity, id)->IsEnabled());
            }
        });
        if (c.uncheckCopying) {
            ToggleCheckBox(kSecurity, kAllowCopying);
        }
        PressOk();
        ASSERT_TRUE(RunSheet());
        EXPECT_EQ(enabledBefore, std::vector<bool>(7, c.restrictedBefore));
        EXPECT_EQ(enabledAfter, std::vector<bool>(7, !c.restrictedBefore));
        const StandardSecuritySettings& stored = settings.Policy.Security;
        EXPECT_EQ(settings.Policy.HasPermissionPassword, !c.restrictedBefore);
        EXPECT_EQ(stored.AllowAll, c.allowAll);
        EXPECT_EQ(stored.CanCopy, c.canCopy);
        EXPECT_EQ(stored.CanPrint, c.canPrint);
        EXPECT_TRUE(stored.CanEdit && stored.CanEditNotes && stored.CanFillForms &&
                    stored.CanAssemble && stored.CanCreateTemplates);
        script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); });
    }
}

// Browse... for the output folder: the host's chooser with its title, a separator appended
// once; a cancelled chooser changes nothing; a check-box change made before survives.
TEST_F(SettingsSheetTest, OutputFolderBrowse) {
    struct Case {
        std::optional<std::string> chosen;
        std::string shown;
    };
    const Case cases[] = {
        {"/srv/new", "/srv/new/"}, {"/srv/slash/", "/srv/slash/"}, {std::nullopt, "/srv/out/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        settings.OutputFolder = "/srv/out/";
        settings.AppendPasswords = true;
        if (c.chosen) {
            host.SetChosenFolder(*c.chosen);
        } else {
            host.CancelFolderDialog();
        }
        ToggleCheckBox(kGeneral, kAppendPasswords);
        Click(kGeneral, kBrowseOutputFolder);
        script.WaitFor("chooser answered", [this] {
            return host.LastFolderDialogTitle() == kOutputFolderChooserTitle;
        });
        std::string shown;
        bool appendShown = true;
        script.Do([&] {
            shown = Text(Box(kGeneral, kOutputFolder));
            appendShown = CheckBox(kGeneral, kAppendPasswords)->GetValue();
        });
        PressOk();
        ASSERT_TRUE(RunSheet());
        EXPECT_EQ(host.LastFolderDialogStart(), "/srv/out/");
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(settings.OutputFolder, c.shown);
        EXPECT_FALSE(appendShown);
        EXPECT_FALSE(settings.AppendPasswords);
        script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); });
    }
}

// Browse... for the password file asks the save chooser as described; its answer (or nothing,
// on cancel) lands in the box.
TEST_F(SettingsSheetTest, PasswordFileBrowse) {
    face->saveAnswers = {std::string("/srv/keys/batch.xml"), std::nullopt};
    std::vector<std::string> shown;
    for (int round = 0; round < 2; ++round) {
        const std::size_t asked = static_cast<std::size_t>(round) + 1;
        Click(kGeneral, kBrowsePasswordFile);
        script
            .WaitFor("chooser asked", [this, asked] { return face->saveRequests.size() == asked; })
            .Do([&] { shown.push_back(Text(Box(kGeneral, kPasswordFile))); });
    }
    PressOk();
    ASSERT_TRUE(RunSheet());
    EXPECT_EQ(shown, (std::vector<std::string>{"/srv/keys/batch.xml", "/srv/keys/batch.xml"}));
    EXPECT_EQ(settings.PasswordFile, "/srv/keys/batch.xml");
    // The chooser opens at the current password file, each time.
    ASSERT_EQ(face->saveRequests.size(), 2u);
    const ui::SaveFileRequest& request = face->saveRequests.front();
    EXPECT_EQ(request.initialName, "Passwords.csv");
    EXPECT_EQ(request.defaultExtension, "");
    EXPECT_EQ(request.initialFolder, "/srv/out/");
    EXPECT_EQ(request.wildcard,
              "CSV Password Output File (*.csv)|*.csv|XML Password Output File "
              "(*.xml)|*.xml|All Files (*.*)|*.*");
    EXPECT_EQ(request.filterIndex, 0);
    EXPECT_TRUE(request.confirmOverwrite);
    const ui::SaveFileRequest& second = face->saveRequests.back();
    EXPECT_EQ(std::tuple(second.initialFolder, second.initialName, second.filterIndex),
              std::tuple(std::string("/srv/keys/"), std::string("batch.xml"), 1));
}

// The two path boxes take no typing.
TEST_F(SettingsSheetTest, PathBoxesTakeNoTyping) {
    for (const int id : {kOutputFolder, kPasswordFile}) {
        script.Do([id] { TypeInto(Box(kGeneral, id), "zz"); });
    }
    // Input is handled in order: once this click shows, the typing before it was handled too.
    ToggleCheckBox(kGeneral, kDoNotOverwrite);
    std::vector<std::string> shown;
    script.Do([&] {
        shown = {Text(Box(kGeneral, kOutputFolder)), Text(Box(kGeneral, kPasswordFile))};
    });
    PressOk();
    ASSERT_TRUE(RunSheet());
    EXPECT_EQ(shown, (std::vector<std::string>{"/srv/out/", "/srv/out/Passwords.csv"}));
    EXPECT_EQ(settings.OutputFolder, "/srv/out/");
}

// Keyboard only: the sheet opens with the focus on its first field, so that Enter confirms it
// (rather than pressing the first Browse...); Enter confirms from inside the length boxes too.
TEST_F(SettingsSheetTest, EnterConfirmsFromTheFields) {
    struct Case {
        int field;  // -1: wherever the sheet puts the focus as it opens
        std::string typed;
        int storedMin, storedMax;
    };
    settings.Password.MinLength = 8;
    settings.Password.MaxLength = 16;
    const Case cases[] = {{-1, "", 8, 16}, {kMinLength, "12", 12, 16}, {kMaxLength, "30", 12, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        if (c.field < 0) {
            // On screen first: a key pressed before the window takes input is lost.
            script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); });
            script.WaitFor("the focus on the output folder",
                           [] { return wxWindow::FindFocus() == Box(kGeneral, kOutputFolder); });
        } else {
            ShowPage(kPasswords);
            TypeOver(kPasswords, c.field, c.typed);
            script.WaitFor("typed", [&c] { return Text(Box(kPasswords, c.field)) == c.typed; });
        }
        script.Do([] { PressKey(WXK_RETURN); });
        ASSERT_TRUE(RunSheet());
        EXPECT_EQ(std::pair(settings.Password.MinLength, settings.Password.MaxLength),
                  std::pair(c.storedMin, c.storedMax));
        EXPECT_TRUE(face->messages.empty());
        script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); });
    }
}

// Alt with a label's letter moves the focus to the labelled control, also from inside a length
// box (which takes digits only), and Alt+C reaches Cancel from there.
TEST_F(SettingsSheetTest, MnemonicsWorkFromTheLengthBoxes) {
    ShowPage(kPasswords);
    const auto focusIs = [](int id) {
        return [id] { return wxWindow::FindFocus() == FindChild(Page(kPasswords), id); };
    };
    Click(kPasswords, kMinLength);
    script.WaitFor("the minimum focused", focusIs(kMinLength))
        .Do([] { PressKey('X', wxMOD_ALT); })
        .WaitFor("the maximum focused by Alt+X", focusIs(kMaxLength))
        .Do([] { PressKey('N', wxMOD_ALT); })
        .WaitFor("the minimum focused by Alt+N", focusIs(kMinLength))
        .Do([] { PressKey('C', wxMOD_ALT); });
    EXPECT_FALSE(RunSheet());
    EXPECT_EQ(face->bells, 0) << "a mnemonic was taken for a typed character";
}

// Every check box, button and label of a control carries a mnemonic, and no letter is used twice
// on a page (OK and Cancel count on every page), in English and in German.
TEST_F(SettingsSheetTest, MnemonicsAreUniquePerPage) {
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        const ScopedLanguage shown(language);
        std::vector<std::string> problems;
        script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); }).Do([&] {
            std::string buttons;
            for (const int id : {int{wxID_OK}, int{wxID_CANCEL}}) {
                buttons.push_back(
                    static_cast<char>(a11y::MnemonicOf(OpenSheet()->FindWindow(id)->GetLabel())));
            }
            for (int page = kGeneral; page <= kPasswords; ++page) {
                std::string used = buttons;
                std::function<void(wxWindow*)> walk = [&](wxWindow* parent) {
                    for (wxWindow* child : parent->GetChildren()) {
                        walk(child);
                        const bool needsOne = dynamic_cast<wxButton*>(child) != nullptr ||
                                              dynamic_cast<wxCheckBox*>(child) != nullptr;
                        const wxString label = child->GetLabel();
                        const int at = label.Find('&');
                        if (at == wxNOT_FOUND || at + 1 >= static_cast<int>(label.length())) {
                            if (needsOne) {
                                problems.push_back("no mnemonic: " + label.utf8_string());
                            }
                            continue;
                        }
                        const auto letter = static_cast<char>(std::toupper(
                            static_cast<int>(label[static_cast<std::size_t>(at) + 1])));
                        if (used.find(letter) != std::string::npos) {
                            problems.push_back("used twice: " + label.utf8_string());
                        }
                        used.push_back(letter);
                    }
                };
                walk(Page(page));
            }
        });
        PressCancel();
        EXPECT_FALSE(RunSheet());
        EXPECT_EQ(problems, std::vector<std::string>{});
    }
}

// The sheet opens at the size it was left at, after Cancel too, and never below the size its
// pages need.
TEST_F(SettingsSheetTest, OpensAtTheSizeItWasLeftAt) {
    const wxSize grown(120, 80);
    wxSize least, reopened, third;
    script.Do([&] {
        least = OpenSheet()->GetSize();
        OpenSheet()->SetSize(least + grown);
    });
    PressCancel();
    EXPECT_FALSE(RunSheet());
    EXPECT_NE(settings.WindowPlacements, "");

    script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); }).Do([&] {
        reopened = OpenSheet()->GetSize();
        OpenSheet()->SetSize(wxSize(40, 30));
    });
    PressOk();
    EXPECT_TRUE(RunSheet());
    script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); }).Do([&] {
        third = OpenSheet()->GetSize();
    });
    PressCancel();
    EXPECT_FALSE(RunSheet());
    EXPECT_EQ(reopened, least + grown);
    EXPECT_EQ(third, least);
}

// The arrows (buttons and arrow keys) step from the number in the box, within 5 to 64.
TEST_F(SettingsSheetTest, ArrowsStepWithinTheirRange) {
    struct Case {
        std::string typed;
        int key;
        std::string shown;
    };
    const Case cases[] = {{"10", WXK_UP, "11"}, {"10", WXK_DOWN, "9"},  {"64", WXK_UP, "64"},
                          {"5", WXK_DOWN, "5"}, {"99", WXK_DOWN, "64"}, {"3", WXK_UP, "5"}};
    ShowPage(kPasswords);
    std::vector<std::string> shown;
    for (const Case& c : cases) {
        TypeOver(kPasswords, kMinLength, c.typed);
        script.WaitFor("typed", [c] { return Text(Box(kPasswords, kMinLength)) == c.typed; })
            .Do([c] { PressKey(c.key); })
            .WaitFor("stepped", [c] { return Text(Box(kPasswords, kMinLength)) == c.shown; })
            .Do([&] { shown.push_back(Text(Box(kPasswords, kMinLength))); });
    }
    // The arrow buttons: a click on the upper half steps up.
    TypeOver(kPasswords, kMaxLength, "20");
    script.WaitFor("typed", [] { return Text(Box(kPasswords, kMaxLength)) == "20"; })
        .Do([] {
            wxWindow* spin = FindChild(Page(kPasswords), kMaxLengthSpin);
            wxUIActionSimulator input;
            const wxRect area = spin->GetScreenRect();
            input.MouseMove(area.GetLeft() + area.GetWidth() / 2,
                            area.GetTop() + area.GetHeight() / 4);
            input.MouseClick();
        })
        .WaitFor("stepped by the arrow button",
                 [] { return Text(Box(kPasswords, kMaxLength)) != "20"; });
    PressOk();
    ASSERT_TRUE(RunSheet());
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        expected.push_back(c.shown);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(settings.Password.MaxLength, 21);
}

// An empty read-only file system mounted on `folder` for the object's lifetime, where the
// process may mount one.
class ReadOnlyMount {
  public:
    explicit ReadOnlyMount(std::string folder) : folder_(std::move(folder)) {
        mounted_ = ::mount("sealbatch-test", folder_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    }
    ~ReadOnlyMount() {
        if (mounted_) {
            ::umount(folder_.c_str());
        }
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    bool Mounted() const { return mounted_; }

  private:
    std::string folder_;
    bool mounted_ = false;
};

// What is in `folder`, by name, sorted.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// OK makes the checks a run makes before it writes anything. A refusal keeps the sheet open on
// the faulty field's page with the field focused, names the field and what it may hold, leaves
// the record and the disk as they were, and OK passes once the field is put right.
TEST_F(SettingsSheetTest, OkRefusesWhatARunWouldRefuseAtTheFaultyField) {
    TempDir dir;
    const std::string file = dir.WriteFile("taken", "a file where the output folder belongs");
    const std::string tooShort = kMessagePasswordTooShort;
    TempDir sources;
    const std::string source = sources.WriteFile("pins.csv", "file,pin\nreport.pdf,Tr0ub4dor&3\n");
    struct Case {
        const char* name;
        std::function<void()> prepare;  // on the record, before the sheet opens
        std::function<void()> change;   // script steps before OK
        int page;
        int focused;
        std::string message;
        std::function<void()> putRight;  // script steps after the refusal
        std::function<bool()> stored;    // what the record holds after the second OK
    };
    std::vector<Case> cases = {
        {"min 3 and max 99 typed", [] {},
         [this] {
             ShowPage(kPasswords);
             TypeOver(kPasswords, kMinLength, "3");
             TypeOver(kPasswords, kMaxLength, "99");
         },
         kPasswords, kMinLength, tooShort + "\n\nPassword Length Min: 5 to 99.",
         [this] { TypeOver(kPasswords, kMinLength, "5"); },
         [this] { return settings.Password.MinLength == 5 && settings.Password.MaxLength == 99; }},
        {"max 4 typed with min 12: the max box holds the short length", [] {},
         [this] {
             ShowPage(kPasswords);
             TypeOver(kPasswords, kMinLength, "12");
             TypeOver(kPasswords, kMaxLength, "4");
         },
         kPasswords, kMaxLength, tooShort + "\n\nPassword Length Max: 5 to 12.",
         [this] { TypeOver(kPasswords, kMaxLength, "16"); },
         [this] { return settings.Password.MinLength == 12 && settings.Password.MaxLength == 16; }},
        {"a stored custom pattern of four keys, its page not shown",
         [this] {
             settings.Password.Method = kMethodCustomPattern;
             settings.Password.Pattern = "UULL";
         },
         [] {}, kPasswords, kPattern, tooShort + "\n\nPassword Pattern: 5 to 65535 characters.",
         [this] { TypeOver(kPasswords, kPattern, "UULL9"); },
         [this] { return settings.Password.Pattern == "UULL9"; }},
        {"a stored unknown method, its page not shown", [this] { settings.Password.Method = 7; },
         [] {}, kPasswords, kMethod, "The password method 7 is not known; the methods are 0 to 4.",
         [] {},  // the list shows its first item, which OK now stores
         [this] { return settings.Password.Method == kMethodPronounceable; }},
        {"a data source without the column named",
         [this, source] {
             settings.Policy.Security.UseDataSourceForOpenPassword = true;
             settings.Policy.Security.DataSourceFile = source;
         },
         [this] {
             ShowPage(kPasswords);
             TypeOver(kPasswords, kOpenColumn, "secret");
         },
         kPasswords, kDataSource,
         "The password data source " + source +
             " has no column \"secret\" in its header row, which holds the columns \"file\", "
             "\"pin\" (separated by commas).",
         [this] { TypeOver(kPasswords, kOpenColumn, "pin"); },
         [this] { return settings.Policy.Security.PasswordField == "pin"; }},
        {"a data source switched on without a file",
         [this] {
             settings.Policy.Security.UseDataSourceForOpenPassword = true;
             settings.Policy.Security.PasswordField = "pin";
         },
         [this, source] { face->saveAnswers = {source}; }, kPasswords, kDataSource,
         "No password data source is chosen: name the CSV file the passwords are taken from.",
         [this] { Click(kPasswords, kBrowseDataSource); },
         [this, source] { return settings.Policy.Security.DataSourceFile == source; }},
        {"recipients for a clear password file", [] {},
         [this] { TypeOver(kGeneral, kRecipients, "records@example.org"); }, kGeneral, kRecipients,
         FormatMessage(kMessageRecipientsWithoutEncryptedName, dir / "records/Passwords.csv"),
         [this] { TypeOver(kGeneral, kRecipients, ""); },
         [this] { return settings.PasswordFileRecipients.empty(); }},
        {"a file where the output folder belongs",
         [this, file] { settings.OutputFolder = file + "/"; }, [] {}, kGeneral, kOutputFolder,
         "The output folder " + file + "/ can't take the secured copies: Not a directory.",
         [this, &dir] {
             host.SetChosenFolder(dir / "secured");
             Click(kGeneral, kBrowseOutputFolder);
         },
         [this, &dir] { return settings.OutputFolder == dir / "secured/"; }},
    };
    // A read-only file system, where one can be mounted (root here; not everywhere).
    const ReadOnlyMount readOnly(dir.MakeFolder("read-only"));
    if (readOnly.Mounted()) {
        cases.push_back({"an output folder on a read-only file system",
                         [this, &dir] { settings.OutputFolder = dir / "read-only/secured/"; },
                         [] {}, kGeneral, kOutputFolder,
                         "The output folder " + dir / "read-only/secured/" +
                             " can't take the secured copies: Read-only file system.",
                         [this, &dir] {
                             host.SetChosenFolder(dir / "secured");
                             Click(kGeneral, kBrowseOutputFolder);
                         },
                         [this, &dir] { return settings.OutputFolder == dir / "secured/"; }});
    } else {
        std::printf("note: no read-only file system could be mounted; that case is left out\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.Password = PasswordGeneratorSettings{};
        settings.Policy = SecurityPolicy{};
        settings.OutputFolder = dir / "out/";
        settings.PasswordFile = dir / "records/Passwords.csv";
        c.prepare();
        face->messages.clear();
        const auto before = StoredFields(settings);
        c.change();
        PressOk();
        script.WaitFor("the refusal", [this] { return face->messages.size() == 1; });
        script.WaitFor("the faulty field focused", [&c] {
            return OpenSheet()->GetBookCtrl()->GetSelection() == c.page &&
                   wxWindow::FindFocus() == FindChild(Page(c.page), c.focused);
        });
        bool recordKept = false;
        script.Do([&] { recordKept = StoredFields(settings) == before; });
        c.putRight();
        PressOk();
        ASSERT_TRUE(RunSheet());
        ASSERT_EQ(face->messages.size(), 1u);
        EXPECT_EQ(face->messages.front(), c.message);
        EXPECT_TRUE(recordKept);
        EXPECT_TRUE(c.stored());
        EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"read-only", "taken"}));
        script.WaitFor("the sheet on screen", [] { return IsReadyForInput(OpenSheet()); });
    }
}

TEST(PatternFilter, ReplacesWhatNoKeyNames) {
    const std::tuple<std::string, std::string, bool> cases[] = {{"CA9SCC9N", "CA9SCC9N", false},
                                                                {"ca9s", "CA9S", false},
                                                                {"x1?é", "AAAAA", true},
                                                                {"", "", false},
                                                                {"N N", "NAN", true}};
    for (const auto& [input, output, replaced] : cases) {
        std::string pattern = input;
        EXPECT_EQ(FilterPattern(pattern), replaced) << input;
        EXPECT_EQ(pattern, output) << input;
    }
}

}  // namespace
