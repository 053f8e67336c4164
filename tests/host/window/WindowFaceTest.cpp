// The window face of our host on the display: the message box, the modal flag, and the main
// window's menus filled from the host menus.
#include "HostFace.h"
#include "HostMenus.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "window/MainFrame.h"
#include "window/WindowFace.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/menu.h>

#include <memory>

namespace {

class WindowFaceTest : public ::testing::Test {
  protected:
    WindowFaceTest() { previous_ = host::SetFace(std::make_unique<host::WindowFace>()); }
    ~WindowFaceTest() override {
        CancelModalDialogs();
        host::SetFace(std::move(previous_));
    }
    std::unique_ptr<host::HostFace> previous_;
};

TEST_F(WindowFaceTest, TheModalFlagFollowsOurDialogsAndTheMessageBoxWaitsForOk) {
    host::HostFace& face = host::CurrentFace();
    EXPECT_FALSE(face.IsModalWindowOpen());

    // While a modal dialog of the process is open (a plug-in's, here), and while our own message
    // box is open over it.
    wxDialog plugInDialog(nullptr, wxID_ANY, "Plug-in dialog");
    new wxButton(&plugInDialog, wxID_CANCEL, "Cancel");
    bool flagInDialog = false;
    bool flagInMessage = false;
    bool messageShown = false;
    UiScript script;
    script.WaitFor("the plug-in dialog", [&] { return IsReadyForInput(&plugInDialog); }).Do([&] {
        flagInDialog = face.IsModalWindowOpen();
        face.Alert("Line one\nLine two");
        messageShown = true;
    });
    UiScript answer;
    wxWindow* message = nullptr;
    answer
        .WaitFor("the message box",
                 [&] {
                     message = FindShownTopLevel("Sealbatch");
                     return message != nullptr && IsReadyForInput(message);
                 })
        .Do([&] {
            flagInMessage = face.IsModalWindowOpen();
            ClickOn(message->FindWindow(wxID_OK));
        })
        .WaitFor("the message box to close", [&] { return messageShown; })
        .Do([&] { plugInDialog.EndModal(wxID_CANCEL); });
    script.Start();
    answer.Start();
    plugInDialog.ShowModal();

    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(answer.Finished());
    EXPECT_TRUE(flagInDialog);
    EXPECT_TRUE(flagInMessage);
    EXPECT_TRUE(messageShown);
    EXPECT_FALSE(face.IsModalWindowOpen());
}

void RecordRun(void* clientData) {
    ++*static_cast<int*>(clientData);
}

TEST_F(WindowFaceTest, TheMenuBarShowsTheHostMenusAndRunsTheirItems) {
    host::RemoveAllMenus();
    auto* frame = new MainFrame;  // defines the host menus
    int runs = 0;
    ASSERT_TRUE(host::AppendMenuItem(
        kExtensionsMenu,
        host::MenuItemEntry{"&Secure Files...", "TEST:Secure", &RecordRun, &runs}));
    TempDir noPlugIns;
    frame->LoadPlugIns(noPlugIns.Path());
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabelText(0), "File");
    EXPECT_EQ(bar->GetMenuLabelText(1), "Extensions");
    EXPECT_EQ(bar->GetMenuLabelText(2), "Help");
    wxMenu* extensions = bar->GetMenu(1);
    ASSERT_EQ(extensions->GetMenuItemCount(), 1u);
    wxMenuItem* item = extensions->FindItemByPosition(0);
    EXPECT_EQ(item->GetItemLabel(), "&Secure Files...");
    wxCommandEvent choose(wxEVT_MENU, item->GetId());
    frame->ProcessWindowEvent(choose);
    EXPECT_EQ(runs, 1);
    frame->Destroy();
    host::RemoveAllMenus();
}

TEST_F(WindowFaceTest, ClosingTheWindowUnloadsThePlugInsSoTheirSettingsAreSaved) {
    ScopedHome home;  // before the module is loaded: it finds its settings file then
    host::RemoveAllMenus();
    auto* frame = new MainFrame;
    frame->LoadPlugIns(SEALBATCH_PLUGINS_DIR);
    ASSERT_FALSE(host::MenuItems(kExtensionsMenu).empty()) << "the plug-in did not start";
    const std::string settingsFile = home.ConfigFolder() + "/Quorvane/Sealbatch/Sealbatch.cfs";
    EXPECT_FALSE(PathExists(settingsFile));

    // What the close box does.
    EXPECT_TRUE(frame->Close());
    EXPECT_TRUE(PathExists(settingsFile));
    host::RemoveAllMenus();
    host::ReleasePlugInModules();  // as the program does when it ends
}

}  // namespace
