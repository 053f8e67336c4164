// The time a password record carries, and the clock it is read from.
#pragma once

#include <ctime>
#include <string>

// The local time now as MM/DD/YY HH:MM:SS (24-hour clock, two digits each); empty when the
// conversion to local time fails.
std::string RecordTimeText();

// The same text for a given calendar time.
std::string FormatRecordTime(std::time_t when);

// The clock RecordTimeText reads. SetRecordClock installs `clock` (nullptr: the system clock) and
// returns the one it replaces, so tests can fix the time of records.
using RecordClock = std::time_t (*)();
RecordClock SetRecordClock(RecordClock clock);
