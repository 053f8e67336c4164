// sealbatch verify PASSWORDFILE: checks that every copy named in a password file still opens
// with the passwords on record.
#include "CliContext.h"
#include "batch/BatchReport.h"
#include "batch/Verify.h"

#include <memory>
#include <string>

namespace {

int RunVerify(CliContext& context, const std::string& passwordFile, bool json) {
    VerifyReport report;
    std::string error;
    if (!VerifyPasswordFile(passwordFile, report, error)) {
        context.Error(error);
        return kExitUsage;
    }
    if (json) {
        for (const auto& checked : report.checked) {
            context.out << CheckedRecordJson(checked) << '\n';
        }
        context.out.flush();
        if (!context.out) {
            return kExitFailure;
        }
        return report.problems.empty() ? kExitSuccess : kExitFailure;
    }
    for (const auto& problem : report.problems) {
        context.out << problem.path << ": " << problem.reason << " (" << problem.where << ")\n";
    }
    if (!report.pendingJournal.empty()) {
        context.out << "Records from " << report.pendingJournal
                    << ", the journal of an interrupted run: " << report.fromJournal
                    << ". The next run on this password file puts them into it.\n";
    }
    context.out << "Records checked: " << report.records << ". Copies that hold: " << report.sound
                << ". Problems: " << report.problems.size() << ".\n";
    context.out.flush();
    if (!context.out) {
        return kExitFailure;
    }
    return report.problems.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, CliContext& context) {
    auto passwordFile = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    CLI::App* command = app.add_subcommand(
        "verify",
        "Check a finished batch: every copy named in the password file (CSV, or XML when the "
        "name ends in .xml) must open with its open password and not without it, and its "
        "permissions password must be its owner password. The records in the journal of a run "
        "that died are checked too. Prints one line per problem and a summary; exit status 0 when "
        "every copy holds, 1 when some do not, 2 when the password "
        "file cannot be read.");
    command->add_option("PASSWORDFILE", *passwordFile, "The password file of the batch")
        ->required();
    command->add_flag("--json", *json,
                      "Print one JSON line per record instead: its place in the file, the copy, "
                      "'sound' or 'problem', and the reason");
    command->callback([&context, passwordFile, json] {
        context.run = [&context, passwordFile, json] {
            return RunVerify(context, *passwordFile, *json);
        };
    });
}
