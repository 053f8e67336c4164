// The Secure Files command with its real windows: the settings sheet and the progress dialog are
// shown on the display and driven with real input; the host's message box and folder chooser are
// our host's, bound in-process with a face that records alerts and answers the chooser.
#include "HostFace.h"
#include "HostMenus.h"
#include "HostWorkspace.h"
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "batch/SecureFilesCommand.h"
#include "platform/Files.h"
#include "plugin/HostServices.h"
#include "plugin/PlugInCommands.h"
#include "plugin/PlugInEntry.h"
#include "plugin/SealkitApp.h"
#include "plugin/desktop/PickInputFiles.h"
#include "ui/ProgressDialog.h"
#include "ui/RecentFolders.h"
#include "ui/ResultWindow.h"
#include "ui/SettingsSheet.h"
#include "ui/Workspace.h"
#include "window/MainFrame.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/dnd.h>
#include <wx/listbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Notes every settings sheet that opens and cancels it, for runs that must not show one.
class SheetWatcher : public wxTimer {
  public:
    SheetWatcher() { Start(50); }
    void Notify() override {
        if (FindShownTopLevel(kSheetCaption) != nullptr) {
            sheetShown = true;
            CancelModalDialogs();
        }
    }
    bool sheetShown = false;
};

// A script that waits for the settings sheet, notes what its General page shows, and closes it
// with OK or Cancel through real clicks.
struct SheetAnswer {
    bool confirm = true;
    std::string shownOutputFolder;
    std::string shownPasswordFile;
};

void AnswerSheet(UiScript& script, SheetAnswer& answer) {
    auto sheet = std::make_shared<wxWindow*>(nullptr);
    script
        .WaitFor("the settings sheet",
                 [sheet] {
                     *sheet = FindShownTopLevel(kSheetCaption);
                     return *sheet != nullptr && IsReadyForInput(*sheet);
                 })
        .Do([sheet, &answer] {
            if (auto* output = FindChildAs<wxTextCtrl>(*sheet, sheetids::kOutputFolder)) {
                answer.shownOutputFolder = output->GetValue().utf8_string();
            }
            if (auto* file = FindChildAs<wxTextCtrl>(*sheet, sheetids::kPasswordFile)) {
                answer.shownPasswordFile = file->GetValue().utf8_string();
            }
            ClickOn((*sheet)->FindWindow(answer.confirm ? wxID_OK : wxID_CANCEL));
        });
}

// What the result window showed, read while it was open.
struct ShownResult {
    bool shown = false;
    std::string message;
    std::string icon;
    std::vector<std::vector<std::string>> rows;  // name, folder, reason
    std::string notices;
    std::string outputFolder;  // empty when the window shows none
    std::string passwordFile;
    std::vector<std::string> buttons;  // labels of the buttons, in Tab order
};

std::string TextOf(wxWindow* window) {
    if (auto* text = dynamic_cast<wxTextCtrl*>(window)) {
        return text->GetValue().utf8_string();
    }
    return window != nullptr ? window->GetLabel().utf8_string() : std::string();
}

// Waits for the result window, notes what it shows, runs `act` on it (real input), then closes
// it with `closeKey` (Return presses the focused button, at first the default one; Escape
// cancels). The command returns only once the window is closed.
void ReadResult(UiScript& script, ShownResult& shown, std::function<void(wxWindow*)> act = nullptr,
                int closeKey = WXK_RETURN) {
    auto window = std::make_shared<wxWindow*>(nullptr);
    script
        .WaitFor("the result window",
                 [window] {
                     *window = FindShownTopLevel(kResultCaption);
                     return *window != nullptr && IsReadyForInput(*window);
                 })
        .Do([window, &shown, act] {
            wxWindow* result = *window;
            shown.shown = true;
            shown.message = TextOf(FindChild(result, resultids::kMessage));
            if (wxWindow* icon = FindChild(result, resultids::kIcon)) {
                shown.icon = icon->GetName().utf8_string();
            }
            if (auto* list = FindChildAs<wxDataViewListCtrl>(result, resultids::kFailureList)) {
                for (int row = 0; row < list->GetItemCount(); ++row) {
                    shown.rows.push_back({});
                    for (unsigned column = 0; column < 3; ++column) {
                        shown.rows.back().push_back(
                            list->GetTextValue(static_cast<unsigned>(row), column).utf8_string());
                    }
                }
            }
            shown.notices = TextOf(FindChild(result, resultids::kNotices));
            shown.outputFolder = TextOf(FindChild(result, resultids::kOutputFolder));
            shown.passwordFile = TextOf(FindChild(result, resultids::kPasswordFile));
            for (wxWindow* child : result->GetChildren()) {
                if (dynamic_cast<wxButton*>(child) != nullptr && child->IsFocusable()) {
                    shown.buttons.push_back(child->GetLabel().utf8_string());
                }
            }
            if (act) {
                act(result);
            }
        })
        .Do([window, closeKey] {
            ClickOn(FindChild(*window, resultids::kMessage));  // the pointer over the window
            PressKey(closeKey);
        });
}

