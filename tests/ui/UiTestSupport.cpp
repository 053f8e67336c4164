/*
 * Drives the window tests: a scripted face stands in for the desktop and records what the dialogs
 * ask of it, while a UiScript runs its steps from a timer inside whatever event loop is active.
 * Each completed step restarts the clock, so every step gets its own 10 s wait. The helpers find
 * windows by title or id, send real input, sync with the X server, and pump events until a
 * condition holds.
 */
#include "UiTestSupport.h"

#include "ui/ProgressDialog.h"
#include "ui/WindowLanguage.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/translation.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

namespace {

// The same 10 s limit bounds each script step and each PumpUntil call.
constexpr long long kWaitLimitMs = 10000;
// Timer period in ms, so a script step is tried about 40 times a second.
constexpr int kTickMs = 25;

}  // namespace

void ScriptedFace::ShowMessage(const std::string& text, const std::string& /*caption*/) {
    messages.push_back(text);
}

// The request is recorded before answering, so even cancelled choosers can be checked.
bool ScriptedFace::ChooseSaveFile(const ui::SaveFileRequest& request, std::string& chosen) {
    saveRequests.push_back(request);
    if (saveAnswers.empty()) {
        return false;
    }
    std::optional<std::string> answer = saveAnswers.front();
    saveAnswers.pop_front();
    if (!answer) {
        return false;
    }
    chosen = *answer;
    return true;
}

namespace {

// A C.UTF-8 override is returned only when LC_MESSAGES is C, POSIX or cannot be read; any other
// locale is left alone and nullptr is returned.
std::unique_ptr<ScopedEnv> UsableLocale() {
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (messages != nullptr && std::strcmp(messages, "C") != 0 &&
        std::strcmp(messages, "POSIX") != 0) {
        return nullptr;
    }
    return std::make_unique<ScopedEnv>("LC_ALL", "C.UTF-8");
}

}  // namespace

// Members are set in declaration order (catalog folder, locale, LANGUAGE) so UseWindowLanguage
// sees all three.
ScopedLanguage::ScopedLanguage(const char* language)
    : catalogs_(std::make_unique<ScopedEnv>("SEALBATCH_LOCALEDIR", SEALBATCH_LOCALE_DIR)),
      locale_(UsableLocale()),
      language_(std::make_unique<ScopedEnv>("LANGUAGE", language)) {
    ui::UseWindowLanguage();
}

// Restores the variables in reverse order, then reapplies the language so windows follow the
// restored environment.
ScopedLanguage::~ScopedLanguage() {
    language_.reset();
    locale_.reset();
    catalogs_.reset();
    ui::UseWindowLanguage();
}

// The raw pointer is taken before ownership moves; it stays valid until the destructor replaces
// the face with nullptr.
ScopedScriptedFace::ScopedScriptedFace() {
    auto face = std::make_unique<ScriptedFace>();
    face_ = face.get();
    ui::SetUiFace(std::move(face));
}

ScopedScriptedFace::~ScopedScriptedFace() {
    ui::SetUiFace(nullptr);
}

UiScript::UiScript() : timer_(std::make_unique<wxTimer>()) {
    timer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
}

UiScript::~UiScript() {
    timer_->Stop();
}

// The wrapper always reports done, so the action runs on exactly one tick.
UiScript& UiScript::Do(std::function<void()> action) {
    steps_.push_back({[action = std::move(action)] {
                          action();
                          return true;
                      },
                      "action"});
    return *this;
}

UiScript& UiScript::WaitFor(std::string what, std::function<bool()> condition) {
    steps_.push_back({std::move(condition), std::move(what)});
    return *this;
}

void UiScript::Start() {
    timer_->Start(kTickMs);
}

