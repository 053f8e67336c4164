#include "platform/TestHooks.h"

#ifdef SEALBATCH_TEST_HOOKS

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace {

// A "<step>:<n>" setting of the environment, counting the times its step is reached by this
// process and its workers together: the count lives in memory they share.
class StepTrigger {
  public:
    explicit StepTrigger(const char* variable) : setting_(std::getenv(variable)) {
        if (setting_ == nullptr) {
            return;
        }
        void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        reached_ = shared == MAP_FAILED ? &ownCount_ : new (shared) std::atomic<long>(0);
    }

    // True exactly the n-th time `step` is reached.
    bool Fires(const char* step) {
        if (setting_ == nullptr) {
            return false;
        }
        const char* colon = std::strrchr(setting_, ':');
        if (colon == nullptr || std::string(setting_, colon) != step) {
            return false;
        }
        return ++*reached_ == std::atol(colon + 1);
    }

  private:
    static_assert(std::atomic<long>::is_always_lock_free);
    const char* const setting_;
    std::atomic<long> ownCount_ = 0;
    std::atomic<long>* reached_ = &ownCount_;
};

// Made before any worker is started, so that the workers share the counts.
StepTrigger g_kill("SEALBATCH_TEST_KILL_AT");
StepTrigger g_pause("SEALBATCH_TEST_PAUSE_AT");
pid_t g_runProcess = 0;  // in a worker: the process of the run it works for

// True when SEALBATCH_TEST_KILL_ON is "<step>:<subject>" for this step and subject.
bool KillsOn(const char* step, const char* subject) {
    static const char* const setting = std::getenv("SEALBATCH_TEST_KILL_ON");
    if (setting == nullptr) {
        return false;
    }
    const char* colon = std::strchr(setting, ':');
    return colon != nullptr && std::string(setting, colon) == step &&
           std::strcmp(colon + 1, subject) == 0;
}

// The pause file appears whole: written under another name first.
void PauseUntilReleased(const char* subject) {
    const char* file = std::getenv("SEALBATCH_TEST_PAUSE_FILE");
    if (file == nullptr) {
        return;
    }
    const std::string written = std::string(file) + ".writing";
    const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const bool complete =
        ::write(fd, subject, std::strlen(subject)) == static_cast<ssize_t>(std::strlen(subject));
    ::close(fd);
    if (!complete || ::rename(written.c_str(), file) != 0) {
        return;
    }
    while (::access(file, F_OK) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

void ReachTestStep(const char* step, const char* subject) {
    if (g_kill.Fires(step)) {
        if (g_runProcess > 0) {
            ::kill(g_runProcess, SIGKILL);
        }
        ::kill(::getpid(), SIGKILL);
    }
    if (KillsOn(step, subject)) {
        ::kill(::getpid(), SIGKILL);
    }
    if (g_pause.Fires(step)) {
        PauseUntilReleased(subject);
    }
}

void SetTestRunProcess(pid_t run) {
    g_runProcess = run;
}

#endif
