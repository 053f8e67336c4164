// The desktop window in the user's language. Runs under a German locale (messages, numbers and
// dates), as on a German desktop: a run there shows German windows and writes the same password
// file as in English, and every text of every window changes with the language.
#include "HostMenus.h"
#include "HostWorkspace.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "passwords/RandomSource.h"
#include "passwords/RecordTime.h"
#include "plugin/PlugInCommands.h"
#include "plugin/SealkitApp.h"
#include "ui/AboutHelp.h"
#include "ui/Accessibility.h"
#include "ui/ProgressDialog.h"
#include "ui/RecentFolders.h"
#include "ui/ResultWindow.h"
#include "ui/SettingsSheet.h"
#include "ui/WindowLanguage.h"
#include "window/MainFrame.h"
#include "window/PlugInLoader.h"

#include <gtest/gtest.h>
#include <wx/bookctrl.h>
#include <wx/ctrlsub.h>
#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>
#include <wx/weakref.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

std::time_t FixedRecordTime() {
    return 1'800'000'000;
}

// A text a window shows or announces, with where it was found.
struct ShownText {
    std::string where;
    std::string text;
};

void Note(std::vector<ShownText>& texts, const std::string& where, const wxString& text) {
    if (!text.empty()) {
        texts.push_back({where, text.utf8_string()});
    }
}

// Every text of `window` and the windows in it, in a fixed order: titles, labels, tooltips,
// names for screen readers, hints, list entries (unless `withItems` is false), column headings and
// tabs.
void CollectTexts(wxWindow* window, const std::string& where, std::vector<ShownText>& texts,
                  bool withItems = true) {
    const std::string here =
        where + "/" + wxString(window->GetClassInfo()->GetClassName()).utf8_string();
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) {
        Note(texts, here + " title", top->GetTitle());
    }
    if (auto* box = dynamic_cast<wxTextCtrl*>(window)) {
        Note(texts, here + " hint", box->GetHint());
    } else {
        Note(texts, here + " label", window->GetLabel());
    }
    Note(texts, here + " tooltip", window->GetToolTipText());
    Note(texts, here + " name", wxString::FromUTF8(a11y::NameOf(window)));
    if (auto* items = dynamic_cast<wxItemContainerImmutable*>(window); items && withItems) {
        for (unsigned i = 0; i < items->GetCount(); ++i) {
            Note(texts, here + " item", items->GetString(i));
        }
    }
    if (auto* list = dynamic_cast<wxDataViewListCtrl*>(window)) {
        for (unsigned i = 0; i < list->GetColumnCount(); ++i) {
            Note(texts, here + " column", list->GetColumn(i)->GetTitle());
        }
    }
    if (auto* book = dynamic_cast<wxBookCtrlBase*>(window)) {
        for (std::size_t i = 0; i < book->GetPageCount(); ++i) {
            Note(texts, here + " tab", book->GetPageText(i));
        }
    }
    for (wxWindow* child : window->GetChildren()) {
        CollectTexts(child, here, texts, withItems);
    }
}

void CollectMenu(wxMenu* menu, const std::string& where, std::vector<ShownText>& texts) {
    std::size_t position = 0;
    for (wxMenuItem* item : menu->GetMenuItems()) {
        const std::string here = where + "/" + std::to_string(position++);
        Note(texts, here, item->GetItemLabel());
        if (item->GetSubMenu() != nullptr) {
            CollectMenu(item->GetSubMenu(), here, texts);
        }
    }
}

// Shows `open` (which returns once its window is closed) and collects the texts of the top-level
// window titled `english` in the language of the moment while it is shown; then closes every
// modal dialog.
void CollectModal(const char* english, const std::function<void()>& open,
                  std::vector<ShownText>& texts) {
    const std::string title = wxGetTranslation(english).utf8_string();
    UiScript script;
    script.WaitFor(title, [title] { return IsReadyForInput(FindShownTopLevel(title)); })
        .Do([&] { CollectTexts(FindShownTopLevel(title), english, texts); })
        .Do([] { CancelModalDialogs(); });
    script.Start();
    open();
    EXPECT_TRUE(script.Finished()) << title;
}

