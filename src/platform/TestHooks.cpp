/*
 * In test builds, decides at each named step whether to kill the process or hold it, using two
 * "<step>:<n>" environment settings read once, on first use. Each StepTrigger counts its own
 * arrivals, so kill and pause count independently. The kill check runs first, so a step named in
 * both is killed before it can pause. A pause writes the subject to a file, then polls every
 * millisecond until the test deletes that file.
 */
#include "platform/TestHooks.h"

#ifdef SEALBATCH_TEST_HOOKS

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A "<step>:<n>" setting of the environment, counting the times its step is reached.
class StepTrigger {
  public:
    explicit StepTrigger(const char* variable) : setting_(std::getenv(variable)) {}

    // True exactly the n-th time `step` is reached.
    bool Fires(const char* step) {
        if (setting_ == nullptr) {
            return false;
        }
        // The setting is split at its last colon, so a step name may itself contain colons.
        const char* colon = std::strrchr(setting_, ':');
        if (colon == nullptr || std::string(setting_, colon) != step) {
            return false;
        }
        // Only matching steps are counted. With "save:2", the second save fires and no later one
        // does, because the counter has passed 2. A count that atol cannot read gives 0 and never
        // fires.
        return ++reached_ == std::atol(colon + 1);
    }

  private:
    const char* const setting_;
    std::atomic<long> reached_ = 0;
};

// The pause file appears whole: written under another name first.
void PauseUntilReleased(const char* subject) {
    const char* file = std::getenv("SEALBATCH_TEST_PAUSE_FILE");
    if (file == nullptr) {
        return;
    }
    const std::string written = std::string(file) + ".writing";
    // If the file cannot be written or renamed, the pause is skipped rather than holding the
    // thread with no file for the test to remove.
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
    static StepTrigger kill("SEALBATCH_TEST_KILL_AT");
    static StepTrigger pause("SEALBATCH_TEST_PAUSE_AT");
    if (kill.Fires(step)) {
        ::kill(::getpid(), SIGKILL);
    }
    if (pause.Fires(step)) {
        PauseUntilReleased(subject);
    }
}

#endif