// The real dialogs, with a progress monitor that presses the dialog's Cancel button once
// `cancelAfter` documents are done (exactly then, which a timer cannot promise), and that can
// choose the menu item again while the batch runs.
class ScriptedProgressDialogs final : public CommandDialogs {
  public:
    int cancelAfter = -1;
    int secondRunAt = -1;
    bool secondRunShowedSheet = false;

    bool RunSettingsSheet(BatchSettings& settings) override { return ::RunSettingsSheet(settings); }
    void KeepSettings(BatchSettings&) override { TheSealkitApp().SaveSettings(); }
    bool PickInputFiles(const std::string& startFolder, PathList& list) override {
        return ::PickInputFiles(startFolder, list);
    }
    bool ChooseRecentFolder(const std::vector<std::string>& folders, std::string& chosen) override {
        return ::ChooseRecentFolder(folders, chosen);
    }
    bool RunWithProgress(const std::function<bool(CProgressMonitorWrapper&)>& batch) override {
        CCustomMonitor real;
        Monitor monitor(real, *this);
        return batch(monitor);
    }
    void ShowResult(const RunResult& result) override { ShowResultWindow(result); }

  private:
    class Monitor final : public CProgressMonitorWrapper {
      public:
        Monitor(CCustomMonitor& real, ScriptedProgressDialogs& owner)
            : real_(real), owner_(owner) {}
        void CreateDialogWindow() override { real_.CreateDialogWindow(); }
        void Show() override { real_.Show(); }
        void Hide() override { real_.Hide(); }
        void SetDetailText(const std::string& text) override { real_.SetDetailText(text); }
        void SetStatusText(const std::string& text) override { real_.SetStatusText(text); }
        void SetTotal(int total) override { real_.SetTotal(total); }
        void SetProgress(int done) override {
            real_.SetProgress(done);
            if (done == owner_.secondRunAt) {
                SheetWatcher watcher;
                SecureFilesMenuRoutine(nullptr);
                owner_.secondRunShowedSheet = watcher.sheetShown;
            }
            if (done == owner_.cancelAfter && real_.Dialog() != nullptr) {
                wxWindow* cancel = real_.Dialog()->FindWindow(wxID_CANCEL);
                wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                click.SetEventObject(cancel);
                cancel->ProcessWindowEvent(click);
            }
        }
        bool IsCancelled() override { return real_.IsCancelled(); }
        void DestroyDialogWindow() override { real_.DestroyDialogWindow(); }

      private:
        CCustomMonitor& real_;
        ScriptedProgressDialogs& owner_;
    };
};

std::string Summary(int processed, int secured) {
    return "Total number of files processed: " + std::to_string(processed) +
           "\nTotal number of files secured: " + std::to_string(secured) + ".";
}

class DesktopCommandsTest : public ::testing::Test {
  protected:
    DesktopCommandsTest() {
        CSealkitApp& app = TheSealkitApp();
        app.InitInstance(SEALBATCH_HELP_BOOK_MODULE);
        BatchSettings& settings = app.Settings;
        settings.InputType = 1;
        settings.Policy = SecurityPolicy{};
        settings.Password = PasswordGeneratorSettings{};
        settings.OutputFolder = work_ / "Out/";
        settings.PasswordFile = work_ / "Out/Passwords.csv";
        settings.SaveFile = true;
        settings.DoNotOverwrite = true;
        settings.AppendPasswords = true;
        LastInputFolder().clear();
    }
    ~DesktopCommandsTest() override {
        host::SetReportedVersion(host::kHostMajorVersion, host::kHostMinorVersion);
        SetOpenFilesChooser(nullptr);
        CancelModalDialogs();
    }

    BatchSettings& Settings() { return TheSealkitApp().Settings; }

    // Runs the menu item with `script` answering the windows; the script must have finished.
    void RunMenuItem(UiScript& script) {
        script.Start();
        SecureFilesMenuRoutine(nullptr);
        EXPECT_TRUE(script.Finished()) << "the command ended before the script";
        EXPECT_FALSE(script.Failed());
    }