// A result with every part the window can show: a failure, a cancel, a problem of the run and a
// notice.
RunResult FullResult(const TempDir& work) {
    RunResult result;
    result.total = 3;
    result.processed = 2;
    result.secured = 1;
    result.cancelled = true;
    result.failures = {{work / "In/b.pdf", work / "In", "b.pdf", ""}};
    result.runProblems = {DiskFullLine(1, Tr("secure the documents that were not processed"))};
    result.notices = {work / "Out"};
    result.outputFolder = work / "Out/";
    result.passwordFile = work / "Out/Passwords.csv";
    result.severity = ResultSeverity::kWarning;
    return result;
}

// The main window with the plug-in loaded: its menus, and the workspace the plug-in fills.
void CollectMainWindow(std::vector<ShownText>& texts) {
    ScopedHome home;  // before the plug-in loads: its settings are read from there
    host::RemoveAllMenus();
    host::ForgetWorkspace();
    auto* frame = new MainFrame;
    frame->LoadPlugIns(SEALBATCH_PLUGINS_DIR);
    frame->Show();
    EXPECT_FALSE(host::MenuItems(kExtensionsMenu).empty()) << "the plug-in did not start";
    CollectTexts(frame, "main window", texts);
    wxMenuBar* bar = frame->GetMenuBar();
    for (std::size_t i = 0; bar != nullptr && i < bar->GetMenuCount(); ++i) {
        Note(texts, "menu bar", bar->GetMenuLabel(i));
        CollectMenu(bar->GetMenu(i), "menu " + std::to_string(i), texts);
    }
    wxWeakRef<wxWindow> closing(frame);
    frame->Close(true);
    PumpUntil([&closing] { return !closing; });
    host::RemoveAllMenus();
    host::ReleasePlugInModules();  // as the program does when it ends
}

// Every window of the desktop window and the plug-in, shown in the language of the moment.
std::vector<ShownText> TextsOfEveryWindow(const TempDir& work) {
    std::vector<ShownText> texts;

    BatchSettings settings;
    settings.OutputFolder = work / "Out/";
    settings.PasswordFile = work / "Out/Passwords.csv";
    // Strong passwords: the strength line then gives no advice.
    settings.Password.Method = kMethodLettersDigitsSymbols;
    settings.Password.MinLength = 20;
    settings.Password.MaxLength = 20;
    CollectModal(
        kSheetCaption, [&settings] { RunSettingsSheet(settings); }, texts);
    CollectModal(
        kRecentFoldersCaption,
        [&work] {
            std::string chosen;
            ChooseRecentFolder({work / "In", work / "Out"}, chosen);
        },
        texts);
    CollectModal(
        kResultCaption, [&work] { ShowResultWindow(FullResult(work)); }, texts);
    CollectModal(
        kAboutCaption, [] { ShowAbout(); }, texts);

    // Under way, with its counter and the pace line.
    CCustomMonitor monitor;
    monitor.CreateDialogWindow();
    monitor.Show();
    monitor.SetTotal(10);
    monitor.SetProgress(3);
    CollectTexts(monitor.Dialog(), "progress", texts);
    monitor.DestroyDialogWindow();

    SetHelpBookPath(SEALBATCH_HELP_BOOK);
    ShowHelpContents();
    EXPECT_NE(HelpFrame(), nullptr) << "the help window did not open";
    if (HelpFrame() != nullptr) {
        // Its contents, index and book list hold the help book's own words, which are English in
        // every language for now.
        CollectTexts(HelpFrame(), "help", texts, false);
    }
    CloseHelp();
    CollectMainWindow(texts);
    return texts;
}

