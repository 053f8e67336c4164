// What became of each input of a run, for scripts: the report file of `secure --report` (CSV
// with a header row, or JSON Lines) and the JSON Lines that `--json` prints for a run, its plan
// and a check of its password file. Never holds a password.
#pragma once

#include "batch/BatchPlan.h"
#include "batch/BatchProcessor.h"
#include "batch/Verify.h"
#include "settings/BatchSettings.h"

#include <string>
#include <vector>

// A report named "*.jsonl" (any case) holds JSON Lines, any other one CSV.
bool ReportIsJsonLines(const std::string& reportPath);

// One JSON object on one line, without its line end: {"input", "copy", "status", "reason",
// "record"}.
std::string OutcomeJson(const InputOutcome& outcome);

// The same keys for a planned document; "status" is "would be secured", "would fail" or
// "already secured" (a resumed run skips it), and "replaces" names the file already there that the
// copy would replace (with overwriting), else is empty.
std::string PlannedJson(const PlannedDocument& entry);

// {"record", "copy", "status" ("sound", "problem" or "superseded"), "reason"} of one checked
// record.
std::string CheckedRecordJson(const VerifyFinding& checked);

// The whole report: a header row "input,copy,status,reason,record" and one row per outcome
// (CR LF line ends, fields quoted where needed), or one OutcomeJson line per outcome.
std::string ReportText(const std::vector<InputOutcome>& outcomes, bool jsonLines);

// Why `reportPath` cannot take the report of a run over `inputs`, or empty: it is one of the
// inputs, the password file or a file that goes with it, a folder, a symbolic link or no regular
// file, or its folder takes no new files. Checked before the run writes anything.
std::string ReportPathProblem(const std::string& reportPath, const BatchSettings& settings,
                              const PathList& inputs);

// Writes the report in one piece (ReplaceFileWith: mode 0600, never through a symbolic link).
// False with `error` naming the path and the reason.
bool WriteReport(const std::string& reportPath, const std::vector<InputOutcome>& outcomes,
                 std::string& error);
