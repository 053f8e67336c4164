// Named steps at which a test build can stop the process for real (SIGKILL), or hold it while a
// test changes what the process works on, so that tests can act exactly between two effects.
// Builds without SEALBATCH_TEST_HOOKS compile them away.
#pragma once

#ifdef SEALBATCH_TEST_HOOKS
// Kills the process when SEALBATCH_TEST_KILL_AT is "<step>:<n>" and this is the n-th time
// (counted from 1) that `step` is reached. Holds the calling thread when SEALBATCH_TEST_PAUSE_AT
// is "<step>:<n>" and this is the n-th time: it puts the file named by SEALBATCH_TEST_PAUSE_FILE
// in place, holding `subject` (what the step works on, such as an input's path), and goes on once
// the test has removed it.
void ReachTestStep(const char* step, const char* subject = "");
#else
inline void ReachTestStep(const char*, const char* = "") {}
#endif
