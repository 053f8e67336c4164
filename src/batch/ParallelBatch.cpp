#include "batch/ParallelBatch.h"

#include "batch/BatchOutcomes.h"
#include "batch/DocumentSecuring.h"
#include "batch/OutputNaming.h"
#include "passwords/PasswordFile.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "plugin/CAcrobatDoc.h"
#include "plugin/HostCalls.h"

#include "platform/WorkerProcesses.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

using namespace batch_detail;

namespace {

enum class Stage { kOpening, kOpened, kSecuring, kReady };

// One document of a parallel batch: opened, then secured and saved (and read back) in a worker,
// then recorded and placed here. In a worker `document` is the open document; here it holds the
// pending copy the worker handed back.
struct DocumentSlot {
    std::string path;
    CAcrobatDoc document;
    bool ok = true;
    bool opened = false;
    std::string name;
    DocumentPasswords drawn;
    BatchError error;
    DocumentRepairs repairs;
    Stage stage = Stage::kOpening;  // kReady: nothing left to do but record and place it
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
    ReachTestStep("copy-saved", slot.path.c_str());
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
        NoteRepairs(slot.path, slot.repairs, notices);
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
    NoteRepairs(slot.path, slot.repairs, notices);
}

// The batch on `jobs` worker processes (see WorkerProcesses.h). A worker opens a document, and
// once its passwords are drawn secures it, writes its pending copy and reads it back, and hands
// the copy's descriptor back; this process alone draws passwords, chooses names, writes records
// and places copies. What the order of the run fixes stays in input order: passwords are drawn
// for opened documents in input order and travel to the worker with the job, and records and
// placements happen in input order, so that a seeded run gives the same results for any number
// of jobs. A worker that stops fails only its document, and a new one takes its place. A cancel
// starts no new document; those under way are finished and recorded. An abandoned run stops the
// workers at once.
class ParallelBatch {
  public:
    ParallelBatch(BatchSettings& settings, const BatchContext& context, const PathList& inputs,
                  int jobs, ErrorList& errors, std::vector<std::string>* notices, int& securedCount,
                  PlacedCopies& savedCopies, std::vector<InputOutcome>& outcomes)
        : settings_(settings),
          context_(context),
          inputs_(inputs),
          jobs_(jobs),
          // Documents under way at once: one per worker, and one more that a worker finished
          // while an earlier one is still to be recorded (it holds only its copy's descriptor).
          windowSize_(static_cast<std::size_t>(jobs) + 1),
          securing_(settings.Policy.HasOpenPassword || settings.Policy.HasPermissionPassword),
          errors_(errors),
          notices_(notices),
          securedCount_(securedCount),
          savedCopies_(savedCopies),
          outcomes_(outcomes) {}

    // False, with nothing done, when no worker could be started.
    bool Run() {
        WorkerProcesses workers(jobs_, [this](const std::string& job) { return ServeJob(job); });
        if (workers.Count() == 0) {
            return false;
        }
        workers_ = &workers;
        held_.assign(static_cast<std::size_t>(workers.Count()), nullptr);
        usable_.assign(static_cast<std::size_t>(workers.Count()), true);
        for (;;) {
            FinishReadySlots();
            StartDocuments();
            if (window_.empty()) {
                return true;
            }
            if (context_.Abandoned() && !killed_) {
                killed_ = true;
                workers.KillBusy();
            }
            WorkerProcesses::Event event;
            if (!workers.Wait(event)) {
                return true;  // nothing under way can end any more; the rest counts as not started
            }
            if (event.worker < 0) {
                continue;  // a signal: look at the monitor again
            }
            DocumentSlot* slot =
                std::exchange(held_[static_cast<std::size_t>(event.worker)], nullptr);
            if (event.stopped) {
                WorkerStopped(event.worker, slot, event.howStopped);
            } else if (slot != nullptr) {
                TakeReply(event.worker, *slot, std::move(event.reply));
            } else if (event.reply.descriptor >= 0) {
                ::close(event.reply.descriptor);
            }
            DrawPasswordsInOrder();
        }
    }

  private:
    static constexpr char kOpenJob = 'O';
    static constexpr char kSecureJob = 'S';

    // ---- in a worker ----

