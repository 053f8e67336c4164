// The progress dialog under a display: what it shows as the batch drives it, and a cancel by
// real input while a batch secures real documents.
#include "UiTestSupport.h"

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "batch/BatchProcessor.h"
#include "ui/ProgressDialog.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <functional>

namespace {

std::string Line(CCustomMonitor& monitor, int id) {
    auto* line = FindChildAs<wxStaticText>(monitor.Dialog(), id);
    return line != nullptr ? line->GetLabelText().utf8_string() : std::string("<no line>");
}

std::string Counter(int done, int total) {
    return wxString::Format(kProgressCounterFormat, done, total).utf8_string();
}

struct BarState {
    int value, range;
    bool operator==(const BarState&) const = default;
};

BarState Bar(CCustomMonitor& monitor) {
    auto* bar = FindChildAs<wxGauge>(monitor.Dialog(), progressids::kBar);
    return bar != nullptr ? BarState{bar->GetValue(), bar->GetRange()} : BarState{-1, -1};
}

// The counter runs one behind the bar: before document i the text says i done, the bar is at
// i + 1, so it is full while the last document is processed.
TEST(ProgressDialog, CounterAndBarForABatchOfThree) {
    CCustomMonitor monitor;
    monitor.CreateDialogWindow();
    ASSERT_NE(monitor.Dialog(), nullptr);
    EXPECT_FALSE(monitor.Dialog()->IsShown());
    EXPECT_EQ(Line(monitor, progressids::kStatusLine), Counter(0, 100));
    EXPECT_EQ(Line(monitor, progressids::kDetailLine), "");
    EXPECT_EQ(monitor.Dialog()->GetTitle(), kProgressCaption);
    EXPECT_EQ(Line(monitor, progressids::kPaceLine), "") << "no clock before the batch starts";

    monitor.Show();
    monitor.SetStatusText("Securing documents...");
    EXPECT_EQ(Line(monitor, progressids::kStatusLine), "Securing documents...");
    monitor.SetTotal(3);
    EXPECT_EQ(Line(monitor, progressids::kPaceLine).rfind("Elapsed 0:0", 0), 0u)
        << Line(monitor, progressids::kPaceLine);
    struct Step {
        int done;
        BarState bar;
    };
    for (const Step step : {Step{0, {1, 3}}, Step{1, {2, 3}}, Step{2, {3, 3}}}) {
        monitor.SetProgress(step.done);
        EXPECT_FALSE(monitor.IsCancelled());
        EXPECT_EQ(Line(monitor, progressids::kStatusLine), Counter(step.done, 3));
        EXPECT_EQ(Bar(monitor), step.bar) << step.done;
        const std::string detail =
            "Securing and saving a&b " + std::to_string(step.done) + ".pdf...";
        monitor.SetDetailText(detail);
        EXPECT_EQ(Line(monitor, progressids::kDetailLine), detail) << "an & is no mnemonic";
    }
    // Once every document was tried, the counter reads "3 out of 3".
    monitor.SetProgress(3);
    EXPECT_EQ(Line(monitor, progressids::kStatusLine), Counter(3, 3));
    EXPECT_EQ(Bar(monitor), (BarState{3, 3}));
    EXPECT_TRUE(monitor.Dialog()->IsShown());
    monitor.Hide();
    EXPECT_TRUE(monitor.IsCancelled()) << "a hidden dialog reads as cancelled";
    monitor.DestroyDialogWindow();
    EXPECT_EQ(monitor.Dialog(), nullptr);
}

// Operations on a monitor without a dialog, or whose window someone else destroyed, are ignored;
// the cancel query answers false without a dialog and true once its window is gone.
TEST(ProgressDialog, MonitorWithoutWindow) {
    CCustomMonitor monitor;
    monitor.Show();
    monitor.SetTotal(4);
    monitor.SetProgress(1);
    monitor.SetStatusText("x");
    monitor.SetDetailText("y");
    EXPECT_FALSE(monitor.IsCancelled());
    monitor.CreateDialogWindow();
    monitor.Show();
    monitor.Dialog()->Destroy();
    ASSERT_TRUE(PumpUntil([&] { return monitor.Dialog() == nullptr; }));
    monitor.SetProgress(1);
    monitor.SetDetailText("y");
    EXPECT_TRUE(monitor.IsCancelled());
}

// While the dialog is shown the other windows take no input (no second command can start
// inside a running batch); they take it again once it is hidden.
TEST(ProgressDialog, OtherWindowsTakeNoInputWhileShown) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Host");
    frame->Show();
    {
        CCustomMonitor monitor;
        monitor.CreateDialogWindow();
        EXPECT_TRUE(frame->IsEnabled());
        monitor.Show();
        monitor.Show();
        EXPECT_FALSE(frame->IsEnabled());
        EXPECT_TRUE(monitor.Dialog()->IsEnabled());
        monitor.Hide();
        EXPECT_TRUE(frame->IsEnabled());
        monitor.Show();
    }
    EXPECT_TRUE(frame->IsEnabled()) << "destroying the monitor gives the input back";
    frame->Destroy();
    PumpMessages();
}