    // Runs the command on a chosen folder of `count` documents with `dialogs` as the progress
    // dialogs, the sheet answered with OK, and notes what the result window shows; the script
    // must have finished.
    void RunOnFolderOf(int count, ScriptedProgressDialogs& dialogs, ShownResult& shown) {
        TempDir input;
        for (int i = 0; i < count; ++i) {
            WriteSimplePdf(input / ("Doc" + std::to_string(i) + ".pdf"));
        }
        host_.SetChosenFolder(input.Path());
        UiScript script;
        SheetAnswer answer;
        AnswerSheet(script, answer);
        ReadResult(script, shown);
        script.Start();
        SecureFilesCommand(Settings(), dialogs);
        EXPECT_TRUE(script.Finished());
    }

    ScopedHome home_;
    BoundHost host_;
    TempDir work_;
};

TEST_F(DesktopCommandsTest, AnOlderHostGetsOnlyTheVersionMessage) {
    host::SetReportedVersion(4, 9);
    SheetWatcher watcher;
    SecureFilesMenuRoutine(nullptr);
    EXPECT_FALSE(watcher.sheetShown);
    EXPECT_EQ(host_.Alerts(), std::vector<std::string>{kMessageOldHostVersion});
}

TEST_F(DesktopCommandsTest, AnEmptyOutputFolderResetsBothLocationsAndCancelEndsSilently) {
    Settings().OutputFolder.clear();
    Settings().PasswordFile = work_ / "Mine/Passwords.xml";
    UiScript script;
    SheetAnswer answer;
    answer.confirm = false;
    AnswerSheet(script, answer);
    RunMenuItem(script);

    const std::string defaults = home_.DocumentsFolder() + "/Sealbatch/";
    EXPECT_EQ(answer.shownOutputFolder, defaults);
    EXPECT_EQ(answer.shownPasswordFile, defaults + "Passwords.csv");
    EXPECT_EQ(Settings().OutputFolder, defaults);
    EXPECT_EQ(Settings().PasswordFile, defaults + "Passwords.csv");
    EXPECT_TRUE(host_.Alerts().empty());
    EXPECT_TRUE(host_.LastFolderDialogTitle().empty()) << "the folder chooser was shown";
}

// The sheet refuses OK with the validation message; left with Cancel, nothing follows.
TEST_F(DesktopCommandsTest, NoPasswordKindGivesTheValidationMessageAndNoChooser) {
    ScopedScriptedFace face;
    Settings().Policy.HasOpenPassword = false;
    Settings().Policy.HasPermissionPassword = false;
    host_.SetChosenFolder(work_.MakeFolder("In"));
    UiScript script;
    SheetAnswer answer;
    AnswerSheet(script, answer);
    script.WaitFor("the sheet's message", [&face] { return face->messages.size() == 1; }).Do([] {
        ClickOn(FindShownTopLevel(kSheetCaption)->FindWindow(wxID_CANCEL));
    });
    RunMenuItem(script);

    EXPECT_EQ(face->messages, std::vector<std::string>{kMessageNoSecuritySelected});
    EXPECT_TRUE(host_.Alerts().empty());
    EXPECT_TRUE(host_.LastFolderDialogTitle().empty()) << "the folder chooser was shown";
}

