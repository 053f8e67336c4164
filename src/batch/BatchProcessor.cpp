#include "batch/BatchProcessor.h"

#include "batch/OutputNaming.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordGenerator.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "plugin/CAcrobatDoc.h"
#include "plugin/HostCalls.h"

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

// The document's pending copy, dropped on every way out unless it was placed.
class PendingCopy {
  public:
    explicit PendingCopy(CAcrobatDoc& document) : document_(document) {}
    ~PendingCopy() { document_.DiscardPending(); }
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    bool Save(const std::string& folder, std::string& reason) {
        return document_.SavePending(folder, reason);
    }
    PlaceResult Place(const std::string& finalPath, bool replaceExisting, std::string& reason) {
        return document_.PlacePending(finalPath, replaceExisting, reason);
    }

  private:
    CAcrobatDoc& document_;
};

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

using FileIdentity = std::pair<dev_t, ino_t>;

bool IdentityOf(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    identity = {info.st_dev, info.st_ino};
    return true;
}

// What one batch knows while it secures its documents.
struct BatchContext {
    std::set<FileIdentity> inputs;  // never a target of a copy or of the password file
    CProgressMonitorWrapper* monitor = nullptr;

    bool IsInput(const std::string& path) const {
        FileIdentity identity;
        return IdentityOf(path, identity) && inputs.count(identity) != 0;
    }
    bool Abandoned() const { return monitor != nullptr && monitor->IsAbandoned(); }
};

struct DocumentPasswords {
    StandardSecuritySettings security;
    std::string openPassword;
    std::string permissionsPassword;
};

// Draws the document's passwords into a copy of the stored security settings. Ordered: the
// passwords of a batch come from one sequence, in input order.
// A password whose UseDataSourceFor... switch is set comes from the data source instead; a
// document the data source gives no usable password fails with its reason.
bool DrawPasswords(BatchSettings& settings, const std::string& input, const std::string& name,
                   DocumentPasswords& drawn, std::string& errorText) {
    const SecurityPolicy& policy = settings.Policy;
    drawn.security = policy.Security;
    drawn.security.PasswordProtect = policy.HasOpenPassword || policy.HasPermissionPassword;
    const bool suppliedOpen =
        policy.HasOpenPassword && policy.Security.UseDataSourceForOpenPassword;
    const bool suppliedPermissions =
        policy.HasPermissionPassword && policy.Security.UseDataSourceForPermissionsPassword;
    if (suppliedOpen || suppliedPermissions) {
        const auto entry = settings.SuppliedPasswordsByInput.find(input);
        if (entry == settings.SuppliedPasswordsByInput.end() || !entry->second.found) {
            errorText = entry == settings.SuppliedPasswordsByInput.end()
                            ? FormatMessage(kMessageNoSuppliedPasswords, input)
                            : entry->second.error;
            return false;
        }
        if (suppliedOpen) {
            drawn.security.Password = entry->second.openPassword;
        }
        if (suppliedPermissions) {
            drawn.security.PermPassword = entry->second.permissionsPassword;
        }
    }
    if (policy.HasOpenPassword && !suppliedOpen &&
        !GeneratePassword(settings.Password, drawn.security.Password)) {
        errorText = kMessageOpenPasswordFailed;
        return false;
    }
    if (policy.HasPermissionPassword && !suppliedPermissions &&
        !GeneratePassword(settings.Password, drawn.security.PermPassword)) {
        errorText = FormatMessage(kMessagePermissionsPasswordFailed, name);
        return false;
    }
    drawn.openPassword =
        policy.HasOpenPassword ? drawn.security.Password : policy.Security.Password;
    drawn.permissionsPassword =
        policy.HasPermissionPassword ? drawn.security.PermPassword : policy.Security.PermPassword;
    return true;
}

