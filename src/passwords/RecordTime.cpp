/*
 * Formats calendar times as MM/DD/YY HH:MM:SS local time, reading now from a swappable clock
 * pointer that tests can fix.
 */
#include "passwords/RecordTime.h"

#include <cstdio>

namespace {

RecordClock g_recordClock = nullptr;

}  // namespace

std::string FormatRecordTime(std::time_t when) {
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) {
        return {};
    }
    char buffer[128];
    const int length = std::snprintf(
        buffer, sizeof buffer, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
        (local.tm_year % 100 + 100) % 100, local.tm_hour, local.tm_min, local.tm_sec);
    // A negative result from snprintf means an encoding error and yields an empty string.
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::string RecordTimeText() {
    const std::time_t now = g_recordClock != nullptr ? g_recordClock() : std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) {
        return {};
    }
    return FormatRecordTime(now);
}

RecordClock SetRecordClock(RecordClock clock) {
    const RecordClock previous = g_recordClock;
    g_recordClock = clock;
    return previous;
}