// Each tick tries only the front step and removes it once it reports done. Example: a step
// finishing at 3000 ms starts the next step's limit, which fails after 13000 ms.
void UiScript::Tick() {
    if (running_) {
        return;  // input simulation may dispatch events, this timer's included
    }
    running_ = true;
    // The first tick starts the clock for the first step.
    const long long now = wxGetLocalTimeMillis().GetValue();
    if (waitingSinceMs_ < 0) {
        waitingSinceMs_ = now;
    }
    if (!steps_.empty()) {
        if (steps_.front().run()) {
            steps_.pop_front();
            waitingSinceMs_ = now;
        } else if (now - waitingSinceMs_ > kWaitLimitMs) {
            ADD_FAILURE() << "window script: timed out waiting for " << steps_.front().what
                          << "; the screen then: " << SaveScreenshot("timeout");
            failed_ = true;
            steps_.clear();
            CancelModalDialogs();
        }
    } else if (now - waitingSinceMs_ > kWaitLimitMs) {
        // The script is done but a dialog is still open: the test would hang.
        bool closed = false;
        // closed becomes true if any top-level window is a modal dialog.
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            closed = closed || (dialog != nullptr && dialog->IsModal());
        }
        if (closed) {
            ADD_FAILURE() << "window script: a dialog stayed open after the last step";
            failed_ = true;
            CancelModalDialogs();
        }
        // Resetting the clock repeats this check every 10 s instead of every tick.
        waitingSinceMs_ = now;
    }
    running_ = false;
}

// The counter keeps names apart within a process, the pid between processes. On failure a note is
// returned instead of a path, so callers can print either.
std::string SaveScreenshot(const std::string& name) {
    static int taken = 0;
    const std::string path = wxFileName::GetTempDir().utf8_string() + "/sealbatch-window-test-" +
                             std::to_string(::getpid()) + "-" + std::to_string(++taken) + "-" +
                             name + ".png";
    const std::string command = "import -window root '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : std::string("(no screenshot: import failed)");
}

void CancelModalDialogs() {
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<wxDialog*>(window);
            dialog != nullptr && dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
        }
    }
}

// A title matches either as given or translated, so tests pass in any language.
wxWindow* FindShownTopLevel(const std::string& title) {
    const std::string translated = wxGetTranslation(wxString::FromUTF8(title)).utf8_string();
    for (wxWindow* window : wxTopLevelWindows) {
        const std::string shown = window->GetLabel().utf8_string();
        if (window->IsShown() && (shown == title || shown == translated)) {
            return window;
        }
    }
    return nullptr;
}

// Direct children are checked before any subtree, so a shallower match wins.
wxWindow* FindChild(wxWindow* parent, int id) {
    if (parent == nullptr) {
        return nullptr;
    }
    for (wxWindow* child : parent->GetChildren()) {
        if (child->GetId() == id) {
            return child;
        }
    }
    for (wxWindow* child : parent->GetChildren()) {
        if (wxWindow* found = FindChild(child, id)) {
            return found;
        }
    }
    return nullptr;
}

bool IsReadyForInput(wxWindow* window) {
    return window != nullptr && window->IsShownOnScreen();
}

void SyncWithDisplay() {
    if (_XDisplay* display = wxGetX11Display()) {
        XSync(display, False);
    }
}

// The click lands at the centre: a window at (100, 50) sized 80x20 is clicked at (140, 60).
void ClickOn(wxWindow* window) {
    ASSERT_NE(window, nullptr);
    wxUIActionSimulator input;
    input.MouseMove(window->GetScreenRect().GetPosition() + window->GetSize() / 2);
    input.MouseClick();
    SyncWithDisplay();
}

void TypeInto(wxWindow* window, const std::string& text) {
    ClickOn(window);
    wxUIActionSimulator input;
    input.Text(text.c_str());
}

void PressKey(int keyCode, int modifiers) {
    wxUIActionSimulator input;
    input.Char(keyCode, modifiers);
    SyncWithDisplay();
}

// Between checks it dispatches pending events, runs idle handling and sleeps 5 ms.
bool PumpUntil(const std::function<bool()>& condition) {
    const long long start = wxGetLocalTimeMillis().GetValue();
    while (!condition()) {
        if (wxGetLocalTimeMillis().GetValue() - start > kWaitLimitMs) {
            return false;
        }
        PumpMessages();
        wxTheApp->ProcessIdle();  // windows closed with Destroy() go away at idle time
        wxMilliSleep(5);
    }
    return true;
}
