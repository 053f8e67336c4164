/*
 * Builds the modeless progress dialog and the monitor a batch drives it through, keeping the
 * window usable while the batch holds the thread. Each text or counter update on
 * CDlgProgressMonitor ends in PumpMessages, so repaints, the Cancel button and the pace timer's
 * ticks are handled between documents. CCustomMonitor owns the dialog through a weak reference, so
 * its calls become no-ops once the window is gone. The order of use is CreateDialogWindow, Show,
 * SetTotal, then SetProgress and IsCancelled per document, and DestroyDialogWindow or the
 * destructor. Cancelling is read as the dialog being hidden or destroyed.
 */
#include "ui/ProgressDialog.h"

#include "batch/ProgressPace.h"
#include "ui/AboutHelp.h"
#include "ui/Accessibility.h"
#include "ui/Artwork.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/translation.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>

namespace {

// Dispatching stops once this many events were dispatched in one call.
constexpr int kMostEventsPerPump = 101;

}  // namespace

void PumpMessages() {
    // Without an application object there is nothing to dispatch to.
    if (wxTheApp == nullptr) {
        return;
    }
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoopBase> ownLoop;
    std::unique_ptr<wxEventLoopActivator> activation;
    if (loop == nullptr) {
        // Called before any loop runs (a batch started from start-up code): dispatch through a
        // loop of our own.
        ownLoop.reset(wxTheApp->GetTraits()->CreateEventLoop());
        // The activator makes the new loop the active one only for this call; being declared after
        // ownLoop, it is destroyed first, so the loop is deactivated before it is deleted.
        activation = std::make_unique<wxEventLoopActivator>(ownLoop.get());
        loop = ownLoop.get();
    }
    int dispatched = 0;
    // The cap keeps a steady stream of events, such as repaints or timer ticks, from holding the
    // batch here indefinitely.
    while (dispatched < kMostEventsPerPump && loop->Pending()) {
        loop->Dispatch();
        ++dispatched;
    }
    // Also runs the application's queued events (posted with QueueEvent or CallAfter), which are
    // kept apart from the loop's native queue.
    wxTheApp->ProcessPendingEvents();
}

CDlgProgressMonitor::CDlgProgressMonitor() = default;

CDlgProgressMonitor::~CDlgProgressMonitor() = default;