    WorkerMessage ServeJob(const std::string& job) {
        MessageReader reader(job);
        std::string kind;
        reader.Get(kind);
        if (kind == std::string(1, kOpenJob)) {
            workerSlot_ = std::make_unique<DocumentSlot>();
            DocumentSlot& slot = *workerSlot_;
            reader.Get(slot.path);
            RunSlotStep(slot, OpenInSlot);
            MessageWriter reply;
            reply.Put(slot.ok)
                .Put(slot.opened)
                .Put(slot.name)
                .Put(slot.error.message)
                .Put(slot.error.reason);
            if (!slot.ok) {
                workerSlot_.reset();
            }
            return {reply.Take(), -1};
        }
        std::unique_ptr<DocumentSlot> held = std::move(workerSlot_);
        if (!held) {
            return {
                MessageWriter().Put(false).Put(std::string("Error securing a document.")).Take(),
                -1};
        }
        DocumentSlot& slot = *held;
        StandardSecuritySettings& security = slot.drawn.security;
        security = settings_.Policy.Security;
        security.PasswordProtect = securing_;
        reader.Get(security.Password);
        reader.Get(security.PermPassword);
        RunSlotStep(slot,
                    [this](DocumentSlot& secured) { SecureInSlot(settings_, context_, secured); });
        int descriptor = -1;
        std::string hiddenPath;
        if (slot.ok) {
            slot.repairs = slot.document.Repairs();
            if (slot.document.HasPending() &&
                !slot.document.HandOverPending(descriptor, hiddenPath)) {
                slot.ok = false;
                slot.error = {FormatMessage(kMessageDocumentFailed, slot.path), slot.path,
                              slot.document.LastFailure()};
            }
        }
        MessageWriter reply;
        reply.Put(slot.ok)
            .Put(slot.error.message)
            .Put(slot.error.reason)
            .Put(std::uint64_t{slot.repairs.warnings})
            .Put(hiddenPath);
        return {reply.Take(), descriptor};
    }

    // ---- in this process ----

    bool CanStartDocument() const {
        return next_ < inputs_.size() && window_.size() < windowSize_ &&
               !context_.monitor->IsCancelled();
    }

    void StartDocuments() {
        for (std::size_t worker = 0; worker < held_.size() && CanStartDocument(); ++worker) {
            if (held_[worker] != nullptr || !usable_[worker]) {
                continue;
            }
            auto started = std::make_unique<DocumentSlot>();
            DocumentSlot& slot = *started;
            slot.path = inputs_[next_++];
            window_.push_back(std::move(started));
            held_[worker] = &slot;
            workers_->Send(static_cast<int>(worker),
                           MessageWriter().Put(std::string(1, kOpenJob)).Put(slot.path).Take());
        }
    }

    void TakeReply(int worker, DocumentSlot& slot, WorkerMessage reply) {
        MessageReader reader(reply.bytes);
        bool read = reader.Get(slot.ok);
        if (slot.stage == Stage::kOpening) {
            read = read && reader.Get(slot.opened) && reader.Get(slot.name) &&
                   reader.Get(slot.error.message) && reader.Get(slot.error.reason);
            slot.stage = slot.ok ? Stage::kOpened : Stage::kReady;
            if (slot.ok) {
                held_[static_cast<std::size_t>(worker)] = &slot;  // the document stays open there
            }
        } else {
            std::string hiddenPath;
            read = read && reader.Get(slot.error.message) && reader.Get(slot.error.reason) &&
                   reader.Get(slot.repairs.warnings) && reader.Get(hiddenPath);
            slot.stage = Stage::kReady;
            if (read && slot.ok && reply.descriptor >= 0 &&
                !slot.document.AdoptPending(std::exchange(reply.descriptor, -1), hiddenPath,
                                            context_.outputFolder, slot.path)) {
                slot.ok = false;
                slot.error = {FormatMessage(kMessageDocumentFailed, slot.path), slot.path,
                              slot.document.LastFailure()};
            }
        }
        if (reply.descriptor >= 0) {
            ::close(reply.descriptor);
        }
        slot.error.input = slot.path;
        if (!read) {
            held_[static_cast<std::size_t>(worker)] = nullptr;
            slot.ok = false;
            slot.stage = Stage::kReady;
            slot.error = {FormatMessage(kMessageDocumentFailed, slot.path), slot.path, {}};
        }
    }

