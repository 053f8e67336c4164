#include "batch/BatchProcessor.h"

#include "batch/OutputNaming.h"
#include "batch/Verify.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordGenerator.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "plugin/CAcrobatDoc.h"
#include "plugin/HostCalls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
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

// The copies a batch placed, kept in one block of text: a large batch places many thousands.
class PlacedCopies {
  public:
    void Add(const std::string& path) {
        paths_ += path;
        paths_ += '\0';
    }
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (std::size_t start = 0; start < paths_.size();) {
            const std::size_t end = paths_.find('\0', start);
            visit(paths_.substr(start, end - start));
            start = end + 1;
        }
    }

  private:
    std::string paths_;
};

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
    std::vector<FileIdentity> inputs;  // sorted; never a target of a copy or the password file
    // The output folder resolved once at the start (absolute, links resolved): copies go there
    // and records name them there, so a record holds wherever it is read from.
    std::string outputFolder;
    CProgressMonitorWrapper* monitor = nullptr;

    bool IsInput(const std::string& path) const {
        FileIdentity identity;
        return IdentityOf(path, identity) &&
               std::binary_search(inputs.begin(), inputs.end(), identity);
    }
    bool Abandoned() const { return monitor != nullptr && monitor->IsAbandoned(); }

    // Copies this run placed by replacing (kept only then): overwriting is for earlier runs'
    // files, never for a copy of the same run. Written only by the one thread that records and
    // places, in input order.
    mutable std::set<FileIdentity> replacingPlaced;
    bool PlacedByThisRun(const std::string& path) const {
        FileIdentity identity;
        return !replacingPlaced.empty() && IdentityOf(path, identity) &&
               replacingPlaced.count(identity) != 0;
    }
};

struct DocumentPasswords {
    StandardSecuritySettings security;
    std::string openPassword;
    std::string permissionsPassword;
};

// With overwriting, every copy takes its input's name in the output folder. Returns the first
// input whose copy would take the place of an input (another, or itself) and that place, else
// empty texts; the placement checks again, for names that change while the run goes on.
std::pair<std::string, std::string> InputACopyWouldReplace(const BatchSettings& settings,
                                                           const BatchContext& context,
                                                           const PathList& inputs) {
    const SecurityPolicy& policy = settings.Policy;
    if (!settings.SaveFile || settings.DoNotOverwrite ||
        (!policy.HasOpenPassword && !policy.HasPermissionPassword)) {
        return {};
    }
    for (const auto& input : inputs) {
        const auto slash = input.find_last_of('/');
        const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
        if (std::string target =
                MakeOutputPath(settings.OutputFolder, settings.KeepTreeFolder, input, name);
            context.IsInput(target)) {
            return {input, std::move(target)};
        }
    }
    return {};
}

// The batch's view of its inputs: their identities, sorted.
BatchContext ContextOf(const PathList& inputs) {
    BatchContext context;
    for (const auto& input : inputs) {
        FileIdentity identity;
        if (IdentityOf(input, identity)) {
            context.inputs.push_back(identity);
        }
    }
    std::sort(context.inputs.begin(), context.inputs.end());
    return context;
}

