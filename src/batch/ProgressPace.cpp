#include "batch/ProgressPace.h"

#include "platform/Translation.h"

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
    // Numbers stay as the "C" locale writes them.
    std::snprintf(text, sizeof text, rate >= 10 ? "%.0f" : "%.1f", rate);
    // TRANSLATORS: {0} is documents per second, {1} the time left (m:ss or h:mm:ss).
    return FillIn(Tr("{0}/s, {1} left"), {text, WholeSecondsText(left)});
}

std::string ElapsedAndPaceText(int done, int total, double seconds) {
    const std::string pace = PaceText(done, total, seconds);
    // TRANSLATORS: {0} is the time since the start (m:ss or h:mm:ss), {1} the pace as above.
    return pace.empty() ? FillIn(Tr("Elapsed {0}"), {DurationText(seconds)})
                        : FillIn(Tr("Elapsed {0}, {1}"), {DurationText(seconds), pace});
}