// Names, record and placement of a pending copy, in that order. Ordered: names are claimed and
// records written in input order.
bool RecordAndPlace(BatchSettings& settings, const BatchContext& context, PendingCopy& copy,
                    const std::string& name, const DocumentPasswords& drawn,
                    std::string& outputPath, std::string& errorText, std::string& reason) {
    const std::string wanted = MakeOutputPath(settings.OutputFolder, name);
    const bool replace = !settings.DoNotOverwrite;
    // Every round either places the copy or finds its name taken by something that was not
    // there a moment ago; a bounded number of rounds keeps a busy folder from holding the run.
    constexpr int kRounds = 1000;
    for (int round = 0; round < kRounds; ++round) {
        outputPath = wanted;
        if (!replace) {
            MakeUniqueOutputPath(outputPath);
        }
        const bool isInput = context.IsInput(outputPath);
        const bool isPasswordFile = IsPasswordFileOfRun(settings, outputPath);
        if (isInput || isPasswordFile) {
            errorText = FormatMessage(kMessageSaveFailed, outputPath);
            reason = isInput ? kReasonTargetIsInput : kReasonTargetIsPasswordFile;
            return false;
        }
        if (context.Abandoned()) {
            errorText = FormatMessage(kMessageSaveFailed, outputPath);
            reason = kReasonInterrupted;
            return false;
        }
        std::string recordReason;
        if (!WritePasswordRecord(settings, outputPath, drawn.openPassword,
                                 drawn.permissionsPassword, &recordReason)) {
            errorText = FormatMessage(kMessageRecordFailed, name);
            reason = recordReason;
            return false;
        }
        ReachTestStep("record-written");
        std::string placeReason;
        switch (copy.Place(outputPath, replace, placeReason)) {
            case PlaceResult::Placed:
                ReachTestStep("copy-placed");
                return true;
            case PlaceResult::NameTaken:
                WithdrawLastPasswordRecord(settings);
                continue;
            case PlaceResult::Failed:
                WithdrawLastPasswordRecord(settings);
                errorText = FormatMessage(kMessageSaveFailed, outputPath);
                reason = placeReason;
                return false;
        }
    }
    errorText = FormatMessage(kMessageSaveFailed, wanted);
    reason = kReasonNoFreeName;
    return false;
}

bool SecureOneDocument(BatchSettings& settings, const BatchContext& context, CAcrobatDoc& document,
                       const std::string& input, std::string& errorText, std::string& savedCopy,
                       std::string& reason) {
    errorText.clear();
    reason.clear();
    savedCopy.clear();
    const SecurityPolicy& policy = settings.Policy;
    if (!policy.HasOpenPassword && !policy.HasPermissionPassword) {
        return true;  // nothing to secure, save or record; validation refuses such settings
    }
    const std::string name = document.GetFileName(true);
    DocumentPasswords drawn;
    if (!DrawPasswords(settings, input, name, drawn, errorText)) {
        return false;
    }
    if (!document.ApplySecurity(drawn.security)) {
        errorText = FormatMessage(kMessageApplySecurityFailed, name);
        reason = document.LastFailure();
        return false;
    }
    if (!settings.SaveFile) {
        if (!WritePasswordRecord(settings, name, drawn.openPassword, drawn.permissionsPassword,
                                 &reason)) {
            errorText = FormatMessage(kMessageRecordFailed, name);
            return false;
        }
        return true;
    }
    if (settings.SaveLinearized) {
        document.SaveFlags |= kHostSaveLinearized;
    }
    PendingCopy copy(document);
    if (!copy.Save(settings.OutputFolder, reason)) {
        errorText = FormatMessage(kMessageSaveFailed, MakeOutputPath(settings.OutputFolder, name));
        return false;
    }
    ReachTestStep("copy-saved");
    std::string outputPath;
    if (!RecordAndPlace(settings, context, copy, name, drawn, outputPath, errorText, reason)) {
        return false;
    }
    savedCopy = outputPath;
    return true;
}