TEST_F(DesktopCommandsTest, SummariesOfFolderRuns) {
    const struct {
        const char* name;
        int goodDocuments;
        int badDocuments;
        std::vector<std::string> alerts;  // of the host, for a run that did not start
        std::string result;               // the result window's message, for one that did
    } cases[] = {
        {"a folder without PDF files",
         0,
         0,
         {std::string(kMessageBatchFailedHeading) + "\n" + kMessageNoPdfFiles},
         ""},
        {"ten documents, two of them unreadable", 8, 2, {}, Summary(10, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.ClearAlerts();
        TempDir input;
        input.WriteFile("notes.txt", "no PDF here");
        for (int i = 0; i < c.goodDocuments; ++i) {
            WriteSimplePdf(input / ("Part" + std::to_string(i) + "/Doc.pdf"));
        }
        for (int i = 0; i < c.badDocuments; ++i) {
            WriteNotAPdf(input / ("Broken" + std::to_string(i) + ".pdf"));
        }
        host_.SetChosenFolder(input.Path());
        UiScript script;
        SheetAnswer answer;
        AnswerSheet(script, answer);
        ShownResult shown;
        if (!c.result.empty()) {
            ReadResult(script, shown);
        }
        RunMenuItem(script);

        EXPECT_EQ(host_.LastFolderDialogTitle(), kMessageInputFolderTitle);
        EXPECT_EQ(host_.Alerts(), c.alerts);
        EXPECT_EQ(shown.message, c.result);
        EXPECT_EQ(shown.rows.size(), static_cast<std::size_t>(c.badDocuments));
        EXPECT_EQ(ReadCsvPasswordRecords(Settings().PasswordFile).size(),
                  static_cast<std::size_t>(c.goodDocuments));
        EXPECT_EQ(LastInputFolder(), input.Path());
        std::filesystem::remove_all(work_ / "Out");
    }
}

// A folder with a protected, a damaged and a good document: the window names each failure with
// its folder and reason, both locations, and warns; its buttons open the locations and copy the
// failures through the platform face.
TEST_F(DesktopCommandsTest, TheResultWindowNamesEachFailureWithItsReason) {
    ScopedScriptedFace face;
    TempDir input;
    const std::string locked = WriteUserPasswordPdf(input / "Locked.pdf");
    const std::string broken = WriteTruncatedPdf(input / "sub/Broken.pdf");
    WriteSimplePdf(input / "Good.pdf");
    host_.SetChosenFolder(input.Path());
    UiScript script;
    SheetAnswer answer;
    AnswerSheet(script, answer);
    ShownResult shown;
    ReadResult(
        script, shown,
        [](wxWindow* window) {
            for (const int button : {resultids::kOpenOutputFolder, resultids::kShowPasswordFile,
                                     resultids::kCopyList}) {
                ClickOn(FindChild(window, button));
            }
        },
        WXK_ESCAPE);
    RunMenuItem(script);

    EXPECT_TRUE(host_.Alerts().empty());
    EXPECT_EQ(shown.message, Summary(3, 1));
    EXPECT_EQ(shown.icon, "warning");
    // In input order (the scan's), name, folder, reason.
    EXPECT_EQ(shown.rows,
              (std::vector<std::vector<std::string>>{
                  {"Locked.pdf", input.Path(), "The document needs a password to open."},
                  {"Broken.pdf", input / "sub", "The document is damaged beyond repair."}}));
    EXPECT_EQ(shown.outputFolder, work_ / "Out/");
    EXPECT_EQ(shown.passwordFile, work_ / "Out/Passwords.csv");
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"&Open output folder", "&Show password file",
                                                       "Co&py list", "&Close"}));
    EXPECT_EQ(face->opened,
              (std::vector<std::string>{work_ / "Out/", work_ / "Out/Passwords.csv"}));
    EXPECT_EQ(face->clipboard,
              std::vector<std::string>{locked + "\tThe document needs a password to open.\n" +
                                       broken + "\tThe document is damaged beyond repair.\n"});
    EXPECT_TRUE(face->messages.empty());
}

// Nothing secured: the error icon; a location that is gone, or that no application opens, is
// named in a message with the reason; Escape closes the window.
TEST_F(DesktopCommandsTest, AFailedRunShowsTheErrorIconAndLocationsThatCannotBeOpened) {
    ScopedScriptedFace face;
    face->openSucceeds = false;
    TempDir input;
    WriteNotAPdf(input / "Only.pdf");
    host_.SetChosenFolder(input.Path());
    UiScript script;
    SheetAnswer answer;
    AnswerSheet(script, answer);
    ShownResult shown;
    ReadResult(
        script, shown,
        [](wxWindow* window) {
            ClickOn(FindChild(window, resultids::kOpenOutputFolder));
            std::filesystem::remove(TextOf(FindChild(window, resultids::kPasswordFile)));
            ClickOn(FindChild(window, resultids::kShowPasswordFile));
        },
        WXK_ESCAPE);
    RunMenuItem(script);

    EXPECT_EQ(shown.message, Summary(1, 0));
    EXPECT_EQ(shown.icon, "error");
    ASSERT_EQ(shown.rows.size(), 1u);
    // The output folder exists, so the face was asked; the password file was removed meanwhile.
    EXPECT_EQ(face->opened, std::vector<std::string>{work_ / "Out/"});
    EXPECT_EQ(
        face->messages,
        (std::vector<std::string>{
            "Can't open " + work_ / "Out/" + ": the desktop has no application that opens it.",
            "Can't open " + work_ / "Out/Passwords.csv" + ": it does not exist (any more)."}));
}

TEST_F(DesktopCommandsTest, CancelAfterTheThirdOfTenCountsThreeAndSaysSo) {
    ScriptedProgressDialogs dialogs;
    dialogs.cancelAfter = 3;
    ShownResult shown;
    RunOnFolderOf(10, dialogs, shown);

    EXPECT_TRUE(host_.Alerts().empty());
    EXPECT_EQ(shown.message, Summary(3, 3) + "\nCancelled after 3 of 10 documents.");
    EXPECT_TRUE(shown.rows.empty()) << "the documents a cancel left untouched are not listed";
    EXPECT_EQ(shown.icon, "warning");
    EXPECT_EQ(ReadCsvPasswordRecords(Settings().PasswordFile).size(), 3u);
}

