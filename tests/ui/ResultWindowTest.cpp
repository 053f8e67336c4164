// The result window with the keyboard alone: the list, the notices, the paths and every button
// are reached by Tab and by their mnemonics, Return closes through the default button, Escape
// closes; a click on a column heading sorts the list.
#include "UiTestSupport.h"

#include "ui/ResultWindow.h"

#include <gtest/gtest.h>

#include <wx/dataview.h>
#include <wx/uiaction.h>

#include <memory>

namespace {

RunResult ResultWithFailures() {
    BatchSettings settings;
    settings.OutputFolder = "/srv/out/";
    settings.PasswordFile = "/srv/out/Passwords.csv";
    const std::vector<InputOutcome> outcomes = {
        {"/in/b/Zeta.pdf", InputStatus::kFailed, {}, "The document needs a password to open."},
        {"/in/a/Alpha.pdf", InputStatus::kFailed, {}, "The document is damaged beyond repair."},
        {"/in/Good.pdf", InputStatus::kSecured, "/srv/out/Good.pdf"}};
    return SummarizeRun(settings, 1, {}, outcomes,
                        {"/in/Good.pdf: secured after repairs: 1 warning"});
}

// The id of the control that has the focus (a list's inner view counts as the list).
int FocusedId() {
    wxWindow* focused = wxWindow::FindFocus();
    while (focused != nullptr && focused->GetId() < 0 && !focused->IsTopLevel()) {
        focused = focused->GetParent();
    }
    return focused != nullptr ? focused->GetId() : 0;
}

// Presses `key` and waits until the control `id` has the focus.
void PressAndExpectFocus(UiScript& script, int key, int modifiers, int id) {
    script.Do([key, modifiers] { PressKey(key, modifiers); })
        .WaitFor("the focus on control " + std::to_string(id), [id] { return FocusedId() == id; });
}

void WaitForWindow(UiScript& script) {
    script.WaitFor("the result window",
                   [] { return IsReadyForInput(FindShownTopLevel(kResultCaption)); });
}

TEST(ResultWindow, TabAndMnemonicsReachEveryControlAndEscapeCloses) {
    ScopedScriptedFace face;
    UiScript script;
    WaitForWindow(script);
    script.Do([] { ClickOn(FindChild(FindShownTopLevel(kResultCaption), resultids::kMessage)); })
        .WaitFor("the focus on Close at first", [] { return FocusedId() == wxID_CLOSE; });
    // From Close, Tab goes round every control once.
    for (const int id : {resultids::kFailureList, resultids::kNotices, resultids::kOutputFolder,
                         resultids::kPasswordFile, resultids::kOpenOutputFolder,
                         resultids::kShowPasswordFile, resultids::kCopyList, int{wxID_CLOSE}}) {
        PressAndExpectFocus(script, WXK_TAB, 0, id);
    }
    PressAndExpectFocus(script, 'D', wxMOD_ALT, resultids::kFailureList);
    PressAndExpectFocus(script, 'N', wxMOD_ALT, resultids::kNotices);
    script.Do([] { PressKey('P', wxMOD_ALT); })
        .WaitFor("the list on the clipboard", [&face] { return face->clipboard.size() == 1; })
        .Do([] { PressKey(WXK_ESCAPE); });
    script.Start();
    ShowResultWindow(ResultWithFailures());
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(script.Failed());
    EXPECT_EQ(FindShownTopLevel(kResultCaption), nullptr);
}

// A click on a column's heading sorts the list by that column.
TEST(ResultWindow, AClickOnAHeadingSortsByItsColumn) {
    UiScript script;
    WaitForWindow(script);
    int sortedBy = -1;
    script
        .Do([] {
            auto* list = FindChildAs<wxDataViewListCtrl>(FindShownTopLevel(kResultCaption),
                                                         resultids::kFailureList);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->GetSortingColumn(), nullptr) << "in input order at first";
            // The heading row is at the top of the list; the Reason column is the third.
            const wxRect area = list->GetScreenRect();
            wxUIActionSimulator input;
            input.MouseMove(
                area.x + list->GetColumn(0)->GetWidth() + list->GetColumn(1)->GetWidth() + 20,
                area.y + list->FromDIP(10));
            input.MouseClick();
            SyncWithDisplay();
        })
        .WaitFor("the list sorted",
                 [&sortedBy] {
                     auto* list = FindChildAs<wxDataViewListCtrl>(FindShownTopLevel(kResultCaption),
                                                                  resultids::kFailureList);
                     wxDataViewColumn* column = list->GetSortingColumn();
                     sortedBy =
                         column != nullptr ? static_cast<int>(list->GetColumnPosition(column)) : -1;
                     return column != nullptr;
                 })
        .Do([] { PressKey(WXK_RETURN); });
    script.Start();
    ShowResultWindow(ResultWithFailures());
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(sortedBy, 2);
}

}  // namespace
