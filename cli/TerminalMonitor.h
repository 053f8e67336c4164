// Progress of a batch on the terminal: one line on stderr, redrawn in place, shown only when
// stderr is a terminal. Ctrl-C asks for a cancel (the current document finishes); a second
// Ctrl-C abandons the current document as well (the records of finished ones are still
// written); a third stops the program at once.
#pragma once

#include "batch/ProgressMonitor.h"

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
    void DestroyDialogWindow() override;

    // True when the user pressed Ctrl-C during the batch.
    bool WasCancelled() const;

    // Runs `action` once, as the batch first shows its progress (that is, once it has started).
    void OnFirstShow(std::function<void()> action);

  private:
    void Draw();
    void Erase();

    bool visible_;
    bool shown_ = false;
    bool drawn_ = false;
    int total_ = 0;
    int done_ = 0;
    std::string status_;
    std::string detail_;
    std::function<void()> onFirstShow_;
};