// The settings sheet's append box unchecked: the previous password file is kept, and the
// result window names where.
TEST_F(DesktopCommandsTest, AReplacedPasswordFileIsKeptAndNamedInTheResult) {
    Settings().AppendPasswords = false;
    Settings().PasswordFile = work_ / "Records/Passwords.csv";  // not handed out with the copies
    const std::string previous = "12/09/26 14:03:07,/old/a.pdf,\"Old1pw\",\"\"\r\n";
    const std::string passwords = work_.WriteFile("Records/Passwords.csv", previous);
    ScriptedProgressDialogs dialogs;
    ShownResult shown;
    RunOnFolderOf(2, dialogs, shown);

    EXPECT_EQ(shown.message, Summary(2, 2));
    EXPECT_EQ(shown.icon, "information");
    EXPECT_EQ(shown.notices, "The previous password file was kept as " + passwords + ".1.");
    EXPECT_EQ(shown.buttons,
              (std::vector<std::string>{"&Open output folder", "&Show password file", "&Close"}));
    EXPECT_EQ(ReadFileBytes(passwords + ".1"), previous);
    EXPECT_EQ(ReadCsvPasswordRecords(passwords).size(), 2u);
}

TEST_F(DesktopCommandsTest, TheMenuItemChosenDuringARunDoesNothing) {
    ScriptedProgressDialogs dialogs;
    dialogs.secondRunAt = 1;
    ShownResult shown;
    RunOnFolderOf(3, dialogs, shown);
    EXPECT_FALSE(dialogs.secondRunShowedSheet);

    // One result, for the one run; the second choice showed nothing and secured nothing.
    EXPECT_TRUE(host_.Alerts().empty());
    EXPECT_EQ(shown.message, Summary(3, 3));
    EXPECT_EQ(ReadCsvPasswordRecords(Settings().PasswordFile).size(), 3u);
}

TEST_F(DesktopCommandsTest, PickedFilesAreSecuredInTheDialogsOrder) {
    Settings().InputType = 0;
    const std::vector<std::string> picked = {WriteSimplePdf(work_ / "In/Zeta.pdf"),
                                             WriteSimplePdf(work_ / "In/Alpha.pdf"),
                                             WriteSimplePdf(work_ / "In/Sub/Mid.pdf")};
    std::vector<OpenFilesRequest> requests;
    bool confirm = true;
    SetOpenFilesChooser([&](const OpenFilesRequest& request, std::vector<std::string>& chosen) {
        requests.push_back(request);
        if (confirm) {
            chosen = picked;
        }
        return confirm;
    });

    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "cancelled");
        confirm = confirmed;
        host_.ClearAlerts();
        UiScript script;
        SheetAnswer answer;
        AnswerSheet(script, answer);
        ShownResult shown;
        if (confirmed) {
            ReadResult(script, shown);
        }
        RunMenuItem(script);
        EXPECT_TRUE(host_.Alerts().empty());
        EXPECT_EQ(shown.message, confirmed ? Summary(3, 3) : "");
    }
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].multipleSelection);
    EXPECT_EQ(requests[0].defaultExtension, "*.pdf");
    EXPECT_EQ(requests[0].wildcard, "PDF Files (*.pdf)|*.pdf;*.PDF");
    EXPECT_TRUE(requests[0].title.empty());
    EXPECT_TRUE(host_.LastFolderDialogTitle().empty());

    const auto records = ReadCsvPasswordRecords(Settings().PasswordFile);
    ASSERT_EQ(records.size(), 3u);
    const std::vector<std::string> names = {"Zeta.pdf", "Alpha.pdf", "Mid.pdf"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(records[i].path, Settings().OutputFolder + names[i]);
    }
}