    // The worker that held `slot` (if any) stopped: the document fails, and a new worker takes
    // the place of the old one unless the run is abandoned.
    void WorkerStopped(int worker, DocumentSlot* slot, const std::string& how) {
        if (slot != nullptr) {
            slot->ok = false;
            slot->stage = Stage::kReady;
            slot->error = {FormatMessage(kMessageDocumentFailed, slot->path), slot->path,
                           context_.Abandoned()
                               ? std::string(kReasonInterrupted)
                               : "The worker securing this document stopped: " + how + "."};
        }
        std::string error;
        if (context_.Abandoned() || !workers_->Restart(worker, error)) {
            usable_[static_cast<std::size_t>(worker)] = false;
        }
    }

    DocumentSlot& SlotAt(std::size_t index) { return *window_[index - finished_]; }

    // Draws passwords for the opened documents that follow those already drawn for, and sends
    // them to their workers; a document that failed, or that nothing is to be secured of, is
    // ready at once.
    void DrawPasswordsInOrder() {
        while (drawn_ < next_ && SlotAt(drawn_).stage != Stage::kOpening) {
            DocumentSlot& slot = SlotAt(drawn_++);
            if (slot.stage != Stage::kOpened) {
                continue;
            }
            const std::size_t worker = WorkerHolding(slot);
            if (!securing_ || context_.Abandoned()) {
                if (context_.Abandoned()) {
                    slot.ok = false;
                    slot.error = {FormatMessage(kMessageDocumentFailed, slot.path), slot.path,
                                  kReasonInterrupted};
                }
                slot.stage = Stage::kReady;
                held_[worker] = nullptr;  // the next open there closes the document
                continue;
            }
            std::string errorText;
            if (!DrawPasswords(settings_, slot.path, slot.name, slot.drawn, errorText)) {
                slot.ok = false;
                slot.error = {errorText, slot.path, {}};
                slot.stage = Stage::kReady;
                held_[worker] = nullptr;
                continue;
            }
            slot.stage = Stage::kSecuring;
            workers_->Send(static_cast<int>(worker), MessageWriter()
                                                         .Put(std::string(1, kSecureJob))
                                                         .Put(slot.drawn.security.Password)
                                                         .Put(slot.drawn.security.PermPassword)
                                                         .Take());
        }
    }

    std::size_t WorkerHolding(const DocumentSlot& slot) const {
        return static_cast<std::size_t>(std::find(held_.begin(), held_.end(), &slot) -
                                        held_.begin());
    }

    // Records and places the ready documents at the front of the window, in order.
    void FinishReadySlots() {
        while (!window_.empty() && window_.front()->stage == Stage::kReady) {
            std::unique_ptr<DocumentSlot> slot = std::move(window_.front());
            window_.pop_front();
            const std::size_t index = finished_++;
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
        }
    }

    BatchSettings& settings_;
    const BatchContext& context_;
    const PathList& inputs_;
    const int jobs_;
    const std::size_t windowSize_;
    const bool securing_;
    ErrorList& errors_;
    std::vector<std::string>* notices_;
    int& securedCount_;
    PlacedCopies& savedCopies_;
    std::vector<InputOutcome>& outcomes_;  // one per input
    int done_ = 0;

    WorkerProcesses* workers_ = nullptr;
    std::vector<DocumentSlot*> held_;  // per worker: the document it works on or holds open
    std::vector<bool> usable_;         // per worker: false once it stopped for good
    bool killed_ = false;
    // Documents started and not yet finished, in input order; the first has index `finished_`.
    std::deque<std::unique_ptr<DocumentSlot>> window_;
    std::size_t next_ = 0;      // inputs started
    std::size_t drawn_ = 0;     // documents whose passwords are drawn (or not needed)
    std::size_t finished_ = 0;  // documents recorded and placed (or failed)

    std::unique_ptr<DocumentSlot> workerSlot_;  // in a worker: its open document
};

}  // namespace

namespace batch_detail {

bool RunParallelBatch(BatchSettings& settings, const BatchContext& context, const PathList& inputs,
                      int jobs, ErrorList& errors, std::vector<std::string>* notices,
                      int& securedCount, PlacedCopies& savedCopies,
                      std::vector<InputOutcome>& outcomes) {
    return ParallelBatch(settings, context, inputs, jobs, errors, notices, securedCount,
                         savedCopies, outcomes)
        .Run();
}

}  // namespace batch_detail