// Whether `text` holds a word a person reads: two letters in a row, outside a path.
bool HasWords(const std::string& text) {
    if (text.starts_with("/")) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (std::isalpha(static_cast<unsigned char>(text[i])) &&
            std::isalpha(static_cast<unsigned char>(text[i + 1]))) {
            return true;
        }
    }
    return false;
}

class WindowLanguageTest : public ::testing::Test {
  protected:
    WindowLanguageTest() {
        previousClock_ = SetRecordClock(&FixedRecordTime);
        CSealkitApp& app = TheSealkitApp();
        app.InitInstance(SEALBATCH_HELP_BOOK_MODULE);
        app.Settings.InputType = 1;
        app.Settings.Policy = SecurityPolicy{};
        app.Settings.Password = PasswordGeneratorSettings{};
        app.Settings.AppendPasswords = false;
        app.Settings.OutputFolder = work_ / "Out/";
        app.Settings.SaveFile = true;
    }
    ~WindowLanguageTest() override {
        SetRecordClock(previousClock_);
        UseSystemRandomness();
        CancelModalDialogs();
    }

    // What a run of the Secure Files command showed in `language`, and the password file it
    // wrote (removed afterwards, with the copies).
    struct SeenRun {
        std::string sheetTitle;
        std::vector<std::string> tabs;
        std::string resultTitle;
        std::string resultMessage;
        std::string passwordFile;
    };
    SeenRun RunIn(const char* language, const std::string& input) {
        const ScopedLanguage shown(language);
        SeenRun seen;
        host_.SetChosenFolder(input);
        UseSeededSequence(20261213);
        const std::string sheetTitle = wxGetTranslation(kSheetCaption).utf8_string();
        const std::string resultTitle = wxGetTranslation(kResultCaption).utf8_string();
        UiScript script;
        script
            .WaitFor("the settings sheet",
                     [&] { return IsReadyForInput(FindShownTopLevel(sheetTitle)); })
            .Do([&] {
                auto* sheet = dynamic_cast<wxTopLevelWindow*>(FindShownTopLevel(sheetTitle));
                seen.sheetTitle = sheet->GetTitle().utf8_string();
                for (wxWindow* child : sheet->GetChildren()) {
                    if (auto* book = dynamic_cast<wxBookCtrlBase*>(child)) {
                        for (std::size_t i = 0; i < book->GetPageCount(); ++i) {
                            seen.tabs.push_back(book->GetPageText(i).utf8_string());
                        }
                    }
                }
                ClickOn(sheet->FindWindow(wxID_OK));
            })
            .WaitFor("the result window",
                     [&] { return IsReadyForInput(FindShownTopLevel(resultTitle)); })
            .Do([&] {
                auto* result = dynamic_cast<wxTopLevelWindow*>(FindShownTopLevel(resultTitle));
                seen.resultTitle = result->GetTitle().utf8_string();
                seen.resultMessage =
                    FindChild(result, resultids::kMessage)->GetLabel().utf8_string();
                ClickOn(FindChild(result, resultids::kMessage));
                PressKey(WXK_RETURN);
            });
        script.Start();
        SecureFilesMenuRoutine(nullptr);
        EXPECT_TRUE(script.Finished()) << language;
        EXPECT_FALSE(script.Failed()) << language;
        seen.passwordFile = ReadFileBytes(TheSealkitApp().Settings.PasswordFile);
        std::filesystem::remove_all(work_ / "Out");
        return seen;
    }

    ScopedHome home_;
    BoundHost host_;
    TempDir work_;
    RecordClock previousClock_ = nullptr;
};

