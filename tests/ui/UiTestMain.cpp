// The window tests' application: starts wxWidgets on the display, then runs the tests inside it.
// Without a display the run fails: window tests never pass by skipping.
#include "ui/WindowLanguage.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

class WindowTestApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

// A failed wx check becomes a test failure instead of a modal message that would block the run.
void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& cond,
                  const wxString& message) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wxWidgets check failed in " << function.utf8_string() << ": " << cond.utf8_string()
        << " " << message.utf8_string();
}

// Ends the run when one test takes far too long (a dialog waiting for input that never comes),
// so that the failure is reported instead of the run hanging until it is killed.
class Watchdog : public testing::EmptyTestEventListener {
  public:
    Watchdog() {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!stop_) {
                if (started_ && std::chrono::steady_clock::now() - since_ > kLimit) {
                    std::fprintf(stderr, "window tests: %s took over %lld s; stopping the run\n",
                                 current_.c_str(), static_cast<long long>(kLimit.count()));
                    std::fflush(stderr);
                    std::_Exit(3);
                }
                changed_.wait_for(lock, std::chrono::seconds(1));
            }
        });
    }
    ~Watchdog() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void OnTestStart(const testing::TestInfo& test) override {
        std::lock_guard lock(mutex_);
        started_ = true;
        since_ = std::chrono::steady_clock::now();
        current_ = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard lock(mutex_);
        started_ = false;
    }

  private:
    static constexpr std::chrono::seconds kLimit{90};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool started_ = false;
    std::chrono::steady_clock::time_point since_;
    std::string current_;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // The file chooser's settings would otherwise go to (and complain about) the desktop's store.
    ::setenv("GSETTINGS_BACKEND", "memory", 0);
    // English with the C locale's numbers, whatever the desktop running the tests is set to; a
    // test program that runs under another locale is built with SEALBATCH_TEST_LOCALE naming it
    // (a definition rather than the environment, which the sanitizers' options need).
#ifdef SEALBATCH_TEST_LOCALE
    const char* locale = SEALBATCH_TEST_LOCALE;
#else
    const char* locale = nullptr;
#endif
    ::setenv("LC_ALL", locale != nullptr && *locale != '\0' ? locale : "C.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') {
        std::fprintf(stderr,
                     "window tests need a display: DISPLAY is not set "
                     "(run them through `make test`, which starts a virtual one)\n");
        return 1;
    }
    wxApp::SetInstance(new WindowTestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "window tests: cannot open display %s\n", display);
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    // In the environment's language, as the window.
    ui::UseWindowLanguage();
    // Owned by gtest's listener list, which outlives RUN_ALL_TESTS.
    testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