bool CDlgProgressMonitor::StartDialog(wxWindow* parent) {
    if (!Create(parent, wxID_ANY, wxGetTranslation(kProgressCaption), wxDefaultPosition,
                wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)) {
        return false;
    }
    // Dialog units scale with the dialog's font, so the whole layout follows the user's font size.
    SetClientSize(ConvertDialogToPixels(wxSize(307, 86)));
    const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    statusLine_ = new wxStaticText(this, progressids::kStatusLine, "Static", at(49, 7),
                                   size(252, 8), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    // Long file names lose their middle, not their end.
    detailLine_ = new wxStaticText(this, progressids::kDetailLine, "Static", at(49, 18),
                                   size(251, 8), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    bar_ = new wxGauge(this, progressids::kBar, 100, at(49, 31), size(251, 14),
                       wxGA_HORIZONTAL | wxGA_SMOOTH);
    paceLine_ = new wxStaticText(this, progressids::kPaceLine, "", at(49, 49), size(251, 8),
                                 wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    // The icon is drawn square at the smaller side of its 21 by 20 unit box, so it is never
    // stretched.
    const wxSize iconSize = size(21, 20);
    new wxStaticBitmap(this, wxID_ANY,
                       artwork::Bundle(artwork::kProgressIcon, std::min(iconSize.x, iconSize.y)),
                       at(14, 14), iconSize);
    // Its value (done + 1 of the total) is read out with this name.
    a11y::SetName(bar_, Tr("Documents processed"));
    new wxStaticText(this, wxID_ANY, wxGetTranslation(kProgressNote), at(7, 71), size(227, 8),
                     wxST_NO_AUTORESIZE);
    new wxButton(this, wxID_CANCEL, _("Cancel"), at(250, 65), size(50, 14));
    OpenHelpOnF1(*this, kProgressHelpTopic);
    // The dialog is the timer's owner, so its ticks arrive as wxEVT_TIMER on this window.
    clock_ = std::make_unique<wxTimer>(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowPace(); });

    SetStatusLine(initialText_);
    SetDetailLine("");
    // This also rewrites the first line with the counter text for 0 of total_ (100 until SetTotal)
    // and puts the bar at 1 of 100.
    UpdateCounter(0);
    if (parent != nullptr) {
        CentreOnParent(wxBOTH);
    } else {
        CentreOnScreen(wxBOTH);
    }
    TransferDataToWindow();
    // Created hidden; the monitor's Show makes it visible.
    Hide();
    return true;
}

void CDlgProgressMonitor::SetStatusLine(const std::string& text) {
    // Shown as it is: an '&' in a file name is no mnemonic.
    statusLine_->SetLabelText(wxString::FromUTF8(text));
    PumpMessages();
}

void CDlgProgressMonitor::SetDetailLine(const std::string& text) {
    detailLine_->SetLabelText(wxString::FromUTF8(text));
    PumpMessages();
}

void CDlgProgressMonitor::SetTotal(int total) {
    total_ = total;
    // A total of 0 or less still gives the gauge a range of 1.
    bar_->SetRange(std::max(total, 1));
    // Until this runs startedMs_ is -1, so ShowPace leaves the pace line empty.
    startedMs_ = wxGetLocalTimeMillis().GetValue();
    constexpr int kClockTickMs = 1000;
    // Starting a running wxTimer restarts it, so a second SetTotal just resets the tick.
    clock_->Start(kClockTickMs);
    ShowPace();
}

void CDlgProgressMonitor::UpdateCounter(int done) {
    done_ = done;
    SetStatusLine(
        wxString::Format(wxGetTranslation(kProgressCounterFormat), done, total_).utf8_string());
    // The bar is one ahead of the counter: with a total of 10, done 3 shows 4 and done 10 gives
    // 11, clamped to 10; done -1 shows 0.
    bar_->SetValue(std::clamp(done + 1, 0, bar_->GetRange()));
    ShowPace();
    PumpMessages();
}

void CDlgProgressMonitor::ShowPace() {
    if (startedMs_ < 0) {
        return;
    }
    constexpr double kMsPerSecond = 1000.0;
    const double seconds =
        static_cast<double>(wxGetLocalTimeMillis().GetValue() - startedMs_) / kMsPerSecond;
    paceLine_->SetLabelText(ElapsedAndPaceText(done_, total_, seconds));
}

// The weak reference turns null when the window is destroyed by anyone; made tells a monitor that
// never had a dialog (not cancelled) from one whose dialog vanished (cancelled).
struct CCustomMonitor::DialogHolder {
    wxWeakRef<CDlgProgressMonitor> dialog;
    bool made = false;  // a dialog was made and not yet destroyed by this monitor
};

CCustomMonitor::CCustomMonitor(wxWindow* owner)
    : holder_(std::make_unique<DialogHolder>()), owner_(owner) {}

CCustomMonitor::~CCustomMonitor() {
    DestroyDialogWindow();
}

CDlgProgressMonitor* CCustomMonitor::Dialog() const {
    return holder_->dialog.get();
}

bool CCustomMonitor::HasWindow() const {
    return holder_->dialog.get() != nullptr;
}

void CCustomMonitor::CreateDialogWindow() {
    // Any earlier dialog is destroyed first, so at most one exists per monitor.
    DestroyDialogWindow();
    auto* dialog = new CDlgProgressMonitor();
    holder_->dialog = dialog;
    holder_->made = true;
    // On failure the half-made window is deleted and the weak reference turns null, while made
    // stays true, so IsCancelled then reports the run as cancelled.
    if (!dialog->StartDialog(owner_)) {
        delete dialog;
    }
}

void CCustomMonitor::Show() {
    if (!HasWindow()) {
        return;
    }
    Dialog()->Show();
    // One disabler per showing; Hide or DestroyDialogWindow releases it, which re-enables the
    // other windows.
    if (!disabler_) {
        disabler_ = std::make_unique<wxWindowDisabler>(Dialog(), owner_);
    }
}

void CCustomMonitor::Hide() {
    // Released before hiding, so the other windows are enabled again even when no dialog exists.
    disabler_.reset();
    if (HasWindow()) {
        Dialog()->Hide();
    }
}

void CCustomMonitor::SetDetailText(const std::string& text) {
    if (HasWindow()) {
        Dialog()->SetDetailLine(text);
    }
}

void CCustomMonitor::SetStatusText(const std::string& text) {
    if (HasWindow()) {
        Dialog()->SetStatusLine(text);
    }
}

void CCustomMonitor::SetTotal(int total) {
    if (HasWindow()) {
        Dialog()->SetTotal(total);
    }
}

void CCustomMonitor::SetProgress(int done) {
    if (HasWindow()) {
        Dialog()->UpdateCounter(done);
    }
}

bool CCustomMonitor::IsCancelled() {
    // Before any dialog was made the batch is never cancelled.
    if (!holder_->made) {
        return false;
    }
    // Pumping first lets a pending Cancel click, Escape or close box take effect before the check.
    PumpMessages();
    // A window destroyed by someone else also stops the batch.
    return !HasWindow() || !Dialog()->IsShown();
}

void CCustomMonitor::DestroyDialogWindow() {
    disabler_.reset();
    // Cleared first, so after this IsCancelled reports not cancelled.
    holder_->made = false;
    if (CDlgProgressMonitor* dialog = Dialog()) {
        // The reference is cleared before the delete, so Dialog never hands out the dying window.
        holder_->dialog = nullptr;
        delete dialog;
    }
}
