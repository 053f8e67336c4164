// The About box and the help book under a display.
#include "UiTestSupport.h"

#include "TestSupport.h"
#include "ui/AboutHelp.h"
#include "ui/Artwork.h"
#include "ui/ProgressDialog.h"
#include "ui/SettingsSheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include <wx/artprov.h>
#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/html/helpwnd.h>
#include <wx/propdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

namespace {

// The texts the About box shows, read while it is open; OK closes it.
TEST(AboutBox, ShowsItsTextsAndClosesWithOk) {
    UiScript script;
    std::string caption, frame, version, build, product, description;
    script
        .WaitFor("the About box", [] { return IsReadyForInput(FindShownTopLevel(kAboutCaption)); })
        .Do([&] {
            wxWindow* about = FindShownTopLevel(kAboutCaption);
            caption = about->GetLabel().utf8_string();
            frame = FindChild(about, aboutids::kLowerFrame)->GetLabel().utf8_string();
            version = FindChild(about, aboutids::kVersionLine)->GetLabel().utf8_string();
            build = FindChild(about, aboutids::kBuildLine)->GetLabel().utf8_string();
            for (wxWindow* child : about->GetChildren()) {
                if (dynamic_cast<wxStaticText*>(child) != nullptr &&
                    child->GetId() != aboutids::kVersionLine &&
                    child->GetId() != aboutids::kBuildLine) {
                    // Wrapped lines are one text.
                    wxString text = child->GetLabel();
                    text.Replace("\n", " ");
                    (product.empty() ? product : description) = text.utf8_string();
                }
            }
            ClickOn(about->FindWindow(wxID_OK));
        });
    script.Start();
    ShowAbout();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(caption, "About Sealbatch Plug-in");
    EXPECT_EQ(frame, "Sealbatch Plug-in");
    EXPECT_EQ(version, "Version 1.0, Build date: Mar 23 2008");
    // Beside it, this build's own version (the project's) and its date.
    EXPECT_TRUE(std::regex_match(build, std::regex("This build: version " SEALBATCH_VERSION
                                                   " of 20[0-9]{2}-[01][0-9]-[0-3][0-9]")))
        << build;
    EXPECT_EQ(product, kAboutDescription);
    EXPECT_EQ(description, kAboutProductLine);
}

// Writes a zipped help book holding `pages` (name, content) and a project file naming the first.
std::string WriteBook(const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& pages) {
    wxFFileOutputStream file(path);
    wxZipOutputStream zip(file);
    std::string project = "[OPTIONS]\nTitle=Test\nDefault topic=" + pages.front().first + "\n";
    zip.PutNextEntry("Test.hhp");
    zip.Write(project.data(), project.size());
    for (const auto& [name, content] : pages) {
        zip.PutNextEntry(name);
        zip.Write(content.data(), content.size());
    }
    zip.Close();
    return path;
}

class HelpTest : public testing::Test {
  protected:
    ~HelpTest() override {
        CloseHelp();
        SetHelpBookPath(SEALBATCH_HELP_BOOK);
    }
    ScopedScriptedFace face;
};

// Both commands open our built book, at its contents page and at the passwords topic, shown as
// formatted pages (with their titles), not as text.
TEST_F(HelpTest, OpensTheBuiltBook) {
    SetHelpBookPath(SEALBATCH_HELP_BOOK);
    ShowHelpContents();
    ASSERT_TRUE(PumpUntil([] { return HelpFrame() != nullptr && HelpFrame()->IsShownOnScreen(); }));
    EXPECT_TRUE(OpenedHelpPage().ends_with("index.htm")) << OpenedHelpPage();
    ShowPasswordsHelp();
    EXPECT_TRUE(OpenedHelpPage().ends_with(kPasswordsHelpTopic)) << OpenedHelpPage();
    EXPECT_EQ(HelpFrame()->GetLabel().utf8_string(), "Sealbatch Help: Passwords");
    EXPECT_TRUE(face->messages.empty());
}

// The pixels of `bundle` drawn at `size`, to compare pictures.
std::vector<unsigned char> Pixels(const wxBitmapBundle& bundle, const wxSize& size) {
    const wxImage image = bundle.GetBitmap(size).ConvertToImage();
    if (!image.IsOk()) {
        return {};
    }
    std::vector<unsigned char> pixels(image.GetData(),
                                      image.GetData() + 3 * image.GetWidth() * image.GetHeight());
    if (image.HasAlpha()) {
        pixels.insert(pixels.end(), image.GetAlpha(),
                      image.GetAlpha() + image.GetWidth() * image.GetHeight());
    }
    return pixels;
}

// The About box's banner is drawn at the size each display scale asks for, not enlarged from the
// size at scale 1 (which blurs its title at twice the scale).
TEST(AboutBox, BannerIsDrawnAtEveryScale) {
    const wxSize size(232, 82);
    const wxBitmapBundle banner = artwork::DrawnBundle(artwork::kAboutBanner, size, *wxWHITE);
    EXPECT_EQ(banner.GetDefaultSize(), size);
    for (const double scale : {1.0, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        const wxSize scaled(wxRound(size.x * scale), wxRound(size.y * scale));
        EXPECT_EQ(banner.GetPreferredBitmapSizeAtScale(scale), scaled);
        EXPECT_EQ(Pixels(banner, scaled),
                  Pixels(artwork::Draw(artwork::kAboutBanner, scaled, *wxWHITE), scaled));
    }
}

// The help window's toolbar and contents show our vector icons, which a display at twice the
// scale draws from the picture itself rather than enlarging a small bitmap; other windows keep
// the toolkit's own art.
TEST_F(HelpTest, HelpWindowIconsAreVectorPictures) {
    SetHelpBookPath(SEALBATCH_HELP_BOOK);
    ShowHelpContents();
    ASSERT_TRUE(PumpUntil([] { return IsReadyForInput(HelpFrame()); }));
    const auto same = [](const wxBitmapBundle& shown, const char* artId) {
        const wxSize side = shown.GetDefaultSize();
        const std::vector<unsigned char> pixels = Pixels(shown, side * 2);
        return !pixels.empty() && pixels == Pixels(artwork::HelpWindowIcon(artId, side), side * 2);
    };
    wxToolBar* toolbar = nullptr;
    std::function<void(wxWindow*)> find = [&](wxWindow* parent) {
        for (wxWindow* child : parent->GetChildren()) {
            if (auto* bar = dynamic_cast<wxToolBar*>(child)) {
                toolbar = bar;
            }
            find(child);
        }
    };
    find(HelpFrame());
    ASSERT_NE(toolbar, nullptr);
    const std::pair<int, const char*> tools[] = {{wxID_HTML_PANEL, wxART_HELP_SIDE_PANEL},
                                                 {wxID_HTML_BACK, wxART_GO_BACK},
                                                 {wxID_HTML_FORWARD, wxART_GO_FORWARD},
                                                 {wxID_HTML_UPNODE, wxART_GO_TO_PARENT},
                                                 {wxID_HTML_UP, wxART_GO_UP},
                                                 {wxID_HTML_DOWN, wxART_GO_DOWN},
                                                 {wxID_HTML_PRINT, wxART_PRINT},
                                                 {wxID_HTML_OPTIONS, wxART_HELP_SETTINGS}};
    for (const auto& [id, artId] : tools) {
        const wxToolBarToolBase* tool = toolbar->FindById(id);
        ASSERT_NE(tool, nullptr) << artId;
        EXPECT_TRUE(same(tool->GetNormalBitmapBundle(), artId)) << artId;
    }
    auto* contents = dynamic_cast<wxTreeCtrl*>(FindChild(HelpFrame(), wxID_HTML_TREECTRL));
    ASSERT_NE(contents, nullptr);
    const char* const pictures[] = {wxART_HELP_BOOK, wxART_HELP_FOLDER, wxART_HELP_PAGE};
    // Pictures of their own, not an image list of small bitmaps.
    ASSERT_TRUE(contents->HasImages());
    ASSERT_EQ(contents->GetImageCount(), static_cast<int>(std::size(pictures)));
    for (std::size_t i = 0; i < std::size(pictures); ++i) {
        const wxBitmap shown = contents->GetImageBitmapFor(contents, static_cast<int>(i));
        EXPECT_EQ(Pixels(shown, shown.GetSize()),
                  Pixels(artwork::HelpWindowIcon(pictures[i], shown.GetSize()), shown.GetSize()))
            << pictures[i];
    }
    EXPECT_FALSE(same(wxArtProvider::GetBitmapBundle(wxART_GO_BACK, wxART_TOOLBAR), wxART_GO_BACK))
        << "the help window's art stays with the help window";
    EXPECT_TRUE(face->messages.empty());
}

// A book that cannot be opened, or a topic it lacks: the message, and nothing else changes.
TEST_F(HelpTest, FailureToOpenShowsTheMessage) {
    TempDir dir;
    const std::string noPasswordsTopic = WriteBook(
        dir / "Other.htb", {{"index.htm", "<html><head><title>Other</title></head></html>"}});
    const std::string notAZip = dir.WriteFile("Broken.htb", "not a zip at all");
    struct Case {
        std::string book;
        void (*command)();
        bool fails;
    };
    const Case cases[] = {{dir / "Missing.htb", &ShowHelpContents, true},
                          {dir / "Missing.htb", &ShowPasswordsHelp, true},
                          {notAZip, &ShowHelpContents, true},
                          {noPasswordsTopic, &ShowPasswordsHelp, true},
                          {noPasswordsTopic, &ShowHelpContents, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        face->messages.clear();
        SetHelpBookPath(c.book);
        c.command();
        EXPECT_EQ(face->messages, c.fails ? std::vector<std::string>{kMessageHelpFailed}
                                          : std::vector<std::string>{});
    }
}

// Over the modal sheet the help window holds the input (the sheet waits) until it is closed.
void CloseHelpOverTheSheet() {
    ASSERT_NE(HelpFrame(), nullptr);
    HelpFrame()->Close();
}

// The sheet's Help... and ?... buttons open the contents and the passwords topic; the sheet stays.
TEST_F(HelpTest, SheetButtonsOpenTheirPages) {
    BoundHost host;
    SetHelpBookPath(SEALBATCH_HELP_BOOK);
    BatchSettings settings;
    UiScript script;
    std::string contents, passwords;
    const auto sheet = [] {
        return dynamic_cast<wxPropertySheetDialog*>(FindShownTopLevel(kSheetCaption));
    };
    const auto page = [sheet](int i) {
        return sheet()->GetBookCtrl()->GetPage(static_cast<std::size_t>(i));
    };
    script.WaitFor("the sheet", [&] { return IsReadyForInput(sheet()); })
        .Do([&] { ClickOn(FindChild(page(0), sheetids::kHelp)); })
        .WaitFor("the contents", [] { return OpenedHelpPage().ends_with("index.htm"); })
        .Do([&] {
            contents = OpenedHelpPage();
            CloseHelpOverTheSheet();
        })
        .Do([&] { sheet()->GetBookCtrl()->SetSelection(2); })
        .WaitFor("the Passwords page", [&] { return page(2)->IsShownOnScreen(); })
        .Do([&] { ClickOn(FindChild(page(2), sheetids::kPasswordsHelp)); })
        .WaitFor("the passwords topic",
                 [] { return OpenedHelpPage().ends_with(kPasswordsHelpTopic); })
        .Do([&] {
            passwords = OpenedHelpPage();
            CloseHelpOverTheSheet();
        })
        .WaitFor("the sheet", [&] { return IsReadyForInput(sheet()); })
        .Do([&] { ClickOn(sheet()->FindWindow(wxID_CANCEL)); });
    script.Start();
    EXPECT_FALSE(RunSettingsSheet(settings));
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(contents.empty());
    EXPECT_FALSE(passwords.empty());
    EXPECT_TRUE(face->messages.empty());
}

// F1 opens the help page of the sheet's page; Escape and Ctrl+W close the help window again.
TEST_F(HelpTest, F1OpensThePageTopicAndEscapeOrCtrlWClose) {
    BoundHost host;
    SetHelpBookPath(SEALBATCH_HELP_BOOK);
    BatchSettings settings;
    UiScript script;
    const auto sheet = [] {
        return dynamic_cast<wxPropertySheetDialog*>(FindShownTopLevel(kSheetCaption));
    };
    struct Case {
        int page;
        std::string topic;
        int closeKey, modifiers;
    };
    const Case cases[] = {{0, kGeneralHelpTopic, WXK_ESCAPE, wxMOD_NONE},
                          {1, kSecurityHelpTopic, 'W', wxMOD_CONTROL},
                          {2, kPasswordsHelpTopic, WXK_ESCAPE, wxMOD_NONE}};
    std::vector<std::string> opened;
    std::vector<int> widths;
    script.WaitFor("the sheet", [&] { return IsReadyForInput(sheet()); });
    for (const Case& c : cases) {
        script.Do([&] { sheet()->GetBookCtrl()->SetSelection(static_cast<std::size_t>(c.page)); })
            .WaitFor("the page", [&] { return sheet()->GetBookCtrl()->GetSelection() == c.page; })
            .Do([] { PressKey(WXK_F1); })
            .WaitFor("the help window", [] { return IsReadyForInput(HelpFrame()); })
            .Do([&] {
                opened.push_back(OpenedHelpPage());
                widths.push_back(HelpFrame()->GetSize().x);
                PressKey(c.closeKey, c.modifiers);
            })
            .WaitFor("the help window closed",
                     [] { return HelpFrame() == nullptr || !HelpFrame()->IsShown(); })
            .WaitFor("the sheet", [&] { return IsReadyForInput(sheet()); });
    }
    script.Do([&] { ClickOn(sheet()->FindWindow(wxID_CANCEL)); });
    script.Start();
    EXPECT_FALSE(RunSettingsSheet(settings));
    EXPECT_TRUE(script.Finished());
    ASSERT_EQ(opened.size(), std::size(cases));
    for (std::size_t i = 0; i < opened.size(); ++i) {
        EXPECT_TRUE(opened[i].ends_with(cases[i].topic)) << opened[i];
        // Wide enough for the pages' tables beside the contents (the viewer's own default of
        // 700 pixels cut them off), also as a dialog over the sheet.
        EXPECT_GE(widths[i], 1000) << opened[i];
    }
    EXPECT_TRUE(face->messages.empty());
}

// F1 in the About box opens the overview, and in the progress dialog of a running batch the
// topic on what happens while it runs, also in a help window that was open before; Escape closes
// the help window again.
TEST_F(HelpTest, F1InAboutAndProgressOpensTheirTopics) {
    SetHelpBookPath(SEALBATCH_HELP_BOOK);
    const auto aboutBox = [] { return FindShownTopLevel(kAboutCaption); };
    std::string fromAbout;
    UiScript script;
    script.WaitFor("the About box", [&] { return IsReadyForInput(aboutBox()); })
        .Do([&] {
            ClickOn(FindChild(aboutBox(), aboutids::kVersionLine));  // puts the pointer over it
            PressKey(WXK_F1);
        })
        .WaitFor("the help window", [] { return IsReadyForInput(HelpFrame()); })
        .Do([&] {
            fromAbout = OpenedHelpPage();
            PressKey(WXK_ESCAPE);
        })
        .WaitFor("the help window closed",
                 [] { return HelpFrame() == nullptr || !HelpFrame()->IsShown(); })
        .WaitFor("the About box", [&] { return IsReadyForInput(aboutBox()); })
        .Do([&] { ClickOn(aboutBox()->FindWindow(wxID_OK)); });
    script.Start();
    ShowAbout();
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(fromAbout.ends_with(kOverviewHelpTopic)) << fromAbout;

    // The help window already open (as the contents) when the batch starts, which makes the
    // other windows wait: asked for from the progress dialog, it still takes input.
    ShowHelpContents();
    CCustomMonitor monitor;
    monitor.CreateDialogWindow();
    monitor.Show();
    monitor.SetTotal(3);
    ASSERT_TRUE(PumpUntil([&] { return IsReadyForInput(monitor.Dialog()); }));
    ClickOn(FindChild(monitor.Dialog(), progressids::kBar));  // puts the pointer over it
    PressKey(WXK_F1);
    // The batch dispatches the window's events as it goes; the help window takes input meanwhile.
    EXPECT_TRUE(PumpUntil([&] {
        monitor.SetProgress(1);
        return IsReadyForInput(HelpFrame()) && HelpFrame()->IsEnabled();
    }));
    EXPECT_TRUE(OpenedHelpPage().ends_with(kProgressHelpTopic)) << OpenedHelpPage();
    EXPECT_FALSE(monitor.IsCancelled()) << "asking for help does not stop the batch";
    EXPECT_TRUE(face->messages.empty());
}

TEST(HelpBookPath, BesideThePlugin) {
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/x/plugins/Sealbatch.api", "/opt/x/plugins/Sealbatch.htb"},
        {"/opt/x.api/plugins/Sealbatch.API", "/opt/x.api/plugins/Sealbatch.htb"},
        {"/opt/x/sealbatch-gui", "/opt/x/sealbatch-gui.htb"},
        {"/opt/x.y/tool", "/opt/x.y/tool.htb"}};
    for (const auto& [module, book] : cases) {
        EXPECT_EQ(HelpBookPathBeside(module), book) << module;
    }
}

}  // namespace
