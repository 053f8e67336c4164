// Named steps at which a test build can stop the process for real (SIGKILL), or hold it while a
// test changes what the process works on, so that tests can act exactly between two effects.
// Builds without SEALBATCH_TEST_HOOKS compile them away.
#pragma once

#include <sys/types.h>

#ifdef SEALBATCH_TEST_HOOKS
// Kills the run when SEALBATCH_TEST_KILL_AT is "<step>:<n>" and this is the n-th time (counted
// from 1, by the run and its workers together) that `step` is reached: a worker kills the run's
// process and itself. Kills only the process that reaches `step` when SEALBATCH_TEST_KILL_ON is
// "<step>:<subject>" and `subject` is the one named. Holds the calling thread when
// SEALBATCH_TEST_PAUSE_AT is "<step>:<n>" and this is the n-th time: it puts the file named by
// SEALBATCH_TEST_PAUSE_FILE in place, holding `subject` (what the step works on, such as an input's
// path), and goes on once the test has removed it.
void ReachTestStep(const char* step, const char* subject = "");
// Called in a worker process: `run` is the process of the run it works for.
void SetTestRunProcess(pid_t run);
#else
inline void ReachTestStep(const char*, const char* = "") {}
inline void SetTestRunProcess(pid_t) {}
#endif
