// The sealbatch command as a function: parses `arguments` (without the program name), runs the
// chosen command and returns its exit status. Writes only to `out` and `err`, so it can run
// inside a test process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// `terminalProgress`: draw the progress line of secure on the terminal's stderr.
int RunSealbatch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 bool terminalProgress = false);