std::optional<BatchError> WriteOverAnInput(const BatchSettings& settings,
                                           const BatchContext& context, const PathList& inputs) {
    // Records would be written into a document, or a replaced password file would take it.
    for (const std::string& own :
         {settings.PasswordFile, PasswordJournalPath(settings.PasswordFile),
          RescuedRecordsPath(settings.PasswordFile)}) {
        if (context.IsInput(own)) {
            return BatchError{FormatMessage(kMessagePasswordFileIsInput, own)};
        }
    }
    // Opening the password file removes what looks like a temporary file left by a run that died.
    for (const auto& input : inputs) {
        if (NamesPasswordFileTemporary(settings.PasswordFile, input)) {
            return BatchError{
                FormatMessage(kMessagePasswordFileTemporaryIsInput, settings.PasswordFile) + " " +
                input + "."};
        }
    }
    if (FileHoldsPdfDocument(settings.PasswordFile)) {
        return BatchError{FormatMessage(kMessagePasswordFileIsDocument, settings.PasswordFile)};
    }
    if (const auto [input, replaced] = InputACopyWouldReplace(settings, context, inputs);
        !input.empty()) {
        return BatchError{FormatMessage(kMessageCopyWouldReplaceInput, input) + " " + replaced +
                              "; inputs are never replaced.",
                          input};
    }
    return std::nullopt;
}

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
                    const std::string& input, const std::string& name,
                    const DocumentPasswords& drawn, std::string& outputPath, std::string& errorText,
                    std::string& reason) {
    const std::string wanted =
        MakeOutputPath(context.outputFolder, settings.KeepTreeFolder, input, name);
    const bool replace = !settings.DoNotOverwrite;
    if (const std::string subfolder = SubfolderBelow(settings.KeepTreeFolder, input);
        !subfolder.empty()) {
        if (const int error = MakeFoldersBelow(context.outputFolder, subfolder); error != 0) {
            errorText = FormatMessage(kMessageSaveFailed, wanted);
            reason = error == ELOOP ? kReasonFolderIsLink : ErrorReason(error);
            return false;
        }
    }
    // Every round either places the copy or finds its name taken by something that was not
    // there a moment ago; a bounded number of rounds keeps a busy folder from holding the run.
    constexpr int kRounds = 1000;
    for (int round = 0; round < kRounds; ++round) {
        outputPath = ChooseOutputPath(wanted, replace, [&context](const std::string& candidate) {
            return context.PlacedByThisRun(candidate);
        });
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
                if (replace) {
                    if (FileIdentity placed; IdentityOf(outputPath, placed)) {
                        context.replacingPlaced.insert(placed);
                    }
                }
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

// Tells of a secured document whose input had to be repaired.
void NoteRepairs(const std::string& input, CAcrobatDoc& document,
                 std::vector<std::string>* notices) {
    if (notices == nullptr) {
        return;
    }
    if (const DocumentRepairs repairs = document.Repairs(); repairs.warnings > 0) {
        notices->push_back(RepairsNotice(input, repairs.warnings));
    }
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
    if (!copy.Save(context.outputFolder, reason)) {
        errorText = FormatMessage(
            kMessageSaveFailed,
            MakeOutputPath(context.outputFolder, settings.KeepTreeFolder, input, name));
        return false;
    }
    ReachTestStep("copy-saved");
    std::string outputPath;
    if (!RecordAndPlace(settings, context, copy, input, name, drawn, outputPath, errorText,
                        reason)) {
        return false;
    }
    savedCopy = outputPath;
    return true;
}

// One document of a parallel batch: opened, then secured and saved (and read back), then
// recorded and placed.
struct DocumentSlot {
    std::string path;
    CAcrobatDoc document;
    bool ok = true;
    bool opened = false;
    std::string name;
    DocumentPasswords drawn;
    BatchError error;
    // Guarded by ParallelBatch::mutex_.
    bool openDone = false;
    bool ready = false;  // nothing left to do but record and place it
};

void OpenInSlot(DocumentSlot& slot) {
    if (!slot.document.Open(slot.path)) {
        slot.ok = false;
        slot.error = {FormatMessage(kMessageCannotOpenInput, slot.path), slot.path,
                      slot.document.LastFailure()};
        return;
    }
    ReachTestStep("input-opened", slot.path.c_str());
    slot.opened = true;
    slot.name = slot.document.GetFileName(true);
}

// Security and the pending copy; on a failure the pending copy is dropped.
void SecureInSlot(const BatchSettings& settings, const BatchContext& context, DocumentSlot& slot) {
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
    if (!slot.document.SavePending(context.outputFolder, reason)) {
        slot.document.DiscardPending();
        slot.ok = false;
        slot.error = {FormatMessage(kMessageSaveFailed,
                                    MakeOutputPath(context.outputFolder, settings.KeepTreeFolder,
                                                   slot.path, slot.name)),
                      slot.path, reason};
        return;
    }
    ReachTestStep("copy-saved");
}

// Runs one step of a slot's work; an exception fails the document, never the batch.
template <typename Step>
void RunSlotStep(DocumentSlot& slot, Step step) {
    try {
        step(slot);
    } catch (const std::exception& failure) {
        slot.ok = false;
        slot.error = {FormatMessage(kMessageDocumentFailed, slot.path), slot.path,
                      std::string(failure.what()) + "."};
    } catch (...) {
        slot.ok = false;
        slot.error = {FormatMessage(kMessageDocumentFailed, slot.path), slot.path, {}};
    }
}

// The outcome of a document that was tried: secured when it has a record (`recorded`, what the
// record names), else failed with the error the try added.
void NoteOutcome(InputOutcome& outcome, const ErrorList& errors, std::size_t errorsBefore,
                 const std::string& recorded) {
    if (!recorded.empty()) {
        outcome.status = InputStatus::kSecured;
        outcome.copy = recorded;
    } else if (errors.size() > errorsBefore) {
        const BatchError& error = errors.back();
        outcome.status = InputStatus::kFailed;
        outcome.reason = error.reason.empty() ? error.message : error.reason;
    }
}

// Sets `record` of the secured outcomes to where their records are in the password file. The
// run's records are the file's last ones, in input order; each is matched by what it names, so
// that a record is never given to the wrong input. Leaves them empty when the file cannot be
// read back.
void LocateRecords(const std::string& passwordFile, std::vector<InputOutcome>& outcomes) {
    std::vector<StoredPasswordRecord> records;
    std::string error;
    if (!ReadPasswordRecords(passwordFile, records, error)) {
        return;
    }
    auto record = records.rbegin();
    for (auto outcome = outcomes.rbegin(); outcome != outcomes.rend(); ++outcome) {
        if (outcome->status != InputStatus::kSecured) {
            continue;
        }
        if (record == records.rend() || record->path != outcome->copy) {
            return;
        }
        outcome->record = record->where;
        ++record;
    }
}

// Record and placement of a slot whose work is done; in input order, one slot at a time.
void FinishSlot(BatchSettings& settings, const BatchContext& context, DocumentSlot& slot,
                ErrorList& errors, std::vector<std::string>* notices, int& securedCount,
                PlacedCopies& savedCopies, std::string& recorded) {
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
        recorded = slot.name;
        NoteRepairs(slot.path, slot.document, notices);
        return;
    }
    PendingCopy copy(slot.document);
    std::string outputPath;
    if (!RecordAndPlace(settings, context, copy, slot.path, slot.name, slot.drawn, outputPath,
                        errorText, reason)) {
        errors.push_back({errorText, slot.path, reason});
        return;
    }
    ++securedCount;
    recorded = outputPath;
    savedCopies.Add(outputPath);
    NoteRepairs(slot.path, slot.document, notices);
}

// The batch on `jobs` threads, this one among them. Every thread takes whatever is due first:
// finishing the oldest documents, securing opened ones, opening the next input. What the order
// of the run fixes stays in input order: passwords are drawn for opened documents in input order
// (under the lock), and names, records and placements happen in input order by one thread at a
// time, so that a seeded run gives the same results for any number of jobs. A cancel starts no
// new document; those under way are finished and recorded.
class ParallelBatch {
  public:
    ParallelBatch(BatchSettings& settings, const BatchContext& context, const PathList& inputs,
                  int jobs, ErrorList& errors, std::vector<std::string>* notices, int& securedCount,
                  PlacedCopies& savedCopies, std::vector<InputOutcome>& outcomes)
        : settings_(settings),
          context_(context),
          inputs_(inputs),
          jobs_(jobs),
          // Documents under way at once: one more than the threads, so that a thread finds the
          // next document while another records one; each may hold up to 4 MiB of its file in
          // memory.
          windowSize_(static_cast<std::size_t>(jobs) + 1),
          securing_(settings.Policy.HasOpenPassword || settings.Policy.HasPermissionPassword),
          errors_(errors),
          notices_(notices),
          securedCount_(securedCount),
          savedCopies_(savedCopies),
          outcomes_(outcomes) {}

    void Run() {
        std::vector<std::thread> helpers;
        for (int i = 1; i < jobs_; ++i) {
            try {
                helpers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads do the same work
            }
        }
        Work();
        for (auto& helper : helpers) {
            helper.join();
        }
    }

  private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!finishing_ && !window_.empty() && window_.front()->ready) {
                FinishReadySlots(lock);
            } else if (!toSecure_.empty()) {
                DocumentSlot& slot = *toSecure_.front();
                toSecure_.pop_front();
                lock.unlock();
                RunSlotStep(
                    slot, [this](DocumentSlot& held) { SecureInSlot(settings_, context_, held); });
                lock.lock();
                slot.ready = true;
                changed_.notify_all();
            } else if (CanStartDocument()) {
                auto started = std::make_unique<DocumentSlot>();
                DocumentSlot& slot = *started;
                slot.path = inputs_[next_++];
                window_.push_back(std::move(started));
                lock.unlock();
                RunSlotStep(slot, OpenInSlot);
                lock.lock();
                slot.openDone = true;
                DrawPasswordsInOrder();
                changed_.notify_all();
            } else if (window_.empty()) {
                // Nothing under way and nothing more to start: the run is over.
                changed_.notify_all();  // the others see the end as well
                return;
            } else {
                changed_.wait(lock);
            }
        }
    }

    bool CanStartDocument() const {
        return next_ < inputs_.size() && window_.size() < windowSize_ &&
               !context_.monitor->IsCancelled();
    }

    DocumentSlot& SlotAt(std::size_t index) { return *window_[index - finished_]; }

    // Draws passwords for the opened documents that follow those already drawn for; a document
    // that failed, or that nothing is to be secured of, is ready at once. Called under the lock.
    void DrawPasswordsInOrder() {
        while (drawn_ < next_ && SlotAt(drawn_).openDone) {
            DocumentSlot& slot = SlotAt(drawn_++);
            if (!slot.ok || !securing_) {
                slot.ready = true;
                continue;
            }
            std::string errorText;
            if (!DrawPasswords(settings_, slot.path, slot.name, slot.drawn, errorText)) {
                slot.ok = false;
                slot.error = {errorText, slot.path, {}};
                slot.ready = true;
                continue;
            }
            toSecure_.push_back(&slot);
        }
    }

    // Records and places the ready documents at the front of the window, in order, with the
    // lock released while each is finished; one thread at a time does this.
    void FinishReadySlots(std::unique_lock<std::mutex>& lock) {
        finishing_ = true;
        while (!window_.empty() && window_.front()->ready) {
            std::unique_ptr<DocumentSlot> slot = std::move(window_.front());
            window_.pop_front();
            const std::size_t index = finished_++;
            lock.unlock();
            const std::size_t errorsBefore = errors_.size();
            std::string recorded;
            // No exception of one document may end the batch, whose records are still to write.
            try {
                FinishSlot(settings_, context_, *slot, errors_, notices_, securedCount_,
                           savedCopies_, recorded);
            } catch (const std::exception& failure) {
                errors_.push_back({FormatMessage(kMessageDocumentFailed, slot->path), slot->path,
                                   std::string(failure.what()) + "."});
            }
            NoteOutcome(outcomes_[index], errors_, errorsBefore, recorded);
            slot->document.DiscardPending();
            context_.monitor->SetProgress(++done_);
            slot.reset();
            lock.lock();
        }
        finishing_ = false;
        changed_.notify_all();  // room in the window
    }

    BatchSettings& settings_;
    const BatchContext& context_;
    const PathList& inputs_;
    const int jobs_;
    const std::size_t windowSize_;
    const bool securing_;
    // Written only by the thread that finishes documents.
    ErrorList& errors_;
    std::vector<std::string>* notices_;
    int& securedCount_;
    PlacedCopies& savedCopies_;
    std::vector<InputOutcome>& outcomes_;  // one per input
    int done_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Documents started and not yet finished, in input order; the first has index `finished_`.
    std::deque<std::unique_ptr<DocumentSlot>> window_;
    std::deque<DocumentSlot*> toSecure_;  // opened, passwords drawn, in input order
    std::size_t next_ = 0;                // inputs started
    std::size_t drawn_ = 0;               // documents whose passwords are drawn (or not needed)
    std::size_t finished_ = 0;            // documents recorded and placed (or failed)
    bool finishing_ = false;
};

}  // namespace

