// What every subcommand of the command line shares: the host bound in-process and the one
// settings record.
#pragma once

#include "settings/BatchSettings.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

// Exit codes of every subcommand.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the work ran but not everything succeeded
constexpr int kExitUsage = 2;    // nothing ran: bad input or settings

struct CliContext {
    BatchSettings settings;
    // Set by the chosen subcommand; main runs it after parsing.
    std::function<int()> run;

    // Binds HostServices to our host's tables, as a plug-in would be bound. Returns false with a
    // message on stderr when the host does not offer the tables the system needs.
    bool BindHost();
    // Fills `settings` as a run starts: the saved settings (defaults when there are none).
    void LoadSettings();
};

void AddSettingsCommand(CLI::App& app, CliContext& context);
void AddGenerateCommand(CLI::App& app, CliContext& context);
void AddSecureCommand(CLI::App& app, CliContext& context);
void AddVerifyCommand(CLI::App& app, CliContext& context);
