// Windows that open where they were left: the stored place is taken when it is on the display,
// never below the window's minimum size, and a window left maximized opens maximized and keeps
// the place it goes back to.
#include "UiTestSupport.h"

#include "settings/BatchSettings.h"
#include "ui/WindowPlace.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/frame.h>

#include <memory>

namespace {

struct FrameCloser {
    void operator()(wxFrame* frame) const { frame->Destroy(); }
};

std::unique_ptr<wxFrame, FrameCloser> MakeFrame() {
    std::unique_ptr<wxFrame, FrameCloser> frame(
        new wxFrame(nullptr, wxID_ANY, "Placed", wxDefaultPosition, wxSize(400, 300)));
    frame->SetMinSize(wxSize(320, 240));
    return frame;
}

// Kept as it is shown, it is found at that place again.
TEST(WindowPlace, OpensAtTheStoredPlaceWhenItIsOnTheDisplay) {
    const wxRect display = wxDisplay(0u).GetClientArea();
    const struct {
        const char* placements;
        wxSize size;
        bool atStoredPlace;
    } cases[] = {
        {"Placed 30 40 500 350", {500, 350}, true},
        {"Placed 30 40 100 80", {320, 240}, true},        // never below the minimum size
        {"Placed 9000 9000 500 350", {500, 350}, false},  // a display that is gone
        {"Placed -2000 40 500 350", {500, 350}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placements);
        auto frame = MakeFrame();
        RestoreWindowPlace(*frame, c.placements, "Placed");
        frame->Show();
        ASSERT_TRUE(PumpUntil([&] { return IsReadyForInput(frame.get()); }));
        const wxRect shown = frame->GetRect();
        EXPECT_EQ(shown.GetSize(), c.size);
        if (c.atStoredPlace) {
            EXPECT_EQ(shown.GetPosition(), wxPoint(30, 40));
        } else {
            EXPECT_TRUE(display.Contains(shown)) << shown.x << "," << shown.y;
        }
        EXPECT_FALSE(frame->IsMaximized());
        // Kept again, the entry holds where it is now.
        std::string kept = c.placements;
        KeepWindowPlace(*frame, kept, "Placed");
        WindowPlace place;
        ASSERT_TRUE(FindWindowPlace(kept, "Placed", place));
        EXPECT_EQ(place, (WindowPlace{shown.x, shown.y, shown.width, shown.height}));
    }
}

// Left maximized, the window opens maximized; kept again (still maximized), its entry still holds
// the place it had before it was maximized, not the maximized one.
TEST(WindowPlace, AMaximizedWindowStaysMaximizedAndKeepsItsRestoredPlace) {
    const std::string stored = "Other 1 2 300 400;Placed 30 40 500 350 maximized";
    auto frame = MakeFrame();
    RestoreWindowPlace(*frame, stored, "Placed");
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return IsReadyForInput(frame.get()); }));
    EXPECT_TRUE(frame->IsMaximized());
    // Kept while maximized: the place it goes back to stays the one stored (here another than it
    // opened with), whatever the maximized window covers now.
    std::string kept = "Other 1 2 300 400;Placed 60 70 520 360";
    KeepWindowPlace(*frame, kept, "Placed");
    EXPECT_EQ(kept, "Other 1 2 300 400;Placed 60 70 520 360 maximized");
    // With none stored, where it is now is all there is.
    std::string first;
    KeepWindowPlace(*frame, first, "Placed");
    WindowPlace place;
    ASSERT_TRUE(FindWindowPlace(first, "Placed", place));
    const wxRect now = frame->GetRect();
    EXPECT_EQ(place, (WindowPlace{now.x, now.y, now.width, now.height, true}));
}

}  // namespace
