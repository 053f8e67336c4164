// sealbatch secure INPUT... [options]: the whole run of the desktop command, from the command
// line: parse, apply the options to the settings, check, run, report. Options change the saved
// settings for this run only.
#include "CliContext.h"
#include "CliOptions.h"
#include "TerminalMonitor.h"
#include "batch/BatchPlan.h"
#include "batch/BatchProcessor.h"
#include "batch/BatchReport.h"
#include "batch/InputCollection.h"
#include "batch/InputList.h"
#include "batch/RunResult.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordFileExposure.h"
#include "passwords/PasswordSource.h"
#include "passwords/PasswordStrength.h"
#include "platform/Files.h"
#include "platform/Translation.h"
#include "settings/RunOptions.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Options of one secure run as the parser fills them. RunSecure reads them and also changes two of
// them: it fills `inputs` from --files-from and sets `passwordsFrom` from the settings when none
// was given.
struct SecureOptions {
    std::vector<std::string> inputs;
    RunOptions run;
    GeneratorOptions generator;
    bool quiet = false;
    // Empty when neither --aes256 nor --aes128 was given, and then the saved setting stands.
    std::optional<bool> aes256;
    // Set by --passwords-from, or by RunSecure from Policy.Security.DataSourceFile when the
    // settings already take passwords from a data source.
    std::optional<std::string> passwordsFrom;
    // std::thread::hardware_concurrency may return 0 when the count is unknown, so std::max keeps
    // the default at one job or more.
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool dryRun = false;
    // Empty means the inputs come only from the INPUT arguments.
    std::string filesFrom;
    bool nulSeparated = false;
    bool keepTree = false;
    // Empty means no report is written.
    std::string report;
    bool json = false;
    bool resume = false;
    bool verbose = false;
};

// Takes the passwords of the run from the data source `file`, for every input. False with the
// reason reported when the file cannot be used; documents it gives no usable passwords fail in
// the batch with their reason.
bool SupplyPasswords(CliContext& context, const std::string& file, const PathList& inputs) {
    std::vector<std::string> notes;
    std::string error;
    // A file that cannot be used at all stops the run here. Problems with single rows do not stop
    // it; they reach the documents in the batch instead.
    if (!SupplyPasswordsFrom(context.settings, file, inputs, notes, error)) {
        context.Error(error);
        return false;
    }
    // Notes are informational and do not fail the run. They go to the error stream so that
    // standard output keeps only the run's own lines.
    for (const auto& note : notes) {
        // TRANSLATORS: {0} is a note about the passwords taken from a file.
        context.Error(FillIn(Tr("note: {0}"), {note}));
    }
    return true;
}

