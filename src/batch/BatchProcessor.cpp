#include "batch/BatchProcessor.h"

#include "batch/BatchContext.h"
#include "batch/BatchOutcomes.h"
#include "batch/DocumentSecuring.h"
#include "batch/InputProtection.h"
#include "batch/ParallelBatch.h"
#include "batch/Verify.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordGenerator.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "plugin/CAcrobatDoc.h"
#include "plugin/HostCalls.h"

#include <unistd.h>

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
        monitor_.SetStatusText(kMessageSecuringDocuments);
        monitor_.SetTotal(total);
    }
    ~ShownMonitor() { monitor_.DestroyDialogWindow(); }
    ShownMonitor(const ShownMonitor&) = delete;
    ShownMonitor& operator=(const ShownMonitor&) = delete;

  private:
    CProgressMonitorWrapper& monitor_;
};

}  // namespace

bool SecureBatch(BatchSettings& settings, const PathList& inputs, ErrorList& errors,
                 int& securedCount, CProgressMonitorWrapper& monitor,
                 std::vector<std::string>* notices, int jobs, std::vector<InputOutcome>* outcomes,
                 bool locateRecords) {
    securedCount = 0;
    errors.clear();
    std::vector<InputOutcome> results(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        results[i].input = inputs[i];
    }
    const int total = static_cast<int>(inputs.size());
    if (total < 1) {
        errors.push_back({kMessageNoPdfFiles});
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
        errors.push_back({kMessageCantCreatePasswordFile});
        return false;
    }
    std::string openError;
    SetRecordCopyCheck(&CopyOpensWithPasswords);  // recovery looks at copies it cannot trust
    if (!OpenPasswordFile(settings, openError)) {
        for (const auto& folder : foldersMade) {
            ::rmdir(folder.c_str());  // only what is still empty
        }
        // Never leave the user with an empty reason.
        errors.push_back({openError.empty()
                              ? FormatMessage(kMessageCannotOpenPasswordFile, settings.PasswordFile)
                              : openError});
        return false;
    }
    if (notices != nullptr) {
        std::istringstream lines(PasswordFileNotice(settings));
        for (std::string line; std::getline(lines, line);) {
            notices->push_back(line);
        }
    }

    SeedForBatch();
    ResetUsedPasswords(settings.Password, inputs.size());
    PlacedCopies savedCopies;  // of this batch, removed if their records are lost
    {
        ShownMonitor shown(monitor, total);
        if (jobs > 1) {
            RunParallelBatch(settings, context, inputs, jobs, errors, notices, securedCount,
                             savedCopies, results);
        }
        for (int i = 0; i < total && jobs <= 1; ++i) {
            monitor.SetProgress(i);
            if (monitor.IsCancelled()) {
                break;
            }
            const std::string& path = inputs[static_cast<std::size_t>(i)];
            const std::size_t errorsBefore = errors.size();
            std::string recorded;
            // No exception of one document may end the batch, whose records are still to write.
            try {
                CAcrobatDoc document;
                if (!document.Open(path)) {
                    errors.push_back({FormatMessage(kMessageCannotOpenInput, path), path,
                                      document.LastFailure()});
                    NoteOutcome(results[static_cast<std::size_t>(i)], errors, errorsBefore, {});
                    continue;
                }
                ReachTestStep("input-opened", path.c_str());
                monitor.SetDetailText(
                    FormatMessage(kMessageSecuringAndSaving, document.GetFileName(true)));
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
                errors.push_back({FormatMessage(kMessageDocumentFailed, path), path,
                                  std::string(failure.what()) + "."});
            }
            NoteOutcome(results[static_cast<std::size_t>(i)], errors, errorsBefore, recorded);
        }
        // The counter ends at "N of N" once every document was tried.
        if (jobs <= 1 && results.back().status != InputStatus::kNotProcessed) {
            monitor.SetProgress(total);
        }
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
                outcome.reason = kReasonNotStarted;
            }
        }
        if (outcomes != nullptr) {
            *outcomes = std::move(results);
        }
        monitor.Hide();
        settings.Password.UsedPasswords.clear();
    }
    return true;
}
