#include "batch/BatchProcessor.h"

#include "batch/BatchContext.h"
#include "batch/BatchOutcomes.h"
#include "batch/DocumentSecuring.h"
#include "batch/InputProtection.h"
#include "batch/ParallelBatch.h"
#include "batch/ResumeRun.h"
#include "batch/Verify.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordGenerator.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "platform/Translation.h"
#include "plugin/CAcrobatDoc.h"
#include "plugin/HostCalls.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <sstream>
#include <utility>

using namespace batch_detail;

namespace {

// The progress display of a started batch; hidden and removed on every way out.
class ShownMonitor {
  public:
    ShownMonitor(CProgressMonitorWrapper& monitor, int total) : monitor_(monitor) {
        monitor_.CreateDialogWindow();
        monitor_.Show();
        monitor_.SetStatusText(Tr(kMessageSecuringDocuments));
        monitor_.SetTotal(total);
    }
    ~ShownMonitor() { monitor_.DestroyDialogWindow(); }
    ShownMonitor(const ShownMonitor&) = delete;
    ShownMonitor& operator=(const ShownMonitor&) = delete;

  private:
    CProgressMonitorWrapper& monitor_;
};

// Puts the inputs of a run that ends before it tried every one on the resume list, or takes the
// inputs of a run that tried them all off it; a list that cannot be changed is told of.
void KeepResumeList(BatchSettings& settings, const PathList& inputs,
                    const std::vector<InputOutcome>& results, std::vector<std::string>* notices) {
    const bool unfinished = std::any_of(
        results.begin(), results.end(),
        [](const InputOutcome& outcome) { return outcome.status == InputStatus::kNotProcessed; });
    std::string problem;
    bool kept = false;
    if (unfinished) {
        kept = PutRunOnResumeList(settings, problem);
    } else {
        std::vector<std::string> absolute;
        absolute.reserve(inputs.size());
        for (const auto& input : inputs) {
            absolute.push_back(AbsolutePath(input));
        }
        kept = TakeOffResumeList(settings, absolute, problem);
    }
    if (!kept && notices != nullptr) {
        notices->push_back(problem);
    }
}

// The outcomes of all `inputs`: those of the run, in order, with the skipped inputs among them.
std::vector<InputOutcome> WithSkippedInputs(
    const PathList& inputs, const std::vector<std::optional<SecuredEarlier>>& earlier,
    bool skipSecured, std::vector<InputOutcome> ran) {
    if (!skipSecured) {
        return ran;
    }
    std::vector<InputOutcome> all;
    all.reserve(inputs.size());
    auto next = ran.begin();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (earlier[i]) {
            all.push_back({inputs[i],
                           InputStatus::kAlreadySecured,
                           earlier[i]->copy,
                           {},
                           earlier[i]->record});
        } else {
            all.push_back(std::move(*next++));
        }
    }
    return all;
}

// The caller's monitor, told of each document's failures once the batch moves past the document:
// documents are finished in input order, one at a time, and each adds its failures to `errors`
// before progress counts it, whether the batch runs on one thread or several.
class FailureReporter final : public CProgressMonitorWrapper {
  public:
    FailureReporter(CProgressMonitorWrapper& monitor, const ErrorList& errors)
        : monitor_(monitor), errors_(errors) {}

    void CreateDialogWindow() override { monitor_.CreateDialogWindow(); }
    void Show() override { monitor_.Show(); }
    void Hide() override { monitor_.Hide(); }
    void SetDetailText(const std::string& text) override { monitor_.SetDetailText(text); }
    void SetStatusText(const std::string& text) override { monitor_.SetStatusText(text); }
    void SetTotal(int total) override { monitor_.SetTotal(total); }
    void SetProgress(int done) override {
        ReportNewFailures();
        monitor_.SetProgress(done);
    }
    bool IsCancelled() override { return monitor_.IsCancelled(); }
    bool IsAbandoned() override { return monitor_.IsAbandoned(); }
    void DestroyDialogWindow() override { monitor_.DestroyDialogWindow(); }