// Open passwords taken from the data source the settings name: each copy gets its row's
// password, and the permissions password is still generated. A data source without the column
// named stops the run before anything is written, naming the file and the columns it has.
TEST_F(DesktopCommandsTest, PasswordsComeFromTheDataSourceTheSettingsName) {
    Settings().InputType = 0;
    Settings().Policy.HasPermissionPassword = true;
    StandardSecuritySettings& security = Settings().Policy.Security;
    security.UseDataSourceForOpenPassword = true;
    security.PasswordField = "pin";
    const std::vector<std::string> picked = {WriteSimplePdf(work_ / "In/Zeta.pdf"),
                                             WriteSimplePdf(work_ / "In/Alpha.pdf")};
    SetOpenFilesChooser([&](const OpenFilesRequest&, std::vector<std::string>& chosen) {
        chosen = picked;
        return true;
    });
    const std::string wrongColumn = work_.WriteFile("Sources/wrong.csv", "file,secret\n");
    const std::string source = work_.WriteFile(
        "Sources/pins.csv", "file,pin\nZeta.pdf,first-Pin1\nAlpha.pdf,second-Pin2\n");
    ScopedScriptedFace face;
    for (const std::string& file : {wrongColumn, source}) {
        SCOPED_TRACE(file);
        security.DataSourceFile = file;
        host_.ClearAlerts();
        UiScript script;
        SheetAnswer answer;
        AnswerSheet(script, answer);
        ShownResult shown;
        if (file == source) {
            ReadResult(script, shown);
        } else {
            // Refused on OK already, as the run would refuse it.
            script.WaitFor("the refusal", [&face] { return face->messages.size() == 1; }).Do([] {
                ClickOn(FindShownTopLevel(kSheetCaption)->FindWindow(wxID_CANCEL));
            });
        }
        RunMenuItem(script);
        if (file == wrongColumn) {
            ASSERT_EQ(face->messages.size(), 1u);
            EXPECT_NE(face->messages.front().find(wrongColumn + " has no column \"pin\""),
                      std::string::npos)
                << face->messages.front();
            EXPECT_FALSE(PathExists(Settings().PasswordFile));
            continue;
        }
        EXPECT_TRUE(host_.Alerts().empty());
        EXPECT_EQ(shown.message, Summary(2, 2));
    }
    const auto records = ReadCsvPasswordRecords(Settings().PasswordFile);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].openPassword, "first-Pin1");
    EXPECT_EQ(records[1].openPassword, "second-Pin2");
    for (const auto& record : records) {
        EXPECT_FALSE(record.permissionsPassword.empty());
        EXPECT_NE(record.permissionsPassword, record.openPassword);
    }
}

TEST_F(DesktopCommandsTest, PickInputFilesEmptiesTheListAndLeavesItEmptyOnCancel) {
    PathList list = {"/stale/entry.pdf"};
    SetOpenFilesChooser([](const OpenFilesRequest&, std::vector<std::string>&) { return false; });
    EXPECT_FALSE(PickInputFiles("", list));
    EXPECT_TRUE(list.empty());
    SetOpenFilesChooser([](const OpenFilesRequest&, std::vector<std::string>& chosen) {
        chosen = {"/b.pdf", "/a.pdf"};
        return true;
    });
    list = {"/stale/entry.pdf"};
    EXPECT_TRUE(PickInputFiles("", list));
    EXPECT_EQ(list, (PathList{"/b.pdf", "/a.pdf"}));
}

// The folder secured last is remembered in the settings file at once, newest first; the next
// run's choosers (folder and files) open there, and a run started before any opens at none.
TEST_F(DesktopCommandsTest, ChoosersOpenAtTheMostRecentInputFolder) {
    TempDir first;
    TempDir second;
    WriteSimplePdf(first / "a.pdf");
    WriteSimplePdf(second / "b.pdf");
    std::vector<std::string> starts;
    for (const std::string& folder : {first.Path(), second.Path()}) {
        host_.SetChosenFolder(folder);
        UiScript script;
        SheetAnswer answer;
        AnswerSheet(script, answer);
        ShownResult shown;
        ReadResult(script, shown);
        RunMenuItem(script);
        starts.push_back(host_.LastFolderDialogStart());
    }
    EXPECT_EQ(starts, (std::vector<std::string>{"", first.Path()}));
    EXPECT_EQ(Settings().RecentInputFolders,
              (std::vector<std::string>{second.Path(), first.Path()}));
    BatchSettings saved;
    ASSERT_TRUE(saved.Load(TheSealkitApp().SettingsFilePath));
    EXPECT_EQ(saved.RecentInputFolders, Settings().RecentInputFolders);

    // Picking files: the open dialog starts there too, and the picked files' folder comes first.
    Settings().InputType = 0;
    std::vector<OpenFilesRequest> requests;
    const std::string picked = WriteSimplePdf(work_ / "Picked/c.pdf");
    SetOpenFilesChooser([&](const OpenFilesRequest& request, std::vector<std::string>& chosen) {
        requests.push_back(request);
        chosen = {picked};
        return true;
    });
    UiScript script;
    SheetAnswer answer;
    AnswerSheet(script, answer);
    ShownResult shown;
    ReadResult(script, shown);
    RunMenuItem(script);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].initialFolder, second.Path());
    EXPECT_EQ(Settings().RecentInputFolders.front(), work_ / "Picked");
}

