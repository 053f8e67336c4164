// Named steps at which a test build can stop the process for real (SIGKILL), so that tests can
// kill a run exactly between two effects. Builds without SEALBATCH_TEST_HOOKS compile them away.
#pragma once

#ifdef SEALBATCH_TEST_HOOKS
// Kills the process when SEALBATCH_TEST_KILL_AT is "<step>:<n>" and this is the n-th time
// (counted from 1) that `step` is reached.
void ReachTestStep(const char* step);
#else
inline void ReachTestStep(const char*) {}
#endif