// `word` as a shell reads it back: as it is when it holds only characters a shell leaves alone,
// else between single quotes.
std::string ShellWord(const std::string& word) {
    // An empty word is never plain, so it comes back as '' and still counts as one argument when
    // pasted into a shell.
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789/._-+,:@%=") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Single quotes cannot be escaped inside single quotes. Each one closes the quoting, adds
        // an escaped quote and reopens it. For example, it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// "AES-128" or "AES-256".
const char* Encryption(const BatchSettings& settings) {
    // Used both in the plan's summary and in the header of a real run, so the two always name the
    // encryption the same way.
    return settings.Policy.Security.UseAes256 ? "AES-256" : "AES-128";
}

// Prints the plan of the run; 0 when every document would be secured, 1 otherwise.
int PrintPlan(CliContext& context, const BatchSettings& settings, const PathList& inputs,
              const SecureOptions& options) {
    const bool json = options.json;
    const bool resume = options.resume;
    // Counts the entries that have a problem. It decides the exit status and, in text mode, how
    // many documents are left out of the summary's count.
    int stopped = 0;
    std::size_t skipped = 0;
    for (const auto& entry : PlanBatch(settings, inputs, resume)) {
        // Counted before the JSON branch, so skipped entries are known in both modes. Only the
        // text summary prints the count.
        skipped += entry.alreadySecured ? 1 : 0;
        if (json) {
            context.out << PlannedJson(entry) << '\n';
            // In JSON mode every entry with a problem counts, even one also marked already
            // secured. Text mode reports an already-secured entry first and does not count it as
            // stopped.
            stopped += entry.problem.empty() ? 0 : 1;
            continue;
        }
        // Already-secured entries only appear when PlanBatch was asked to look for them with
        // `resume`.
        if (entry.alreadySecured) {
            // TRANSLATORS: {0} is an input document, {1} its secured copy.
            context.out << FillIn(Tr("{0}: already secured as {1} by an interrupted run; would be "
                                     "skipped"),
                                  {entry.input, entry.output})
                        << '\n';
            continue;
        }
        if (!entry.problem.empty()) {
            // TRANSLATORS: {0} is an input document, {1} why it would not be secured.
            context.out << FillIn(Tr("{0}: would fail: {1}"),
                                  {entry.input, options.verbose || entry.reason.empty()
                                                    ? entry.problem
                                                    : entry.reason})
                        << '\n';
            ++stopped;
            continue;
        }
        // A document that would be secured shows the path of its copy, plus a note when that path
        // already holds a file it would replace.
        context.out << entry.input << " -> " << entry.output;
        if (!entry.replaces.empty()) {
            context.out << Tr(" (replaces the file there)");
        }
        context.out << '\n';
    }
    // JSON output has no summary line, so a reader gets exactly one JSON object per line.
    if (json) {
        context.out.flush();
        return stopped == 0 ? kExitSuccess : kExitFailure;
    }
    // This assumes each input gave one plan entry. For example, 10 inputs with 2 skipped and 1
    // that would fail give 10 - 2 - 1 = 7 documents that would be secured.
    const std::size_t secured = inputs.size() - skipped - static_cast<std::size_t>(stopped);
    const std::string count = std::to_string(secured);
    const std::string total = std::to_string(inputs.size());
    // TRANSLATORS: {0} of {1} documents; {2} is the encryption, "AES-128" or "AES-256"; {3} the
    // documents skipped.
    context.out << (resume ? FillIn(Tr("Plan: {0} of {1} documents would be secured with {2}, {3} "
                                       "skipped as secured by an interrupted run; nothing was "
                                       "written."),
                                    {count, total, Encryption(settings), std::to_string(skipped)})
                           : FillIn(Tr("Plan: {0} of {1} documents would be secured with {2}; "
                                       "nothing was written."),
                                    {count, total, Encryption(settings)}))
                << '\n';
    context.out.flush();
    // Exit 0 only when no entry would fail. Skipped entries do not make the plan fail.
    return stopped == 0 ? kExitSuccess : kExitFailure;
}

// One line for a failure: "<input>: <reason>", naming the input once; with `verbose` the
// system's whole message and the reason.
std::string FailureLine(const BatchError& error, bool verbose) {
    // Without --verbose, a document's failure shows its input and the short reason from
    // ShortReason, and leaves out the system's message.
    if (!verbose && !error.input.empty()) {
        return error.input + ": " + ShortReason(error.input, error.message, error.reason);
    }
    // A failure of the run as a whole has no input. It always gets the full message, even without
    // --verbose, because no short form is made for it.
    std::string line = error.input.empty() ? "" : error.input + ": ";
    line += error.message;
    if (!error.reason.empty()) {
        // TRANSLATORS: {0} is the reason of a failure, after the system's message.
        line += " " + FillIn(Tr("Reason: {0}"), {error.reason});
    }
    return line;
}

// The failures of the run as a whole; those of single documents were reported as they came.
void ReportRunFailures(CliContext& context, const ErrorList& errors) {
    for (const auto& error : errors) {
        // Per-document failures were already printed through the monitor's OnDocumentFailed
        // callback. Printing them again here would show them twice.
        if (error.input.empty()) {
            context.Error(FailureLine(error, false));
        }
    }
}

// The input list of a run: the PDF files of one folder, leaving out the run's own output, or
// the files as named. False (with the message given) when a folder holds none.
bool CollectInputs(CliContext& context, const std::vector<std::string>& named, bool folder,
                   PathList& inputs) {
    BatchSettings& settings = context.settings;
    if (!folder) {
        // Named files are used exactly as given, in their order. No scan or exclusion applies to
        // them.
        settings.InputType = 0;
        inputs = named;
        return true;
    }
    settings.InputType = 1;
    // The folder is kept in LastInputFolder because RunSecure reads it later for --keep-tree and
    // for the exposed-password-file warning.
    LastInputFolder() = named.front();
    ScanExclusions exclusions;
    // The output folder and the password file may lie inside the input folder. Excluding them
    // keeps a run from securing its own copies or its record file.
    exclusions.paths = RunResultsToLeaveOut(settings.OutputFolder, settings.PasswordFile);
    ScanFolder(LastInputFolder(), "pdf", inputs, true, exclusions);
    // Each excluded path that was actually found gets a note, so the user sees why those files
    // were left out.
    for (const auto& skipped : exclusions.skipped) {
        context.Error(FillIn(Tr("note: {0} is this run's own output and lies inside the input "
                                "folder; it is not secured again."),
                             {skipped}));
    }
    // An empty folder is a usage failure, exit 2, before any file is written.
    if (inputs.empty()) {
        context.Error(std::string(Tr(kMessageNoPdfFiles)) + " " +
                      FillIn(Tr("The folder {0} and its subfolders hold no file ending in .pdf."),
                             {LastInputFolder()}));
        return false;
    }
    return true;
}

// What --resume skips, or could skip, said as the run starts.
void ReportResume(CliContext& context, bool resume, const BatchResume& found) {
    // With --resume the user hears how many documents were skipped, or that nothing was. Without
    // it, they only hear about earlier secured documents when there are some, with a hint to add
    // --resume.
    if (resume && found.skipped > 0) {
        context.out << FillIn(TrCount("Skipped {0} document secured by an interrupted run.",
                                      "Skipped {0} documents secured by an interrupted run.",
                                      static_cast<unsigned long>(found.skipped)),
                              {std::to_string(found.skipped)})
                    << '\n';
    } else if (resume) {
        // This also covers a --resume run where no document had been secured before. All inputs
        // are then secured again by this run.
        context.out << Tr("Nothing to skip: no input was secured by an interrupted run; all are "
                          "secured.")
                    << '\n';
    } else if (found.securedEarlier > 0) {
        context.out << FillIn(TrCount("{0} of these documents was secured by an interrupted run; "
                                      "add --resume to skip them.",
                                      "{0} of these documents were secured by an interrupted run; "
                                      "add --resume to skip them.",
                                      static_cast<unsigned long>(found.securedEarlier)),
                              {std::to_string(found.securedEarlier)})
                    << '\n';
    }
}

// The end of a run that started: the two counts (processed: the documents tried), what an
// interrupt left untouched and how to go on, the documents not secured by kind, the failures of
// the run as a whole, where the results are and how to check them.
void ReportEnding(CliContext& context, const std::vector<InputOutcome>& outcomes, int secured,
                  bool interrupted, const ErrorList& errors) {
    // Documents an interrupted run secured before are not this run's.
    const int processed = ProcessedCount(outcomes);
    // Documents skipped by --resume are in neither count, so `total` is only the documents this
    // run took on.
    const int notStarted = NotProcessedCount(outcomes);
    const int total = processed + notStarted;
    context.out << CountLines(processed, secured) << '\n';
    if (interrupted) {
        // TRANSLATORS: {0} of {1} documents; the form follows {1}.
        context.out << FillIn(TrCount("Interrupted: {0} of {1} document was not processed.",
                                      "Interrupted: {0} of {1} documents were not processed.",
                                      static_cast<unsigned long>(total)),
                              {std::to_string(notStarted), std::to_string(total)})
                    << '\n';
        // The --resume hint only appears when an interrupt actually left documents untouched.
        if (notStarted > 0) {
            context.out << Tr("To secure them, run the same command with --resume.") << '\n';
        }
    }
    // NotSecuredLine returns an empty string when every processed document was secured, and then
    // nothing is printed.
    if (const std::string notSecured = NotSecuredLine(outcomes); !notSecured.empty()) {
        context.out << notSecured << '\n';
    }
    ReportRunFailures(context, errors);
    // Locations and the verify hint are only useful when at least one copy was made.
    if (secured > 0) {
        const BatchSettings& settings = context.settings;
        // When SaveFile is off no copies are written, so only the password file is named.
        if (settings.SaveFile) {
            context.out << FillIn(Tr("Secured copies: {0}"), {AbsolutePath(settings.OutputFolder)})
                        << '\n';
        }
        context.out << FillIn(Tr("Password file: {0}"), {AbsolutePath(settings.PasswordFile)})
                    << '\n';
        // TRANSLATORS: {0} is the command that checks the copies; it is typed as it is.
        context.out << FillIn(
                           Tr("Check them with: {0}"),
                           {"sealbatch verify " + ShellWord(AbsolutePath(settings.PasswordFile))})
                    << '\n';
    }
}

// Reports why a batch did not start. With inputs present, only the password file, or a copy that
// would replace an input, can keep a batch from starting.
int RefuseRun(CliContext& context, const ErrorList& errors) {
    const BatchSettings& settings = context.settings;
    for (const auto& error : errors) {
        const std::string reason =
            error.reason.empty() ? "" : " " + FillIn(Tr("Reason: {0}"), {error.reason});
        // An error without an input is taken to be about the password file. Any other error here
        // is about a copy that would replace an input, so it is reported against OutputFolder.
        const bool aboutPasswordFile = error.input.empty();
        // The password file path is added in parentheses only when the message does not already
        // contain it, so it never appears twice.
        const bool named =
            !aboutPasswordFile || error.message.find(settings.PasswordFile) != std::string::npos;
        context.ReportProblem(
            {error.message + reason + (named ? "" : " (" + settings.PasswordFile + ")"),
             aboutPasswordFile ? "PasswordFile" : "OutputFolder"},
            true);
    }
    // A refused batch always exits with the usage status, 2, because nothing ran.
    return kExitUsage;
}

int RunSecure(CliContext& context, SecureOptions& options) {
    // --files-from fills `options.inputs` before any check below, so the checks treat listed paths
    // and named paths the same way.
    if (!options.filesFrom.empty()) {
        std::string error;
        if (!ReadInputList(options.filesFrom, options.nulSeparated, options.inputs, error)) {
            context.Error(error);
            return kExitUsage;
        }
    } else if (options.nulSeparated) {
        context.Error(Tr("-0 goes with --files-from."));
        return kExitUsage;
    }
    // The message depends on where the inputs were expected: from the command line, or from a list
    // file that turned out to name nothing.
    if (options.inputs.empty()) {
        context.Error(
            options.filesFrom.empty()
                ? std::string(Tr("secure needs one folder or one or more PDF files to secure, or "
                                 "--files-from FILE."))
                : FillIn(Tr("the input list {0} names no file."), {options.filesFrom}));
        return kExitUsage;
    }
    // A run takes either exactly one folder or only files. Counting folders first lets the next
    // checks tell these cases apart.
    std::size_t folders = 0;
    for (const auto& input : options.inputs) {
        folders += KindOfPath(input) == PathKind::kFolder ? 1 : 0;
    }
    // With 2 or more inputs, even one folder among them is an error.
    if (folders > 0 && options.inputs.size() > 1) {
        context.Error(
            Tr("give either one folder or one or more PDF files, not both or several folders."));
        return kExitUsage;
    }
    // --keep-tree needs the folder that the copies' relative paths come from.
    if (options.keepTree && folders == 0) {
        context.Error(
            Tr("--keep-tree goes with one input folder: the copies of files named one by "
               "one have no folder tree to keep."));
        return kExitUsage;
    }
    // `append` is an optional, and comparing it with false is true only when --no-append was
    // given. An unset value leaves --resume allowed.
    if (options.resume && options.run.append == false) {
        context.Error(
            Tr("--resume adds to the password file of the interrupted run, which holds the records "
               "of the documents it skips; it does not go with --no-append."));
        return kExitUsage;
    }
    // All checks up to here use only the command line. They run before the saved settings are
    // loaded.
    if (!options.report.empty() && options.dryRun) {
        context.Error(
            Tr("--report goes with a run; a --dry-run writes nothing (use --json to read "
               "its plan)."));
        return kExitUsage;
    }

    context.LoadSettings();
    BatchSettings& settings = context.settings;
    // Generator options are merged into the run options first, so ApplyRunOptions checks and
    // applies them together with the rest.
    AddToRunOptions(options.generator, options.run);
    if (const std::string error = ApplyRunOptions(options.run, settings); !error.empty()) {
        context.Error(error);
        return kExitUsage;
    }
    // Applied after ApplyRunOptions, so --aes256 or --aes128 always wins over the saved setting.
    if (options.aes256) {
        settings.Policy.Security.UseAes256 = *options.aes256;
    }
    StandardSecuritySettings& security = settings.Policy.Security;
    // With --passwords-from, the data source supplies each kind of password the policy already
    // uses. A kind the policy does not use stays off.
    if (options.passwordsFrom) {
        security.UseDataSourceForOpenPassword = settings.Policy.HasOpenPassword;
        security.UseDataSourceForPermissionsPassword = settings.Policy.HasPermissionPassword;
    } else if (security.UseDataSourceForOpenPassword ||
               security.UseDataSourceForPermissionsPassword) {
        // The data source the settings name (the desktop window's sheet chooses one).
        if (security.DataSourceFile.empty()) {
            // The settings want a data source but name no file, and none was given on the command
            // line, so the run cannot get its passwords.
            context.Error(
                Tr("the settings take passwords from a data source (Policy.Security.UseDataSource"
                   "ForOpenPassword, Policy.Security.UseDataSourceForPermissionsPassword), but no "
                   "--passwords-from FILE was given (nor the setting "
                   "Policy.Security.DataSourceFile)."));
            return kExitUsage;
        }
        options.passwordsFrom = security.DataSourceFile;
    }
    // Empty locations are filled with their defaults before CheckSettingsForRun, so the check and
    // everything after it see real paths.
    settings.FillEmptyLocations();
    if (const RunProblem problem = CheckSettingsForRun(settings)) {
        context.ReportProblem(problem, true);
        return kExitUsage;
    }
    // A plan reports missing and unreadable documents among the others.
    if (const RunProblem problem =
            options.dryRun && folders == 0 ? RunProblem{} : CheckInputs(options.inputs, settings)) {
        context.ReportProblem(problem, true);
        return kExitUsage;
    }
    // Runs after every check that can refuse the run and before any input is collected.
    ChooseRandomSource(options.generator);

    PathList inputs;
    // `folders == 1` means the single input is a folder. The checks above already ruled out a
    // folder mixed with other inputs.
    if (!CollectInputs(context, options.inputs, folders == 1, inputs)) {
        return kExitUsage;
    }

    if (options.keepTree) {
        // Set only after CollectInputs, which is what fills LastInputFolder with the input folder.
        settings.KeepTreeFolder = LastInputFolder();
    }
    if (!options.report.empty()) {
        // The report path is checked against the settings and the collected inputs before the
        // batch runs, so a bad path cannot cost a whole run.
        if (const std::string problem = ReportPathProblem(options.report, settings, inputs);
            !problem.empty()) {
            context.Error(problem);
            return kExitUsage;
        }
    }

    // Passwords are matched to the collected inputs, so this must come after CollectInputs. This
    // matters for folder runs, where the inputs come from the scan.
    if (options.passwordsFrom && !SupplyPasswords(context, *options.passwordsFrom, inputs)) {
        return kExitUsage;
    }
    if (options.dryRun) {
        // A dry run refuses the same things a real run would refuse before writing anything: first
        // a copy that would replace an input, then a password file that cannot be encrypted.
        if (std::optional<BatchError> refused = BatchWouldWriteOverAnInput(settings, inputs)) {
            return RefuseRun(context, {*refused});
        }
        // What the run would refuse before writing anything, the plan refuses too.
        if (std::string problem = PasswordFileEncryptionProblem(settings); !problem.empty()) {
            context.ReportProblem({problem, "PasswordFile.Recipients"}, true);
            return kExitUsage;
        }
        return PrintPlan(context, settings, inputs, options);
    }
    BatchResume resume;
    resume.skipSecured = options.resume;
    // --json implies quiet, so standard output carries only JSON lines and no header or summary.
    const bool quiet = options.quiet || options.json;
    // Shown once the password file is open and what to skip is known.
    const std::string exposed = ExposedPasswordFileWarning(
        settings.PasswordFile, settings.OutputFolder, folders == 1 ? LastInputFolder() : "");
    // The header is not printed here. It waits for the monitor's first show, by which time
    // SecureBatch has set `resume.skipped`, which the document count below uses.
    auto header = [&] {
        // Said as the run starts, however quiet, so that it is seen even when the run is stopped.
        if (!exposed.empty()) {
            context.Error(exposed);
        }
        if (!quiet) {
            ReportResume(context, options.resume, resume);
            // For example, 12 inputs with 4 skipped give "Securing 8 documents".
            const int documents = static_cast<int>(inputs.size()) - resume.skipped;
            // TRANSLATORS: {1} is the encryption, "AES-128" or "AES-256"; {2} the passwords,
            // such as "an open password"; {3} the permissions, such as "no restrictions".
            context.out << FillIn(TrCount("Securing {0} document with {1} and {2} each; "
                                          "permissions: {3}.",
                                          "Securing {0} documents with {1} and {2} each; "
                                          "permissions: {3}.",
                                          static_cast<unsigned long>(documents)),
                                  {std::to_string(documents), Encryption(settings),
                                   DescribePasswords(settings.Policy),
                                   DescribePermissions(settings.Policy)})
                        << '\n';
            const std::string source =
                options.passwordsFrom
                    ? FillIn(Tr("Passwords from: {0}"), {*options.passwordsFrom})
                    : StrengthAdvice(settings.Password, settings.Policy.Security.UseAes256);
            if (!source.empty()) {
                context.out << source << '\n';
            }
            context.out.flush();
        }
    };
    ErrorList errors;
    int secured = 0;
    // The progress line is only drawn on a terminal when the run is not quiet.
    TerminalMonitor monitor(!quiet && context.terminalProgress);
    monitor.OnFirstShow(header);
    // Each document's failure is printed as it happens, with the --verbose choice, so failures
    // also reach the user in quiet and JSON runs.
    monitor.OnDocumentFailed([&context, &options](const BatchError& error) {
        context.Error(FailureLine(error, options.verbose));
    });
    std::vector<std::string> notices;  // records recovered from a run that died
    // The records' places only when asked for: finding them reads the whole password file
    // back, which costs time and memory that grow with every run it holds.
    std::vector<InputOutcome> outcomes;
    // Record locations are only asked for when --json or --report will print them.
    const bool wantRecords = options.json || !options.report.empty();
    const bool ran = SecureBatch(settings, inputs, errors, secured, monitor, &notices,
                                 static_cast<int>(options.jobs), &outcomes, wantRecords, &resume);
    // Records recovered from a run that died are reported whether or not the batch then started.
    for (const auto& notice : notices) {
        context.Error(notice);
    }
    // SecureBatch returning false means the batch never started. `errors` then holds the reasons,
    // and the exit status is 2.
    if (!ran) {
        return RefuseRun(context, errors);
    }
    // Read after SecureBatch returns, so it reflects a Ctrl-C at any point during the run.
    const bool interrupted = monitor.WasCancelled();
    // Skipped documents are neither processed nor secured by this run.
    const int total = static_cast<int>(inputs.size()) - resume.skipped;
    if (options.json) {
        for (const auto& outcome : outcomes) {
            context.out << OutcomeJson(outcome) << '\n';
        }
        context.out.flush();
    }
    // A quiet run skips the summary but still prints the failures of the run as a whole.
    // Per-document failures were already printed as they came.
    if (!quiet) {
        ReportEnding(context, outcomes, secured, interrupted, errors);
    } else {
        ReportRunFailures(context, errors);
    }
    // A full disk gets its own line, even in a quiet run, because it points the user to --resume.
    if (StoppedByFullDisk(outcomes)) {
        // TRANSLATORS: ends "The disk is full after N copies; free space and ...".
        context.Error(DiskFullLine(secured, Tr("run again with --resume")));
    }
    bool reported = true;
    if (!options.report.empty()) {
        std::string error;
        // A report that could not be written makes the exit status 1, even when every document was
        // secured.
        reported = WriteReport(options.report, outcomes, error);
        if (!reported) {
            context.Error(error);
        }
    }
    // Exit 0 needs every non-skipped input secured. For example, 10 inputs with 3 skipped give 0
    // only when secured is 7, there are no errors, there was no interrupt and the report was
    // written.
    return errors.empty() && secured == total && !interrupted && reported ? kExitSuccess
                                                                          : kExitFailure;
}

// A --name/--no-name pair that sets `target` only when one of them is given; the later one wins.
void AddSwitch(CLI::App& command, const std::string& on, const std::string& off,
               std::optional<bool>& target, const std::string& description) {
    // Each flag sets the shared optional, so whichever of the pair comes last wins. `target` is
    // captured by reference and must outlive the parser.
    command.add_flag_callback(
        on, [&target] { target = true; }, description);
    command.add_flag_callback(
        off, [&target] { target = false; },
        // TRANSLATORS: {0} is an option, such as "--overwrite".
        FillIn(Tr("The opposite of {0}"), {on}));
}

}  // namespace

