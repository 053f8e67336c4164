#include "platform/TestHooks.h"

#ifdef SEALBATCH_TEST_HOOKS

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

void ReachTestStep(const char* step) {
    static const char* const kSetting = std::getenv("SEALBATCH_TEST_KILL_AT");
    static std::atomic<long> reached = 0;
    if (kSetting == nullptr) {
        return;
    }
    const char* colon = std::strrchr(kSetting, ':');
    if (colon == nullptr || std::string(kSetting, colon) != step) {
        return;
    }
    if (++reached == std::atol(colon + 1)) {
        ::kill(::getpid(), SIGKILL);
    }
}

#endif
