// sealbatch verify PASSWORDFILE: checks that every copy named in a password file still opens
// with the passwords on record.
#include "CliContext.h"
#include "CliOptions.h"
#include "batch/BatchReport.h"
#include "batch/Verify.h"
#include "platform/Translation.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

namespace {

// Filled in by the parser. hardware_concurrency may return 0, so the default number of jobs is
// raised to at least 1.
struct VerifyOptions {
    std::string passwordFile;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool json = false;
};

int RunVerify(CliContext& context, const VerifyOptions& options) {
    VerifyReport report;
    std::string error;
    // A false result means the password file itself could not be read. The run ends with exit 2
    // and the error text, before any record is printed.
    if (!VerifyPasswordFile(options.passwordFile, report, error, options.jobs)) {
        context.Error(error);
        return kExitUsage;
    }
    // JSON mode prints one line per checked record and nothing else: no finding lines, notes or
    // summary.
    if (options.json) {
        for (const auto& checked : report.checked) {
            context.out << CheckedRecordJson(checked) << '\n';
        }
        context.out.flush();
        // The stream is checked after the flush so that a failed write, such as to a closed pipe,
        // ends with 1 even when every copy held.
        if (!context.out) {
            return kExitFailure;
        }
        return report.problems == 0 ? kExitSuccess : kExitFailure;
    }
    // Text mode prints the finding lines first, then the notes that apply, then the count line.
    for (const auto& finding : report.findings) {
        context.out << FindingLine(finding) << '\n';
    }
    // Shown only when some records had relative paths, together with the folder they were resolved
    // against.
    if (report.relative > 0) {
        // TRANSLATORS: {0} is a number of records, {1} a folder.
        context.out << FillIn(Tr("Records with a relative path: {0}; resolved against the password "
                                 "file's folder {1}."),
                              {std::to_string(report.relative), report.passwordFolder})
                    << '\n';
    }
    // Shown only when a journal of an interrupted run was found. Its records were checked along
    // with the password file's.
    if (!report.pendingJournal.empty()) {
        // TRANSLATORS: {0} is the journal's path, {1} the number of records in it.
        context.out << FillIn(Tr("Records from {0}, the journal of an interrupted run: {1}. The "
                                 "next run on this password file puts them into it."),
                              {report.pendingJournal, std::to_string(report.fromJournal)})
                    << '\n';
    }
    context.out << VerifyCountLine(report) << '\n';
    context.out.flush();
    if (!context.out) {
        return kExitFailure;
    }
    // Any problem gives 1, and none gives 0.
    return report.problems == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, CliContext& context) {
    // Shared between the parser, which writes the fields, and the run closure, which reads them
    // after this function has returned.
    auto options = std::make_shared<VerifyOptions>();
    CLI::App* command = app.add_subcommand(
        "verify",
        Tr("Check a finished batch: every copy named in the password file (CSV, or XML when the "
           "name ends in .xml) must open with its open password and not without it, and its "
           "permissions password must be its owner password. The records in the journal of a run "
           "that died are checked too. A record with a relative path (written by an earlier "
           "version) "
           "is resolved against the password file's folder; a record followed by a later record "
           "for "
           "the same copy (an overwrite) is superseded, which is no problem. Prints one line per "
           "problem or superseded record and a summary; exit status 0 when every copy holds, 1 "
           "when "
           "some do not, 2 when the password file cannot be read."));
    command->add_option("PASSWORDFILE", options->passwordFile, Tr("The password file of the batch"))
        ->required()
        ->type_name("");
    command
        ->add_option("-j,--jobs", options->jobs,
                     Tr("Copies checked at once (default: the number of cores); the output is the "
                        "same for any number"))
        ->check(WholeNumber(1, 256))
        ->type_name("N");
    command->add_flag("--json", options->json,
                      Tr("Print one JSON line per record instead: its place in the file, the copy, "
                         "'sound', 'problem' or 'superseded', and the reason"));
    command->footer(
        Tr("Examples:\n"
           "  sealbatch verify ~/Secured/Passwords.csv\n"
           "  sealbatch verify --json records.xml > checked.jsonl\n"
           "\n"
           "Exit status: 0 every copy holds, 1 some copies do not (each is named), 2 the password "
           "file can't be read."));
    // Only stores the closure; RunVerify runs when the caller invokes context.run.
    command->callback([&context, options] {
        context.run = [&context, options] { return RunVerify(context, *options); };
    });
}
