// The modeless "Securing Documents" window that shows the batch's progress on the window's own
// thread, and the monitor the batch drives it through.
#pragma once

#include "batch/ProgressMonitor.h"
#include "platform/Translation.h"

#include <wx/dialog.h>

#include <memory>
#include <string>

class wxGauge;
class wxStaticText;
class wxTimer;
class wxWindowDisabler;

namespace progressids {
inline constexpr int kStatusLine = 6017;
inline constexpr int kDetailLine = 6018;
inline constexpr int kBar = 6016;
inline constexpr int kPaceLine = 6020;
}  // namespace progressids

inline constexpr const char* kProgressCaption = TR_NOOP("Securing Documents");
inline constexpr const char* kProgressInitialText = TR_NOOP("Processing...");
inline constexpr const char* kProgressNote =
    TR_NOOP("Saving large files may take some time. Please wait...");
inline constexpr const char* kProgressCounterFormat =
    TR_NOOP("Number of documents processed: %d out of %d");

// Dispatches the pending events of the window thread, at most 101 per call, so that windows
// repaint and buttons work while a batch keeps the thread busy.
void PumpMessages();

class CDlgProgressMonitor : public wxDialog {
  public:
    CDlgProgressMonitor();
    ~CDlgProgressMonitor() override;
    // Creates the hidden window: first line "Processing...", empty second line, the counter at
    // 0 of 100, centred on `parent` (on the screen without one).
    bool StartDialog(wxWindow* parent);
    // First line = the counter text for `done` of the total; the bar one ahead, at done + 1.
    // The pace line follows.
    void UpdateCounter(int done);
    // Also starts the clock of the pace line: the batch sets its total as it starts.
    void SetTotal(int total);
    int Total() const { return total_; }
    void SetStatusLine(const std::string& text);
    void SetDetailLine(const std::string& text);

  private:
    void ShowPace();

    std::string initialText_ = Tr(kProgressInitialText);
    int total_ = 100;
    int done_ = 0;
    long long startedMs_ = -1;  // -1 until the batch set its total
    wxStaticText* statusLine_ = nullptr;
    wxStaticText* detailLine_ = nullptr;
    wxStaticText* paceLine_ = nullptr;
    wxGauge* bar_ = nullptr;
    // Keeps the elapsed time going while one document takes long (ticks arrive when the batch
    // pumps messages).
    std::unique_ptr<wxTimer> clock_;
};

// The dialog-backed monitor of the desktop window. Cancel, Escape and the close box hide the
// dialog; a hidden dialog reads as cancelled.
class CCustomMonitor final : public CProgressMonitorWrapper {
  public:
    // `owner`: the main window, which the dialog belongs to and is centred on, or none.
    explicit CCustomMonitor(wxWindow* owner = nullptr);
    ~CCustomMonitor();
    CCustomMonitor(const CCustomMonitor&) = delete;
    CCustomMonitor& operator=(const CCustomMonitor&) = delete;

    void CreateDialogWindow() override;
    void Show() override;
    void Hide() override;
    void SetDetailText(const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    void SetTotal(int total) override;
    void SetProgress(int done) override;
    bool IsCancelled() override;
    void DestroyDialogWindow() override;

    // The dialog while it exists (tests and screenshots read it).
    CDlgProgressMonitor* Dialog() const;

  private:
    bool HasWindow() const;

    // The dialog is owned here; wx destroys windows late, so it is held through a tracker that
    // notices when the window is gone.
    struct DialogHolder;
    std::unique_ptr<DialogHolder> holder_;
    wxWindow* owner_;
    // While the dialog is shown the other windows take no input, so that no second command can
    // start inside the running batch. The owner is left enabled, so that closing it (or quitting)
    // can ask to cancel the run; it keeps its own commands from starting meanwhile.
    std::unique_ptr<wxWindowDisabler> disabler_;
};
