// What every command of the command line shares: the streams it writes to, the host bound
// in-process and the one settings record.
#pragma once

#include "batch/RunChecks.h"
#include "settings/BatchSettings.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <ostream>
#include <string>

// Exit statuses of every command.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the work ran but not everything succeeded
constexpr int kExitUsage = 2;    // nothing ran: bad input or settings

struct CliContext {
    CliContext(std::ostream& outStream, std::ostream& errStream) : out(outStream), err(errStream) {}

    std::ostream& out;
    std::ostream& err;
    // Draw the progress line on the terminal (stderr is a terminal and TERM is not "dumb").
    bool terminalProgress = false;
    BatchSettings settings;
    // Set by the chosen command; run after parsing.
    std::function<int()> run;

    // Binds HostServices to our host's tables, as a plug-in would be bound. False with a message
    // when the host does not offer the tables the system needs.
    bool BindHost();
    // Fills `settings` as a run starts: the saved settings (defaults when there are none), with
    // a warning when a settings file exists but can't be read.
    void LoadSettings();
    // Writes "sealbatch: <text>" and a line feed to `err`.
    void Error(const std::string& text);
    // Reports a failed check: its message, then how to change it (`option` on the command line,
    // when there is one, and the saved setting).
    void ReportProblem(const RunProblem& problem, bool withOptions);
};

void AddSettingsCommand(CLI::App& app, CliContext& context);
void AddGenerateCommand(CLI::App& app, CliContext& context);
void AddSecureCommand(CLI::App& app, CliContext& context);
void AddVerifyCommand(CLI::App& app, CliContext& context);

// The command line option of secure that changes `setting` ("-o/--output"), or empty.
std::string OptionForSetting(const std::string& setting);