    // Passes on the failures of documents added since the last call.
    void ReportNewFailures() {
        for (; reported_ < errors_.size(); ++reported_) {
            if (!errors_[reported_].input.empty()) {
                monitor_.DocumentFailed(errors_[reported_]);
            }
        }
    }

  private:
    CProgressMonitorWrapper& monitor_;
    const ErrorList& errors_;
    std::size_t reported_ = 0;
};

}  // namespace

bool SecureBatch(BatchSettings& settings, const PathList& inputs, ErrorList& errors,
                 int& securedCount, CProgressMonitorWrapper& callerMonitor,
                 std::vector<std::string>* notices, int jobs, std::vector<InputOutcome>* outcomes,
                 bool locateRecords, BatchResume* resume) {
    securedCount = 0;
    errors.clear();
    FailureReporter monitor(callerMonitor, errors);
    if (inputs.empty()) {
        errors.push_back({Tr(kMessageNoPdfFiles)});
        return false;
    }
    BatchContext context = ContextOf(inputs);
    context.monitor = &monitor;
    context.outputFolder = ResolvedFolderPath(settings.OutputFolder);
    if (std::optional<BatchError> problem = WriteOverAnInput(settings, context, inputs)) {
        errors.push_back(std::move(*problem));
        return false;
    }
    // The folders are made only now, and taken away again when the run does not start after all.
    std::vector<std::string> foldersMade;  // innermost first
    for (std::string folder = ParentFolder(settings.PasswordFile);
         KindOfPath(folder) == PathKind::kMissing && folder != ParentFolder(folder);
         folder = ParentFolder(folder)) {
        foldersMade.push_back(folder);
    }
    if (!EnsureParentFolder(settings.PasswordFile)) {
        errors.push_back({Tr(kMessageCantCreatePasswordFile)});
        return false;
    }
    std::string openError;
    SetRecordCopyCheck(&CopyOpensWithPasswords);  // recovery looks at copies it cannot trust
    const bool skipSecured = resume != nullptr && resume->skipSecured;
    if (skipSecured) {
        settings.AppendPasswords = true;  // the records of the skipped inputs are in the file
    }
    if (!OpenPasswordFile(settings, openError)) {
        for (const auto& folder : foldersMade) {
            ::rmdir(folder.c_str());  // only what is still empty
        }
        // Never leave the user with an empty reason.
        errors.push_back({openError.empty() ? FormatMessage(Tr(kMessageCannotOpenPasswordFile),
                                                            settings.PasswordFile)
                                            : openError});
        return false;
    }
    if (notices != nullptr) {
        std::istringstream lines(PasswordFileNotice(settings));
        for (std::string line; std::getline(lines, line);) {
            notices->push_back(line);
        }
    }

    // What runs that did not finish secured, now that a killed one is recovered.
    std::string resumeProblem;
    const std::vector<std::optional<SecuredEarlier>> earlier =
        resume != nullptr ? FindSecuredEarlier(settings.PasswordFile, inputs, resumeProblem)
                          : std::vector<std::optional<SecuredEarlier>>(inputs.size());
    if (!resumeProblem.empty() && notices != nullptr) {
        notices->push_back(resumeProblem);
    }
    const auto securedEarlier = static_cast<int>(
        std::count_if(earlier.begin(), earlier.end(), [](const auto& one) { return one; }));
    PathList run;  // the inputs this run secures
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!skipSecured || !earlier[i]) {
            run.push_back(inputs[i]);
        }
    }
    if (resume != nullptr) {
        resume->skipped = skipSecured ? securedEarlier : 0;
        resume->securedEarlier = skipSecured ? 0 : securedEarlier;
    }
    std::vector<InputOutcome> results(run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
        results[i].input = run[i];
    }
    const int total = static_cast<int>(run.size());

    SeedForBatch();
    ResetUsedPasswords(settings.Password, run.size());
    PlacedCopies savedCopies;  // of this batch, removed if their records are lost
    {
        ShownMonitor shown(monitor, total);
        bool diskFull = false;
        if (jobs > 1) {
            diskFull = RunParallelBatch(settings, context, run, jobs, errors, notices, securedCount,
                                        savedCopies, results);
        }
        for (int i = 0; i < total && jobs <= 1 && !diskFull; ++i) {
            monitor.SetProgress(i);
            if (monitor.IsCancelled()) {
                break;
            }
            const std::string& path = run[static_cast<std::size_t>(i)];
            const std::size_t errorsBefore = errors.size();
            std::string recorded;
            // No exception of one document may end the batch, whose records are still to write.
            try {
                CAcrobatDoc document;
                if (!document.Open(path)) {
                    errors.push_back({FormatMessage(Tr(kMessageCannotOpenInput), path), path,
                                      document.LastFailure()});
                    NoteOutcome(results[static_cast<std::size_t>(i)], errors, errorsBefore, {});
                    continue;
                }
                ReachTestStep("input-opened", path.c_str());
                monitor.SetDetailText(
                    FormatMessage(Tr(kMessageSecuringAndSaving), document.GetFileName(true)));
                std::string errorText;
                std::string savedCopy;
                std::string reason;
                if (SecureOneDocument(settings, context, document, path, errorText, savedCopy,
                                      reason)) {
                    ++securedCount;
                    recorded = settings.SaveFile ? savedCopy : document.GetFileName(true);
                    if (!savedCopy.empty()) {
                        savedCopies.Add(savedCopy);
                    }
                    NoteRepairs(path, document, notices);
                } else {
                    errors.push_back({errorText, path, reason});
                }
            } catch (const std::exception& failure) {
                errors.push_back({FormatMessage(Tr(kMessageDocumentFailed), path), path,
                                  std::string(failure.what()) + "."});
            }
            NoteOutcome(results[static_cast<std::size_t>(i)], errors, errorsBefore, recorded);
            diskFull = errors.size() > errorsBefore && MeansDiskFull(errors.back());
        }
        // The counter ends at "N of N" once every document was tried.
        if (jobs <= 1 && !results.empty() && results.back().status != InputStatus::kNotProcessed) {
            monitor.SetProgress(total);
        }
        monitor.ReportNewFailures();
        KeepResumeList(settings, inputs, results, notices);
        // The XML file, or a replaced CSV file, is written only now. When that fails its
        // records stay in the journal for the next run; when even the journal is gone the copies
        // could never be opened, so they are removed and nothing counts as secured.
        std::string closeError;
        bool recordsKept = false;
        std::string closeNotice;
        const bool closed =
            ClosePasswordFileChecked(settings, closeError, &recordsKept, &closeNotice);
        if (!closeNotice.empty() && notices != nullptr) {
            notices->push_back(closeNotice);
        }
        if (!closed) {
            errors.push_back({closeError});
            if (!recordsKept) {
                savedCopies.ForEach([](const std::string& copy) { RemoveFile(copy); });
                securedCount = 0;
                for (auto& outcome : results) {
                    if (outcome.status == InputStatus::kSecured) {
                        outcome = {outcome.input, InputStatus::kFailed, {}, closeError};
                    }
                }
            }
        } else if (outcomes != nullptr && locateRecords) {
            LocateRecords(settings.PasswordFile, results);
        }
        for (auto& outcome : results) {
            if (outcome.status == InputStatus::kNotProcessed) {
                outcome.reason = Tr(diskFull ? kReasonStoppedDiskFull : kReasonNotStarted);
            }
        }
        if (outcomes != nullptr) {
            *outcomes = WithSkippedInputs(inputs, earlier, skipSecured, std::move(results));
        }
        monitor.Hide();
        settings.Password.UsedPasswords.clear();
    }
    return true;
}