// With the main window as owner, the dialog belongs to it and is centred on it, and the owner
// keeps its input (so that closing it can ask to cancel the run); other windows take none.
TEST(ProgressDialog, TheOwnerKeepsItsInputAndTheDialogIsCentredOnIt) {
    auto* owner = new wxFrame(nullptr, wxID_ANY, "Main", wxPoint(40, 60), wxSize(900, 700));
    auto* other = new wxFrame(nullptr, wxID_ANY, "Other", wxPoint(700, 500), wxSize(200, 100));
    owner->Show();
    other->Show();
    {
        CCustomMonitor monitor(owner);
        monitor.CreateDialogWindow();
        ASSERT_NE(monitor.Dialog(), nullptr);
        EXPECT_EQ(monitor.Dialog()->GetParent(), owner);
        monitor.Show();
        ASSERT_TRUE(PumpUntil([&] { return IsReadyForInput(monitor.Dialog()); }));
        const wxPoint dialogCentre =
            monitor.Dialog()->GetScreenRect().GetPosition() + monitor.Dialog()->GetSize() / 2;
        const wxPoint ownerCentre = owner->GetScreenRect().GetPosition() + owner->GetSize() / 2;
        EXPECT_NEAR(dialogCentre.x, ownerCentre.x, 30);
        EXPECT_NEAR(dialogCentre.y, ownerCentre.y, 30);
        EXPECT_TRUE(owner->IsEnabled());
        EXPECT_FALSE(other->IsEnabled());
    }
    EXPECT_TRUE(other->IsEnabled());
    owner->Destroy();
    other->Destroy();
    PumpMessages();
}

// Pumping returns even when events never stop coming.
TEST(ProgressDialog, PumpIsBoundedUnderAStreamOfEvents) {
    int ticks = 0;
    wxTimer stream;
    stream.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    stream.Start(0);  // ready again at every dispatch
    for (int call = 0; call < 3; ++call) {
        const int before = ticks;
        PumpMessages();
        EXPECT_LE(ticks - before, 101);
    }
    stream.Stop();
    EXPECT_GT(ticks, 0) << "the stream never ran: the test proves nothing";
}

// A monitor that passes every call on and runs `onDocument(i)` once document i is open (its
// detail text set), while the batch works on it.
class ObservedMonitor final : public CProgressMonitorWrapper {
  public:
    explicit ObservedMonitor(CCustomMonitor& inner) : inner_(inner) {}
    std::function<void(int)> onDocument;
    std::vector<int> cancelSeenBefore;  // document indexes whose cancel query said true

    void CreateDialogWindow() override { inner_.CreateDialogWindow(); }
    void Show() override { inner_.Show(); }
    void Hide() override { inner_.Hide(); }
    void SetDetailText(const std::string& text) override {
        inner_.SetDetailText(text);
        if (onDocument) {
            onDocument(current_);
        }
    }
    void SetStatusText(const std::string& text) override { inner_.SetStatusText(text); }
    void SetTotal(int total) override { inner_.SetTotal(total); }
    void SetProgress(int done) override {
        current_ = done;
        inner_.SetProgress(done);
    }
    bool IsCancelled() override {
        const bool cancelled = inner_.IsCancelled();
        if (cancelled) {
            cancelSeenBefore.push_back(current_);
        }
        return cancelled;
    }
    void DestroyDialogWindow() override { inner_.DestroyDialogWindow(); }

  private:
    CCustomMonitor& inner_;
    int current_ = -1;
};

// A cancel by real input while document i is being secured lets it finish and stops the batch
// before document i + 1; a new batch then shows a new dialog.
TEST(ProgressDialog, CancelDuringADocumentStopsBeforeTheNext) {
    enum class How { CancelButton, EscapeKey, CloseRequest };
    struct Case {
        How how;
        int during;
    };
    const Case cases[] = {{How::CancelButton, 1}, {How::EscapeKey, 0}, {How::CloseRequest, 2}};
    BoundHost host;
    ScopedHome home;
    TempDir dir;
    PathList inputs;
    for (int i = 0; i < 4; ++i) {
        // Large enough that securing takes a while, as in the batches users cancel.
        inputs.push_back(WriteLargePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"), 2 << 20));
    }
    wxWeakRef<CDlgProgressMonitor> previousDialog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.during);
        BatchSettings settings;
        settings.OutputFolder = dir / ("out" + std::to_string(c.during) + "/");
        settings.PasswordFile = settings.OutputFolder + "Passwords.csv";
        CCustomMonitor dialogMonitor;
        ObservedMonitor monitor(dialogMonitor);
        monitor.onDocument = [&](int i) {
            if (i != c.during) {
                return;
            }
            CDlgProgressMonitor* dialog = dialogMonitor.Dialog();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(previousDialog.get(), nullptr) << "the last batch's dialog is gone";
            EXPECT_TRUE(dialog->IsShown());
            previousDialog = dialog;
            switch (c.how) {
                case How::CancelButton:
                    ClickOn(dialog->FindWindow(wxID_CANCEL));
                    break;
                case How::EscapeKey:
                    ClickOn(FindChild(dialog, progressids::kBar));  // puts the pointer over it
                    PressKey(WXK_ESCAPE);
                    break;
                case How::CloseRequest:
                    dialog->Close();
                    break;
            }
        };
        ErrorList errors;
        int secured = 0;
        ASSERT_TRUE(SecureBatch(settings, inputs, errors, secured, monitor));
        EXPECT_TRUE(errors.empty()) << errors.front().message;
        EXPECT_EQ(secured, c.during + 1);
        EXPECT_EQ(monitor.cancelSeenBefore, std::vector<int>{c.during + 1});
        EXPECT_EQ(ReadCsvPasswordRecords(settings.PasswordFile).size(),
                  static_cast<std::size_t>(c.during + 1));
        EXPECT_EQ(dialogMonitor.Dialog(), nullptr) << "the batch removes the dialog";
    }
}

}  // namespace
