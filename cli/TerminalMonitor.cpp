#include "TerminalMonitor.h"

#include "plugin/HostServices.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <utility>

#include "ProgressLine.h"

namespace {

// Set by signal handlers, which may run on any thread of a parallel batch.
std::atomic<int> g_interrupts = 0;
std::atomic<int> g_resized = 0;
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnResize(int) {
    g_resized = 1;
}
// The host's abort request, looked up before any signal can arrive: the handler only calls it.
void (*volatile g_requestAbort)() = nullptr;

// First Ctrl-C: no further document starts. Second: the current document is abandoned too, but
// the records of finished ones are still written. Third: the program stops at once; the journal
// beside the password file keeps the records for the next run.
extern "C" void OnInterrupt(int) {
    const int interrupts = ++g_interrupts;
    if (interrupts == 2 && g_requestAbort != nullptr) {
        g_requestAbort();  // the save under way stops between two chunks
    }
    if (interrupts >= 3) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

int TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) {
        return size.ws_col;
    }
    return 80;
}

// The host's abort request when the host has one bound, else nullptr.
void (*HostAbortRequest())() {
    using Op = hostabi::HostRequestAbortOp;
    const HostProc* slot = hostservices_detail::EntrySlot(Op::table, Op::selector);
    return slot != nullptr ? reinterpret_cast<Op::ProcType>(*slot) : nullptr;
}

}  // namespace

TerminalMonitor::TerminalMonitor(bool visible) : visible_(visible) {
    g_interrupts = 0;
    g_requestAbort = HostAbortRequest();
    if (g_requestAbort != nullptr) {
        HostCancelAbortRequest();
    }
    std::signal(SIGINT, &OnInterrupt);
    if (visible_) {
        std::signal(SIGWINCH, &OnResize);
    }
}

TerminalMonitor::~TerminalMonitor() {
    Erase();
    std::signal(SIGINT, SIG_DFL);
    if (visible_) {
        std::signal(SIGWINCH, SIG_DFL);
    }
    g_requestAbort = nullptr;
}

void TerminalMonitor::CreateDialogWindow() {
    shown_ = false;
    total_ = 0;
    done_ = 0;
    status_.clear();
    detail_.clear();
}

void TerminalMonitor::OnFirstShow(std::function<void()> action) {
    onFirstShow_ = std::move(action);
}

void TerminalMonitor::OnDocumentFailed(std::function<void(const BatchError&)> report) {
    onDocumentFailed_ = std::move(report);
}

void TerminalMonitor::DocumentFailed(const BatchError& error) {
    if (onDocumentFailed_) {
        Erase();
        onDocumentFailed_(error);
        Draw(true);
    }
}

void TerminalMonitor::Show() {
    if (onFirstShow_) {
        std::exchange(onFirstShow_, nullptr)();
    }
    shown_ = true;
    started_ = Clock::now();
    nameDrawn_ = false;
    width_ = TerminalWidth();
    Draw(true);
}

void TerminalMonitor::Hide() {
    Erase();
    shown_ = false;
}

void TerminalMonitor::SetDetailText(const std::string& text) {
    detail_ = text;
    Draw();
}

void TerminalMonitor::SetStatusText(const std::string& text) {
    status_ = text;
    Draw();
}

void TerminalMonitor::SetTotal(int total) {
    total_ = total;
}

void TerminalMonitor::SetProgress(int done) {
    done_ = done;
    Draw();
}

bool TerminalMonitor::IsCancelled() {
    return g_interrupts > 0;
}

bool TerminalMonitor::IsAbandoned() {
    return g_interrupts > 1;
}

void TerminalMonitor::DestroyDialogWindow() {
    Hide();
}

bool TerminalMonitor::WasCancelled() const {
    return g_interrupts > 0;
}

void TerminalMonitor::Draw(bool now) {
    if (!visible_ || !shown_) {
        return;
    }
    constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
    const Clock::time_point time = Clock::now();
    const bool firstName = !nameDrawn_ && !detail_.empty();
    if (!now && !firstName && time - lastDrawn_ < kRedrawInterval) {
        return;
    }
    lastDrawn_ = time;
    nameDrawn_ = nameDrawn_ || firstName;
    if (g_resized != 0) {
        g_resized = 0;
        width_ = TerminalWidth();
    }
    const double seconds = std::chrono::duration<double>(time - started_).count();
    const std::string line = ProgressLine(done_, total_, DocumentNameOf(detail_), width_,
                                          PaceText(done_, total_, seconds));
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalMonitor::Erase() {
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}