// Threads that run the per-document work of a parallel batch.
class WorkerPool {
  public:
    explicit WorkerPool(int threads) {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { Work(); });
        }
    }
    ~WorkerPool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(std::function<void()> task) {
        {
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

  private:
    void Work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty()) {
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One document of a parallel batch. Workers open it, then secure and save its pending copy;
// everything else happens on the batch's thread, in input order.
struct DocumentSlot {
    enum class Stage { Opening, Securing, Ready };

    std::string path;
    CAcrobatDoc document;
    Stage stage = Stage::Opening;
    bool busy = false;  // a worker holds it; guarded by ParallelBatch::mutex
    bool ok = true;
    bool opened = false;
    std::string name;
    DocumentPasswords drawn;
    BatchError error;
};

struct ParallelBatch {
    std::mutex mutex;
    std::condition_variable finished;
};

// Runs `work` for `slot` on a worker; the slot is busy until it returns. No exception leaves it.
void SubmitSlotWork(WorkerPool& pool, ParallelBatch& batch, DocumentSlot& slot,
                    std::function<void(DocumentSlot&)> work) {
    {
        const std::lock_guard lock(batch.mutex);
        slot.busy = true;
    }
    pool.Submit([&batch, &slot, work = std::move(work)] {
        try {
            work(slot);
        } catch (const std::exception& failure) {
            slot.ok = false;
            slot.error = {FormatMessage(kMessageDocumentFailed, slot.path), slot.path,
                          std::string(failure.what()) + "."};
        } catch (...) {
            slot.ok = false;
            slot.error = {FormatMessage(kMessageDocumentFailed, slot.path), slot.path, {}};
        }
        {
            const std::lock_guard lock(batch.mutex);
            slot.busy = false;
        }
        batch.finished.notify_all();
    });
}

void OpenInSlot(DocumentSlot& slot) {
    if (!slot.document.Open(slot.path)) {
        slot.ok = false;
        slot.error = {FormatMessage(kMessageCannotOpenInput, slot.path), slot.path,
                      slot.document.LastFailure()};
        return;
    }
    slot.opened = true;
    slot.name = slot.document.GetFileName(true);
}

// Security and the pending copy; on a failure the pending copy is dropped.
void SecureInSlot(const BatchSettings& settings, DocumentSlot& slot) {
    if (!slot.document.ApplySecurity(slot.drawn.security)) {
        slot.ok = false;
        slot.error = {FormatMessage(kMessageApplySecurityFailed, slot.name), slot.path,
                      slot.document.LastFailure()};
        return;
    }
    if (!settings.SaveFile) {
        return;
    }
    if (settings.SaveLinearized) {
        slot.document.SaveFlags |= kHostSaveLinearized;
    }
    std::string reason;
    if (!slot.document.SavePending(settings.OutputFolder, reason)) {
        slot.document.DiscardPending();
        slot.ok = false;
        slot.error = {
            FormatMessage(kMessageSaveFailed, MakeOutputPath(settings.OutputFolder, slot.name)),
            slot.path, reason};
        return;
    }
    ReachTestStep("copy-saved");
}

// Record and placement of a slot whose work is done; on the batch's thread, in input order.
void FinishSlot(BatchSettings& settings, const BatchContext& context, DocumentSlot& slot,
                ErrorList& errors, int& securedCount, std::vector<std::string>& savedCopies) {
    if (slot.opened) {
        context.monitor->SetDetailText(FormatMessage(kMessageSecuringAndSaving, slot.name));
    }
    if (!slot.ok) {
        errors.push_back(slot.error);
        return;
    }
    const SecurityPolicy& policy = settings.Policy;
    if (!policy.HasOpenPassword && !policy.HasPermissionPassword) {
        ++securedCount;  // nothing to secure, save or record; validation refuses such settings
        return;
    }
    std::string errorText;
    std::string reason;
    if (!settings.SaveFile) {
        if (!WritePasswordRecord(settings, slot.name, slot.drawn.openPassword,
                                 slot.drawn.permissionsPassword, &reason)) {
            errors.push_back({FormatMessage(kMessageRecordFailed, slot.name), slot.path, reason});
            return;
        }
        ++securedCount;
        return;
    }
    PendingCopy copy(slot.document);
    std::string outputPath;
    if (!RecordAndPlace(settings, context, copy, slot.name, slot.drawn, outputPath, errorText,
                        reason)) {
        errors.push_back({errorText, slot.path, reason});
        return;
    }
    ++securedCount;
    savedCopies.push_back(outputPath);
}

// The batch on `jobs` threads: documents are opened, secured and saved (and read back) on
// workers, while passwords are drawn, names claimed, records written and copies placed on this
// thread in input order, so that a seeded run gives the same results for any number of jobs.
// A cancel starts no new document; those under way are finished and recorded.
void RunParallel(BatchSettings& settings, const BatchContext& context, const PathList& inputs,
                 int jobs, ErrorList& errors, int& securedCount,
                 std::vector<std::string>& savedCopies) {
    CProgressMonitorWrapper& monitor = *context.monitor;
    const SecurityPolicy& policy = settings.Policy;
    const bool securing = policy.HasOpenPassword || policy.HasPermissionPassword;
    ParallelBatch batch;
    std::deque<std::unique_ptr<DocumentSlot>> window;
    // The pool goes first on the way out: no worker may outlive the slots it works on.
    WorkerPool pool(jobs);
    // Documents open at once: one more than the workers, so that a worker finds the next
    // document while this thread records one; each may hold its whole file in memory.
    const std::size_t windowSize = static_cast<std::size_t>(jobs) + 1;
    std::size_t next = 0;
    int done = 0;
    auto isBusy = [&](const DocumentSlot& slot) {
        const std::lock_guard lock(batch.mutex);
        return slot.busy;
    };
    for (;;) {
        while (window.size() < windowSize && next < inputs.size() && !monitor.IsCancelled()) {
            auto slot = std::make_unique<DocumentSlot>();
            slot->path = inputs[next++];
            SubmitSlotWork(pool, batch, *slot, OpenInSlot);
            window.push_back(std::move(slot));
        }
        if (window.empty()) {
            break;
        }
        // Passwords in input order: up to the first document still opening.
        for (auto& slot : window) {
            if (slot->stage != DocumentSlot::Stage::Opening) {
                continue;
            }
            if (isBusy(*slot)) {
                break;
            }
            if (!slot->ok || !securing) {
                slot->stage = DocumentSlot::Stage::Ready;
                continue;
            }
            std::string errorText;
            if (!DrawPasswords(settings, slot->path, slot->name, slot->drawn, errorText)) {
                slot->ok = false;
                slot->error = {errorText, slot->path, {}};
                slot->stage = DocumentSlot::Stage::Ready;
                continue;
            }
            slot->stage = DocumentSlot::Stage::Securing;
            SubmitSlotWork(pool, batch, *slot,
                           [&settings](DocumentSlot& held) { SecureInSlot(settings, held); });
        }
        DocumentSlot& front = *window.front();
        {
            std::unique_lock lock(batch.mutex);
            batch.finished.wait(lock, [&] { return !front.busy; });
        }
        if (front.stage == DocumentSlot::Stage::Opening) {
            continue;  // opened just now: its passwords are drawn next round
        }
        // No exception of one document may end the batch, whose records are still to write.
        try {
            FinishSlot(settings, context, front, errors, securedCount, savedCopies);
        } catch (const std::exception& failure) {
            errors.push_back({FormatMessage(kMessageDocumentFailed, front.path), front.path,
                              std::string(failure.what()) + "."});
        }
        front.document.DiscardPending();
        window.pop_front();
        monitor.SetProgress(++done);
    }
}

}  // namespace

bool SecureBatch(BatchSettings& settings, const PathList& inputs, ErrorList& errors,
                 int& securedCount, CProgressMonitorWrapper& monitor,
                 std::vector<std::string>* notices, int jobs) {
    securedCount = 0;
    errors.clear();
    const int total = static_cast<int>(inputs.size());
    if (total < 1) {
        errors.push_back({kMessageNoPdfFiles});
        return false;
    }
    BatchContext context;
    context.monitor = &monitor;
    for (const auto& input : inputs) {
        FileIdentity identity;
        if (IdentityOf(input, identity)) {
            context.inputs.insert(identity);
        }
    }
    // Records would be written into a document, or a replaced password file would take it.
    if (context.IsInput(settings.PasswordFile)) {
        errors.push_back({FormatMessage(kMessagePasswordFileIsInput, settings.PasswordFile)});
        return false;
    }
    if (!EnsureParentFolder(settings.PasswordFile)) {
        errors.push_back({kMessageCantCreatePasswordFile});
        return false;
    }
    std::string openError;
    if (!OpenPasswordFile(settings, openError)) {
        // Never leave the user with an empty reason.
        errors.push_back({openError.empty()
                              ? FormatMessage(kMessageCannotOpenPasswordFile, settings.PasswordFile)
                              : openError});
        return false;
    }
    if (const std::string notice = PasswordFileNotice(settings);
        !notice.empty() && notices != nullptr) {
        notices->push_back(notice);
    }

    SeedForBatch();
    ResetUsedPasswords(settings.Password, inputs.size());
    std::vector<std::string> savedCopies;  // of this batch, removed if their records are lost
    {
        ShownMonitor shown(monitor, total);
        if (jobs > 1) {
            RunParallel(settings, context, inputs, jobs, errors, securedCount, savedCopies);
        }
        for (int i = 0; i < total && jobs <= 1; ++i) {
            monitor.SetProgress(i);
            if (monitor.IsCancelled()) {
                break;
            }
            const std::string& path = inputs[static_cast<std::size_t>(i)];
            // No exception of one document may end the batch, whose records are still to write.
            try {
                CAcrobatDoc document;
                if (!document.Open(path)) {
                    errors.push_back({FormatMessage(kMessageCannotOpenInput, path), path,
                                      document.LastFailure()});
                    continue;
                }
                monitor.SetDetailText(
                    FormatMessage(kMessageSecuringAndSaving, document.GetFileName(true)));
                std::string errorText;
                std::string savedCopy;
                std::string reason;
                if (SecureOneDocument(settings, context, document, path, errorText, savedCopy,
                                      reason)) {
                    ++securedCount;
                    if (!savedCopy.empty()) {
                        savedCopies.push_back(savedCopy);
                    }
                } else {
                    errors.push_back({errorText, path, reason});
                }
            } catch (const std::exception& failure) {
                errors.push_back({FormatMessage(kMessageDocumentFailed, path), path,
                                  std::string(failure.what()) + "."});
            }
        }
        // The XML file, or a replaced CSV file, is written only now. When that fails its
        // records stay in the journal for the next run; when even the journal is gone the copies
        // could never be opened, so they are removed and nothing counts as secured.
        std::string closeError;
        bool recordsKept = false;
        if (!ClosePasswordFileChecked(settings, closeError, &recordsKept)) {
            errors.push_back({closeError});
            if (!recordsKept) {
                for (const auto& copy : savedCopies) {
                    RemoveFile(copy);
                }
                securedCount = 0;
            }
        }
        monitor.Hide();
        settings.Password.UsedPasswords.clear();
    }
    return true;
}

bool SecureDocument(BatchSettings& settings, CAcrobatDoc& document, std::string& errorText,
                    std::string* savedCopy, std::string* reason) {
    BatchContext context;
    std::string copy;
    std::string why;
    const bool secured =
        SecureOneDocument(settings, context, document, std::string(), errorText, copy, why);
    if (savedCopy != nullptr) {
        *savedCopy = copy;
    }
    if (reason != nullptr) {
        *reason = why;
    }
    return secured;
}