// Secure Recent Folder: the recent folders in a dialog of their own, picked with the keyboard;
// the chosen one is secured without the folder chooser. Without recent folders it says so.
TEST_F(DesktopCommandsTest, SecureRecentFolderRunsOnThePickedFolder) {
    SecureRecentFolderMenuRoutine(nullptr);
    EXPECT_EQ(host_.Alerts(), std::vector<std::string>{kMessageNoRecentFolders});
    host_.ClearAlerts();

    TempDir older;
    WriteSimplePdf(older / "Old.pdf");
    WriteSimplePdf(older / "Sub/Older.pdf");
    Settings().RecentInputFolders = {work_.MakeFolder("Newest"), older.Path()};
    const std::vector<std::string> offered = Settings().RecentInputFolders;
    UiScript script;
    std::vector<std::string> shown;
    script
        .WaitFor("the recent folders",
                 [] { return IsReadyForInput(FindShownTopLevel(kRecentFoldersCaption)); })
        .Do([&shown] {
            auto* list = FindChildAs<wxListBox>(FindShownTopLevel(kRecentFoldersCaption),
                                                recentids::kFolders);
            for (unsigned i = 0; i < list->GetCount(); ++i) {
                shown.push_back(list->GetString(i).utf8_string());
            }
            // A click on the first folder (selected already) gives the dialog the keyboard.
            wxUIActionSimulator input;
            input.MouseMove(FindChild(FindShownTopLevel(kRecentFoldersCaption), recentids::kFolders)
                                ->GetScreenRect()
                                .GetPosition() +
                            wxPoint(6, 3));
            input.MouseClick();
            SyncWithDisplay();
            PressKey(WXK_DOWN);
        })
        .WaitFor("the older folder selected",
                 [] {
                     return FindChildAs<wxListBox>(FindShownTopLevel(kRecentFoldersCaption),
                                                   recentids::kFolders)
                                ->GetSelection() == 1;
                 })
        .Do([] { PressKey(WXK_RETURN); });
    SheetAnswer answer;
    AnswerSheet(script, answer);
    ShownResult result;
    ReadResult(script, result);
    script.Start();
    SecureRecentFolderMenuRoutine(nullptr);
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.Failed());

    EXPECT_EQ(shown, offered);
    EXPECT_TRUE(host_.LastFolderDialogTitle().empty()) << "the folder chooser was shown";
    EXPECT_TRUE(host_.Alerts().empty());
    EXPECT_EQ(result.message, Summary(2, 2));
    EXPECT_EQ(Settings().RecentInputFolders,
              (std::vector<std::string>{older.Path(), work_ / "Newest"}));
}

// What needs the inputs is checked when the run starts, and told with its reason: nothing is
// written.
TEST_F(DesktopCommandsTest, AnInputFolderThatIsTheOutputFolderIsRefusedAtTheStart) {
    const std::string output = work_.MakeFolder("Out");
    WriteSimplePdf(work_ / "Out/a.pdf");
    host_.SetChosenFolder(output);
    UiScript script;
    SheetAnswer answer;
    AnswerSheet(script, answer);
    RunMenuItem(script);
    ASSERT_EQ(host_.Alerts().size(), 1u);
    EXPECT_EQ(host_.Alerts().front(),
              "The input folder " + output +
                  " is also the output folder; the secured copies would be taken for inputs by "
                  "the next run.");
    EXPECT_FALSE(PathExists(Settings().PasswordFile));
}

// The main window with the plug-in's workspace, as the host builds it once the plug-in has taken
// the workspace; closed (and the workspace given up) at the end.
class WorkspaceWindow {
  public:
    WorkspaceWindow() {
        host::ForgetWorkspace();
        HostSetWorkspace(&FillWorkspaceRoutine, &DocumentsHandedRoutine, nullptr);
        frame_ = new MainFrame;
        frame_->LoadPlugIns(noPlugIns_.Path());
        frame_->Show();
    }
    ~WorkspaceWindow() {
        frame_->Close(true);
        host::RemoveAllMenus();
    }
    WorkspaceWindow(const WorkspaceWindow&) = delete;
    WorkspaceWindow& operator=(const WorkspaceWindow&) = delete;

    wxFileDropTarget* DropTarget() {
        return dynamic_cast<wxFileDropTarget*>(frame_->GetDropTarget());
    }
    // A drop of `paths` as the toolkit delivers it; the command runs once the drop has returned.
    bool Drop(const std::vector<std::string>& paths) {
        wxArrayString names;
        for (const auto& path : paths) {
            names.push_back(wxString::FromUTF8(path));
        }
        return DropTarget()->OnDropFiles(0, 0, names);
    }
    // The last runs as the workspace lists them: documents, secured, password file.
    std::vector<std::vector<std::string>> LastRuns() {
        std::vector<std::vector<std::string>> rows;
        auto* list = FindChildAs<wxDataViewListCtrl>(frame_, workspaceids::kLastRuns);
        for (unsigned row = 0; list != nullptr && row < static_cast<unsigned>(list->GetItemCount());
             ++row) {
            rows.push_back({list->GetTextValue(row, 1).utf8_string(),
                            list->GetTextValue(row, 2).utf8_string(),
                            list->GetTextValue(row, 3).utf8_string()});
        }
        return rows;
    }
    void Press(int id) {
        wxWindow* button = FindChild(frame_, id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsEnabled());
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }

