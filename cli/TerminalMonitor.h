// Progress of a batch on the terminal: one line on stderr, redrawn in place, shown only when
// stderr is a terminal. Ctrl-C asks for a cancel (the current document finishes); a second
// Ctrl-C abandons the current document as well (the records of finished ones are still
// written); a third stops the program at once.
#pragma once

#include "batch/ProgressMonitor.h"

#include <chrono>
#include <functional>
#include <string>

class TerminalMonitor final : public CProgressMonitorWrapper {
  public:
    // `visible`: draw the progress line (false for --quiet, when stderr is no terminal, or with
    // TERM=dumb).
    explicit TerminalMonitor(bool visible);
    ~TerminalMonitor();
    TerminalMonitor(const TerminalMonitor&) = delete;
    TerminalMonitor& operator=(const TerminalMonitor&) = delete;

    void CreateDialogWindow() override;
    void Show() override;
    void Hide() override;
    void SetDetailText(const std::string& text) override;
    void SetStatusText(const std::string& text) override;
    void SetTotal(int total) override;
    void SetProgress(int done) override;
    bool IsCancelled() override;
    bool IsAbandoned() override;
    void DocumentFailed(const BatchError& error) override;
    void DestroyDialogWindow() override;

    // True when the user pressed Ctrl-C during the batch.
    bool WasCancelled() const;

    // Runs `action` once, as the batch first shows its progress (that is, once it has started).
    void OnFirstShow(std::function<void()> action);
    // Runs `report` for each failed document as the batch tells of it; the progress line, when
    // drawn, is drawn again below what `report` writes.
    void OnDocumentFailed(std::function<void(const BatchError&)> report);

  private:
    using Clock = std::chrono::steady_clock;
    // Draws at most about ten times a second: progress is noted on every call, drawn when the
    // last drawing is old enough, when the document's name first appears, or when `now` says so.
    void Draw(bool now = false);
    void Erase();

    bool visible_;
    bool shown_ = false;
    bool drawn_ = false;
    int total_ = 0;
    int done_ = 0;
    std::string status_;
    std::string detail_;
    std::function<void()> onFirstShow_;
    std::function<void(const BatchError&)> onDocumentFailed_;
    Clock::time_point started_{};
    Clock::time_point lastDrawn_{};
    bool nameDrawn_ = false;
    int width_ = 80;  // measured at Show and when the terminal says it changed size
};