const char* StatusText(InputStatus status) {
    switch (status) {
        case InputStatus::kSecured:
            return "secured";
        case InputStatus::kFailed:
            return "failed";
        case InputStatus::kNotProcessed:
            break;
    }
    return "not processed";
}

std::string RepairsNotice(const std::string& input, std::uint32_t warnings) {
    return input + ": secured after repairs: " + std::to_string(warnings) +
           (warnings == 1 ? " warning" : " warnings");
}

bool SecureBatch(BatchSettings& settings, const PathList& inputs, ErrorList& errors,
                 int& securedCount, CProgressMonitorWrapper& monitor,
                 std::vector<std::string>* notices, int jobs, std::vector<InputOutcome>* outcomes) {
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
            ParallelBatch(settings, context, inputs, jobs, errors, notices, securedCount,
                          savedCopies, results)
                .Run();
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
        } else if (outcomes != nullptr) {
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

std::optional<BatchError> BatchWouldWriteOverAnInput(const BatchSettings& settings,
                                                     const PathList& inputs) {
    return WriteOverAnInput(settings, ContextOf(inputs), inputs);
}

bool SecureDocument(BatchSettings& settings, CAcrobatDoc& document, std::string& errorText,
                    std::string* savedCopy, std::string* reason) {
    BatchContext context;
    context.outputFolder = ResolvedFolderPath(settings.OutputFolder);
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
