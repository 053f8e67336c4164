#include "batch/ProgressPace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string WholeSecondsText(long seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    return text;
}

}  // namespace

std::string DurationText(double seconds) {
    return WholeSecondsText(std::lround(std::max(0.0, seconds)));
}

std::string PaceText(int done, int total, double seconds) {
    if (done < 1 || seconds <= 0) {
        return {};
    }
    const double rate = done / seconds;
    const long left = std::lround(std::max(0, total - done) / rate);
    char text[64];
    const int length = rate >= 10 ? std::snprintf(text, sizeof text, "%.0f/s, ", rate)
                                  : std::snprintf(text, sizeof text, "%.1f/s, ", rate);
    return std::string(text, static_cast<std::size_t>(std::max(length, 0))) +
           WholeSecondsText(left) + " left";
}

std::string ElapsedAndPaceText(int done, int total, double seconds) {
    const std::string pace = PaceText(done, total, seconds);
    return "Elapsed " + DurationText(seconds) + (pace.empty() ? "" : ", " + pace);
}