  private:
    TempDir noPlugIns_;
    MainFrame* frame_ = nullptr;
};

// Two files and a folder dropped on the main window: the settings sheet first, then a run on
// them in the order dropped, the folder scanned for PDF files and a non-PDF file failing as a
// picked one does. A drop while that command runs is refused. The run then heads the last runs,
// whose Verify finds its copies sound, and the copy deleted afterwards missing.
TEST_F(DesktopCommandsTest, DroppedDocumentsAreSecuredAndTheLastRunCanBeVerified) {
    ScopedScriptedFace face;
    const std::string alpha = WriteSimplePdf(work_ / "In/Alpha.pdf");
    const std::string notes = work_.WriteFile("In/notes.txt", "no PDF here");
    TempDir folder;
    WriteSimplePdf(folder / "One.pdf");
    WriteSimplePdf(folder / "Sub/Two.pdf");
    folder.WriteFile("skipped.txt", "not scanned");

    WorkspaceWindow window;
    ASSERT_NE(window.DropTarget(), nullptr) << "the main window takes no drops";
    bool refusedDuringRun = false;
    UiScript script;
    script
        .WaitFor("the settings sheet",
                 [] { return IsReadyForInput(FindShownTopLevel(kSheetCaption)); })
        .Do([&] {
            refusedDuringRun = window.DropTarget()->OnDragOver(0, 0, wxDragCopy) == wxDragNone &&
                               !window.Drop({alpha});
        });
    SheetAnswer answer;
    AnswerSheet(script, answer);
    ShownResult shown;
    ReadResult(script, shown);
    script.Start();
    EXPECT_EQ(window.DropTarget()->OnDragOver(0, 0, wxDragCopy), wxDragCopy);
    ASSERT_TRUE(window.Drop({alpha, notes, folder.Path()}));
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.Failed());
    EXPECT_TRUE(refusedDuringRun);

    EXPECT_TRUE(host_.LastFolderDialogTitle().empty()) << "the folder chooser was shown";
    EXPECT_EQ(shown.message, Summary(4, 3));
    ASSERT_EQ(shown.rows.size(), 1u);
    EXPECT_EQ(shown.rows[0][0], "notes.txt");
    const auto records = ReadCsvPasswordRecords(Settings().PasswordFile);
    std::vector<std::string> copies;
    for (const auto& record : records) {
        copies.push_back(record.path);
    }
    const std::string out = Settings().OutputFolder;
    EXPECT_EQ(copies,
              (std::vector<std::string>{out + "Alpha.pdf", out + "One.pdf", out + "Two.pdf"}));
    EXPECT_EQ(Settings().RecentInputFolders.front(), work_ / "In");

    const std::string passwordFile = AbsolutePath(Settings().PasswordFile);
    EXPECT_EQ(window.LastRuns(), (std::vector<std::vector<std::string>>{{"4", "3", passwordFile}}));
    window.Press(workspaceids::kVerify);
    std::filesystem::remove(out + "One.pdf");
    window.Press(workspaceids::kVerify);
    ASSERT_EQ(face->messages.size(), 2u);
    EXPECT_EQ(face->messages[0], "Checked " + passwordFile +
                                     ".\nRecords checked: 3. Copies that hold: 3. Problems: 0.");
    EXPECT_NE(face->messages[1].find("Copies that hold: 2. Problems: 1.\n" + out + "One.pdf: "),
              std::string::npos)
        << face->messages[1];
}

// Overwriting is for earlier runs' files: two picked files of one name get two copies, each
// opening with its own record's password.
TEST_F(DesktopCommandsTest, TwoInputsOfOneNameWithOverwritingGetTwoCopies) {
    Settings().InputType = 0;
    Settings().DoNotOverwrite = false;
    const std::vector<std::string> picked = {WriteSimplePdf(work_ / "In/A/report.pdf", 1, "A"),
                                             WriteSimplePdf(work_ / "In/B/report.pdf", 3, "B")};
    SetOpenFilesChooser([&](const OpenFilesRequest&, std::vector<std::string>& chosen) {
        chosen = picked;
        return true;
    });
    UiScript script;
    SheetAnswer answer;
    AnswerSheet(script, answer);
    ShownResult shown;
    ReadResult(script, shown);
    RunMenuItem(script);
    EXPECT_EQ(shown.message, Summary(2, 2));
    const auto records = ReadCsvPasswordRecords(Settings().PasswordFile);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].path, records[1].path);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PopplerFacts facts = ReadWithPoppler(records[i].path, records[i].openPassword);
        EXPECT_TRUE(facts.opened) << records[i].path << ": " << facts.error;
        EXPECT_EQ(facts.pages, i == 0 ? 1 : 3) << records[i].path;
    }
}

}  // namespace