void AddSecureCommand(CLI::App& app, CliContext& context) {
    // The options are shared with the callbacks below, so they outlive this function and stay
    // alive until the stored run has been called.
    auto options = std::make_shared<SecureOptions>();
    RunOptions& run = options->run;
    CLI::App* secure = app.add_subcommand(
        "secure",
        Tr("Secure PDF documents: every document gets fresh passwords and a secured copy in the "
           "output folder, and its passwords go into the password file. Options apply to this run "
           "only; the saved settings are not changed."));
    // The type name is cleared so the help shows just INPUT, with no type after it.
    secure
        ->add_option("INPUT", options->inputs,
                     Tr("One folder (scanned with its subfolders) or PDF files; put -- before a "
                        "name that starts with a dash"))
        ->type_name("");
    secure->add_option("-o,--output", run.outputFolder, Tr("Folder for the secured copies"))
        ->type_name("FOLDER");
    secure
        ->add_option("-p,--passwords", run.passwordFile,
                     Tr("Password file; a name ending in .xml gives XML, anything else CSV. A name "
                        "ending in .gpg (binary) or .asc (ASCII armour) is encrypted with OpenPGP "
                        "to the recipients of --encrypt-to, the name before it telling CSV or XML "
                        "(Passwords.csv.gpg)"))
        ->type_name("FILE");
    secure
        ->add_option("--encrypt-to", run.recipients,
                     Tr("Encrypt the password file to the public key of RECIPIENT in your GnuPG "
                        "keyring (key id, fingerprint or e-mail address); repeat it for more "
                        "recipients. Replaces the setting PasswordFile.Recipients for this run. No "
                        "password reaches the disk in clear; appending to an encrypted file needs "
                        "a secret key that decrypts it (gpg-agent asks for its passphrase)"))
        ->type_name("RECIPIENT");
    AddSwitch(*secure, "--open-password", "--no-open-password", run.openPassword,
              Tr("Give every document an open password"));
    AddSwitch(*secure, "--permissions-password", "--no-permissions-password",
              run.permissionsPassword,
              Tr("Give every document a permissions password that restricts it"));
    secure
        ->add_option(
            "--allow", run.allow,
            Tr("Permissions granted, comma-separated from print, edit, notes, forms, "
               "templates, assembly, copy, or none; the others are denied. 'edit' includes "
               "'templates' (a template page is an edit). Implies --permissions-password"))
        ->type_name("LIST");
    AddGeneratorOptions(*secure, options->generator);
    AddSwitch(*secure, "--overwrite", "--no-overwrite", run.overwrite,
              Tr("Replace existing files in the output folder instead of numbering new ones"));
    AddSwitch(*secure, "--append", "--no-append", run.append,
              Tr("Add to an existing password file instead of replacing it (a replaced file is "
                 "kept as FILE.1, or the next free number)"));
    secure->add_flag("--linearize", run.linearize, Tr("Save the copies linearized"));
    secure
        ->add_option("--passwords-from", options->passwordsFrom,
                     Tr("Take each document's passwords from this CSV file instead of generating "
                        "them. Its header row names the columns: 'file' (the document's input "
                        "path, or its file name when no other document of the run has that name), "
                        "and the columns named by the settings Policy.Security.PasswordField and "
                        "PermPasswordField, or 'open_password' and 'permissions_password' when "
                        "those are empty. A document without a row, named twice, or with an empty "
                        "password or one holding a control character is not secured; passwords "
                        "shared by several rows are noted once"))
        ->type_name("FILE");
    AddSwitch(*secure, "--aes256", "--aes128", options->aes256,
              Tr("Encrypt with AES-256 (PDF 2.0 security; passwords count up to 127 bytes) instead "
                 "of AES-128 (PDF 1.6 security, the default; only the first 32 bytes of a password "
                 "count). AES-128 copies open in every current PDF reader; AES-256 copies need a "
                 "reader with PDF 2.0 security, such as those built on poppler or on MuPDF (both "
                 "checked in our tests), and older readers refuse them"));
    // Only a given value is checked against 1 to 256. The default from the hardware count is not
    // checked.
    secure
        ->add_option("-j,--jobs", options->jobs,
                     Tr("Documents worked on at once (default: the number of cores); passwords, "
                        "names and records keep the input order, so the results are the same for "
                        "any number"))
        ->check(WholeNumber(1, 256))
        ->type_name("N");
    secure->add_flag("--resume", options->resume,
                     Tr("Finish an interrupted run: skip every input that a run which did not "
                        "finish secured, when the input is unchanged (size and modification time), "
                        "its copy is still there and the password file holds the copy's record; "
                        "the others are secured, and the records are added to the password file. "
                        "Skipped inputs count neither as processed nor as secured; --report and "
                        "--json call them 'already secured'. With --dry-run: shows what would be "
                        "skipped"));
    secure->add_flag("--dry-run", options->dryRun,
                     Tr("Print for every input the path of its copy or what would stop it, and "
                        "write nothing; exit status 0 when every document would be secured"));
    secure
        ->add_option("--files-from", options->filesFrom,
                     Tr("Read the inputs from FILE, one path a line ('-': standard input)"))
        ->type_name("FILE");
    secure->add_flag("-0,--null", options->nulSeparated,
                     Tr("The paths of --files-from are separated by NUL characters"));
    secure->add_flag(
        "--keep-tree", options->keepTree,
        Tr("Put each copy at its input's path relative to the input folder, in "
           "subfolders of the output folder made as needed (only with an input folder; "
           "numbered names apply within each subfolder)"));
    secure
        ->add_option(
            "--report", options->report,
            Tr("After the run, write one line per input in input order to FILE: the input, "
               "its copy, secured, failed, not processed or already secured (--resume), the "
               "reason, and where its "
               "record is in the password file; never a password. CSV with a header row, "
               "or JSON Lines when FILE ends in .jsonl. Replaced in one piece, mode 0600"))
        ->type_name("FILE");
    secure->add_flag("--json", options->json,
                     Tr("Print those lines as JSON Lines on standard output instead of the "
                        "summary (with --dry-run: the plan, status 'would be secured' or 'would "
                        "fail'); failures still go to standard error"));
    secure->add_flag("-q,--quiet", options->quiet,
                     Tr("Print neither progress nor the summary; failures are still reported"));
    secure->add_flag("-v,--verbose", options->verbose,
                     Tr("Report each failure with the system's whole message as well as the reason "
                        "(also in the plan of --dry-run)"));
    secure->footer(Tr(
        "Examples:\n"
        "  sealbatch secure ~/Contracts -o ~/Secured -p ~/Private/Passwords.csv\n"
        "  sealbatch secure ~/Contracts -o ~/Secured -p ~/Private/Passwords.csv.gpg --encrypt-to "
        "security@example.org\n"
        "  sealbatch secure a.pdf b.pdf --no-open-password --allow print,copy -p passwords.xml\n"
        "  sealbatch secure -- -draft.pdf\n"
        "\n"
        "Locations not given come from the saved settings ('sealbatch settings show'); an empty "
        "one is <documents>/Sealbatch/.\n"
        "Ctrl-C finishes the documents under way and keeps the records so far; a second one "
        "abandons the documents under way too and still writes the records; a third stops at "
        "once. The same command with --resume then secures the documents that are left, also "
        "after the run was killed.\n"
        "\n"
        "A full disk stops the run as Ctrl-C does; free space, then --resume secures the rest.\n"
        "\n"
        "Exit status: 0 every document secured, 1 some failed or the run was interrupted or "
        "stopped by a full disk, 2 "
        "nothing ran (bad options or settings, missing inputs, no PDF files, password file "
        "unusable or in use by another run)."));
    // Parsing only stores the run in `context.run`. RunSecure runs later, when the caller invokes
    // it, and `context` must still exist then.
    secure->callback([&context, options] {
        context.run = [&context, options] { return RunSecure(context, *options); };
    });
}
