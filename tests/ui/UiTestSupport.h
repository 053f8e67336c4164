// Window-test helpers: a script of steps run inside the dialogs' own event loops, a face that
// records messages and answers choosers, and real input through the X test extension.
#pragma once

#include "TestSupport.h"
#include "ui/UiFace.h"

#include <wx/window.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxTimer;

// Records what the dialogs would show, open or copy, and answers the save chooser from a queue.
class ScriptedFace : public ui::UiFace {
  public:
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool ChooseSaveFile(const ui::SaveFileRequest& request, std::string& chosen) override;
    void Bell() override { ++bells; }
    bool OpenWithDefaultApplication(const std::string& path) override {
        opened.push_back(path);
        return openSucceeds;
    }
    bool CopyToClipboard(const std::string& text) override {
        clipboard.push_back(text);
        return true;
    }

    std::vector<std::string> messages;
    int bells = 0;
    std::vector<ui::SaveFileRequest> saveRequests;
    // Answers of the save chooser, first first; an empty optional (or none left) cancels.
    std::deque<std::optional<std::string>> saveAnswers;
    // What would have been opened with the desktop's default application, and its answer.
    std::vector<std::string> opened;
    bool openSucceeds = true;
    // What would have been put on the clipboard, first first.
    std::vector<std::string> clipboard;
};

// Installs a ScriptedFace for its lifetime.
class ScopedScriptedFace {
  public:
    ScopedScriptedFace();
    ~ScopedScriptedFace();
    ScopedScriptedFace(const ScopedScriptedFace&) = delete;
    ScopedScriptedFace& operator=(const ScopedScriptedFace&) = delete;
    ScriptedFace* operator->() { return face_; }
    ScriptedFace& operator*() { return *face_; }

  private:
    ScriptedFace* face_;
};

// The windows made while it lives speak `language` ("en", "de") with the build's catalogs, as for
// a user whose environment names it (LANGUAGE; in the "C" locale, where gettext ignores LANGUAGE,
// also a UTF-8 locale). Afterwards they follow the environment again.
class ScopedLanguage {
  public:
    explicit ScopedLanguage(const char* language);
    ~ScopedLanguage();
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

  private:
    std::unique_ptr<ScopedEnv> catalogs_;
    std::unique_ptr<ScopedEnv> locale_;
    std::unique_ptr<ScopedEnv> language_;
};

// Steps run one after the other from a timer while a dialog's modal loop (or any loop) runs.
// A wait that times out fails the test and closes every modal dialog, so a test never hangs.
class UiScript {
  public:
    UiScript();
    ~UiScript();
    UiScript(const UiScript&) = delete;
    UiScript& operator=(const UiScript&) = delete;

    // Runs `action` once.
    UiScript& Do(std::function<void()> action);
    // Waits until `condition` holds (up to 10 s).
    UiScript& WaitFor(std::string what, std::function<bool()> condition);
    // Starts running the steps (call before entering the modal loop).
    void Start();
    bool Finished() const { return steps_.empty(); }
    bool Failed() const { return failed_; }

  private:
    struct Step {
        std::function<bool()> run;  // true when done
        std::string what;
    };
    void Tick();

    std::deque<Step> steps_;
    std::unique_ptr<wxTimer> timer_;
    long long waitingSinceMs_ = -1;
    bool running_ = false;
    bool failed_ = false;
};

// Saves a picture of the whole display into the temporary folder; returns its path.
std::string SaveScreenshot(const std::string& name);

// Ends every open modal dialog with Cancel.
void CancelModalDialogs();

// The shown top-level window titled `title`, in English or in the language of the moment, or
// nullptr.
wxWindow* FindShownTopLevel(const std::string& title);

// The child of `parent` (at any depth) with id `id`, or nullptr.
wxWindow* FindChild(wxWindow* parent, int id);

template <class T>
T* FindChildAs(wxWindow* parent, int id) {
    return dynamic_cast<T*>(FindChild(parent, id));
}

// Real input through the X test extension. Each returns once the display server has had the
// input (its events may still wait in our queue), so that a program busy with other work finds
// them at its next dispatch.
void ClickOn(wxWindow* window);
void TypeInto(wxWindow* window, const std::string& text);  // clicks it first
void PressKey(int keyCode, int modifiers = 0);

void SyncWithDisplay();

// True when the window is shown and mapped, so that real input reaches it.
bool IsReadyForInput(wxWindow* window);

// Runs the event loop until `condition` holds or 10 s passed; returns whether it held.
bool PumpUntil(const std::function<bool()>& condition);
