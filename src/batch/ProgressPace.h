// How fast a batch goes, as both progress displays show it: the time so far, the documents a
// second and the time left.
#pragma once

#include <string>

// "12/s, 0:42 left" for `done` of `total` documents finished in `seconds`; empty before the
// first document is finished.
std::string PaceText(int done, int total, double seconds);

// A duration as "0:42", "12:05" or "1:02:03" (whole seconds, rounded).
std::string DurationText(double seconds);

// The pace line of the progress window: "Elapsed 0:12" alone until the first document is
// finished, then "Elapsed 0:12, 2.5/s, 0:42 left".
std::string ElapsedAndPaceText(int done, int total, double seconds);