// On a German desktop the windows speak German, while the password file (and the XML file's
// comment) is written byte for byte as in English.
TEST_F(WindowLanguageTest, AGermanRunShowsGermanWindowsAndWritesWhatAnEnglishRunWrites) {
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    ASSERT_TRUE(messages != nullptr && std::string(messages).starts_with("de_DE"))
        << "the test runs under the locale de_DE.UTF-8, which is missing (scripts/install-deps.sh "
           "generates it)";
    // The toolkit took every category from the environment; numbers and dates went back.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");

    const std::string input = work_.MakeFolder("In");
    WriteSimplePdf(input + "/a.pdf");
    WriteSimplePdf(input + "/b.pdf");
    work_.WriteFile("In/c.pdf", "not a PDF document");
    for (const char* passwordFile : {"Passwords.csv", "Passwords.xml"}) {
        SCOPED_TRACE(passwordFile);
        TheSealkitApp().Settings.PasswordFile = work_ / (std::string("Out/") + passwordFile);
        const SeenRun english = RunIn("en", input);
        const SeenRun german = RunIn("de", input);

        EXPECT_EQ(english.sheetTitle, kSheetCaption);
        EXPECT_EQ(german.sheetTitle, "Sealbatch-Plug-in-Einstellungen");
        EXPECT_EQ(english.tabs, (std::vector<std::string>{"General", "Security", "Passwords"}));
        EXPECT_EQ(german.tabs, (std::vector<std::string>{"Allgemein", "Sicherheit", "Passwörter"}));
        EXPECT_EQ(english.resultTitle, kResultCaption);
        EXPECT_EQ(german.resultTitle, "Sealbatch-Ergebnis");
        EXPECT_EQ(english.resultMessage,
                  "Total number of files processed: 3\nTotal number of files secured: 2.");
        EXPECT_EQ(german.resultMessage,
                  "Anzahl verarbeiteter Dateien: 3\nAnzahl geschützter Dateien: 2.");
        EXPECT_NE(english.passwordFile, "");
        EXPECT_EQ(german.passwordFile, english.passwordFile);
    }
}

// Numbers are shown as the German locale writes them, while the process keeps the point that files
// are written with.
TEST_F(WindowLanguageTest, NumbersAreShownWithTheLocalesCommaAndWrittenWithAPoint) {
    const struct {
        double value;
        int decimals;
        const char* shown;
    } cases[] = {{53.125, 1, "53,1"}, {99.96, 1, "100,0"}, {-0.5, 2, "-0,50"}, {7, 0, "7"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ui::ShownDecimal(c.value, c.decimals), c.shown);
    }
    char written[16];
    std::snprintf(written, sizeof written, "%.1f", 53.125);
    EXPECT_STREQ(written, "53.1");
}

// Shown once in English and once in German, every text with words of every window changes,
// except the few that are rightly the same in both.
TEST_F(WindowLanguageTest, EveryTextOfEveryWindowIsTranslated) {
    // The same in German: the product's name, words German has taken over, and the default
    // column names of a data source, which are read from the user's file.
    const std::set<std::string> sameInGerman = {
        "OK",          "&OK",          "Sealbatch", "Sealbatch...",  "Name",
        "Information", "&Plug-ins...", "Index",     "open_password", "permissions_password",
    };
    std::vector<ShownText> english;
    std::vector<ShownText> german;
    {
        const ScopedLanguage shown("en");
        english = TextsOfEveryWindow(work_);
    }
    {
        const ScopedLanguage shown("de");
        german = TextsOfEveryWindow(work_);
    }
    ASSERT_EQ(english.size(), german.size()) << "the windows differ between the languages";
    std::vector<std::string> untranslated;
    for (std::size_t i = 0; i < english.size(); ++i) {
        EXPECT_EQ(english[i].where, german[i].where);
        if (english[i].text == german[i].text && HasWords(english[i].text) &&
            sameInGerman.count(english[i].text) == 0) {
            untranslated.push_back(english[i].where + ": " + english[i].text);
        }
    }
    EXPECT_EQ(untranslated, std::vector<std::string>{});
    EXPECT_GT(english.size(), 100u) << "the windows were not all shown";
}

}  // namespace
