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
#include <map>
#include <memory>
#include <tuple>
#include <utility>

using namespace batch_detail;

namespace {

enum class Stage {
    kWaiting,   // to be opened by the next worker with room (again, after its worker stopped)
    kOpening,   // with a worker
    kOpened,    // open in its worker, waiting for its passwords
    kSecuring,  // with its passwords in its worker
    kReady,     // nothing left to do but record and place it
    kDropped,   // opened, not yet secured, when the run was cancelled: counts as not started
};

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
    Stage stage = Stage::kWaiting;
    std::uint64_t index = 0;    // in the run's inputs
    int worker = -1;            // the worker it is with
    bool hasPasswords = false;  // drawn
    bool cancelled = false;     // to be dropped once its worker answers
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
// of jobs. A worker opens its next document while this process draws the passwords of the one
// before, so that it never waits for this process.
// A worker that stops fails only the document it was working on, and a new one takes its place
// and the other documents the old one had. A cancel starts no new document: those whose
// passwords are drawn are finished and recorded, those only opened count as not started. An
// abandoned run stops the workers at once.
class ParallelBatch {
  public:
    ParallelBatch(BatchSettings& settings, const BatchContext& context, const PathList& inputs,
                  int jobs, ErrorList& errors, std::vector<std::string>* notices, int& securedCount,
                  PlacedCopies& savedCopies, std::vector<InputOutcome>& outcomes)
        : settings_(settings),
          context_(context),
          inputs_(inputs),
          jobs_(jobs),
          // Documents with their passwords drawn and not yet recorded: one per worker, and one
          // more that a worker finished while an earlier one is still to be recorded (it holds
          // only its copy's descriptor).
          drawnAtMost_(static_cast<std::size_t>(jobs) + 1),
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
        const auto count = static_cast<std::size_t>(workers.Count());
        awaiting_.assign(count, {});
        assigned_.assign(count, 0);
        usable_.assign(count, true);
        for (;;) {
            // Until nothing moves: a finished document makes room for drawing, a drawing that
            // fails makes a document ready, and either makes room for a new one.
            auto before = Progress();
            do {
                before = Progress();
                FinishReadySlots();
                DrawPasswordsInOrder();
                StartDocuments();
            } while (before != Progress());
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
                continue;  // a signal: a cancel drops what is not yet drawn
            }
            const auto worker = static_cast<std::size_t>(event.worker);
            if (event.stopped) {
                WorkerStopped(worker, event.howStopped);
            } else {
                DocumentSlot* slot = awaiting_[worker].front();
                awaiting_[worker].pop_front();
                TakeReply(*slot, std::move(event.reply));
            }
        }
    }

  private:
    static constexpr char kOpenJob = 'O';
    static constexpr char kSecureJob = 'S';
    // Documents a worker has at once: the one it secures and the next it opens.
    static constexpr int kDocumentsPerWorker = 2;

    // ---- in a worker ----

    WorkerMessage ServeJob(const std::string& job) {
        MessageReader reader(job);
        std::string kind;
        std::uint64_t index = 0;
        reader.Get(kind);
        reader.Get(index);
        if (kind == std::string(1, kOpenJob)) {
            auto opened = std::make_unique<DocumentSlot>();
            DocumentSlot& slot = *opened;
            reader.Get(slot.path);
            RunSlotStep(slot, OpenInSlot);
            MessageWriter reply;
            reply.Put(slot.ok)
                .Put(slot.opened)
                .Put(slot.name)
                .Put(slot.error.message)
                .Put(slot.error.reason);
            if (slot.ok) {
                workerSlots_[index] = std::move(opened);
            }
            return {reply.Take(), -1};
        }
        const auto found = workerSlots_.find(index);
        if (found == workerSlots_.end()) {
            return {MessageWriter().Put(false).Take(), -1};  // not open here: the run's fault
        }
        const std::unique_ptr<DocumentSlot> held = std::move(found->second);
        workerSlots_.erase(found);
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

    void Send(DocumentSlot& slot, const std::string& job) {
        const auto worker = static_cast<std::size_t>(slot.worker);
        awaiting_[worker].push_back(&slot);
        workers_->Send(slot.worker, job);
    }

    void SendOpen(DocumentSlot& slot, std::size_t worker) {
        slot.worker = static_cast<int>(worker);
        slot.stage = Stage::kOpening;
        ++assigned_[worker];
        Send(slot,
             MessageWriter().Put(std::string(1, kOpenJob)).Put(slot.index).Put(slot.path).Take());
    }

    void SendSecure(DocumentSlot& slot) {
        slot.stage = Stage::kSecuring;
        Send(slot, MessageWriter()
                       .Put(std::string(1, kSecureJob))
                       .Put(slot.index)
                       .Put(slot.drawn.security.Password)
                       .Put(slot.drawn.security.PermPassword)
                       .Take());
    }

    // The slot is no longer with its worker.
    void Release(DocumentSlot& slot, Stage stage) {
        if (slot.worker >= 0) {
            --assigned_[static_cast<std::size_t>(slot.worker)];
            slot.worker = -1;
        }
        slot.stage = stage;
    }

    void Fail(DocumentSlot& slot, const std::string& reason) {
        slot.ok = false;
        slot.error = {FormatMessage(kMessageDocumentFailed, slot.path), slot.path, reason};
        Release(slot, Stage::kReady);
    }

    bool Cancelled() const { return context_.monitor->IsCancelled(); }

    // Gives every worker with room the documents waiting for a worker, then new ones.
    void StartDocuments() {
        for (std::size_t worker = 0; worker < assigned_.size(); ++worker) {
            while (usable_[worker] && assigned_[worker] < kDocumentsPerWorker) {
                if (DocumentSlot* waiting = NextWaiting()) {
                    SendOpen(*waiting, worker);
                } else if (next_ < inputs_.size() && !Cancelled() &&
                           next_ - finished_ < 2 * static_cast<std::size_t>(jobs_) + 1) {
                    auto started = std::make_unique<DocumentSlot>();
                    started->path = inputs_[next_];
                    started->index = next_++;
                    DocumentSlot& slot = *started;
                    window_.push_back(std::move(started));
                    SendOpen(slot, worker);
                } else {
                    break;
                }
            }
        }
    }

    DocumentSlot* NextWaiting() {
        for (auto& slot : window_) {
            if (slot->stage == Stage::kWaiting) {
                return slot.get();
            }
        }
        return nullptr;
    }

    void TakeReply(DocumentSlot& slot, WorkerMessage reply) {
        MessageReader reader(reply.bytes);
        bool read = reader.Get(slot.ok);
        if (slot.stage == Stage::kOpening) {
            read = read && reader.Get(slot.opened) && reader.Get(slot.name) &&
                   reader.Get(slot.error.message) && reader.Get(slot.error.reason);
            if (!read || !slot.ok) {
                Release(slot, Stage::kReady);
            } else if (slot.cancelled) {
                Release(slot, Stage::kDropped);
            } else if (slot.hasPasswords) {
                SendSecure(slot);  // opened again after its worker stopped
            } else {
                slot.stage = Stage::kOpened;
            }
        } else {
            std::string hiddenPath;
            read = read && reader.Get(slot.error.message) && reader.Get(slot.error.reason) &&
                   reader.Get(slot.repairs.warnings) && reader.Get(hiddenPath);
            Release(slot, Stage::kReady);
            if (read && slot.ok && reply.descriptor >= 0 &&
                !slot.document.AdoptPending(std::exchange(reply.descriptor, -1), hiddenPath,
                                            context_.outputFolder, slot.path)) {
                Fail(slot, slot.document.LastFailure());
            }
        }
        if (reply.descriptor >= 0) {
            ::close(reply.descriptor);
        }
        slot.error.input = slot.path;
        if (!read) {
            Fail(slot, {});
        }
    }

    // The worker stopped: the document it was working on (the first it had not answered for)
    // fails; its other documents wait for another worker, which a new worker takes the place of
    // the old one to be, unless the run is abandoned.
    void WorkerStopped(std::size_t worker, const std::string& how) {
        std::deque<DocumentSlot*> lost = std::move(awaiting_[worker]);
        awaiting_[worker].clear();
        const std::string reason = context_.Abandoned()
                                       ? std::string(kReasonInterrupted)
                                       : "The worker securing this document stopped: " + how + ".";
        if (!lost.empty()) {
            Fail(*lost.front(), reason);
        }
        for (auto& slot : window_) {
            if (slot->worker != static_cast<int>(worker)) {
                continue;
            }
            if (context_.Abandoned()) {
                Fail(*slot, reason);
            } else if (slot->cancelled) {
                Release(*slot, Stage::kDropped);
            } else {
                Release(*slot, Stage::kWaiting);
            }
        }
        std::string error;
        if (context_.Abandoned() || !workers_->Restart(static_cast<int>(worker), error)) {
            usable_[worker] = false;
            if (std::none_of(usable_.begin(), usable_.end(), [](bool usable) { return usable; })) {
                for (auto& slot : window_) {
                    if (slot->stage == Stage::kWaiting) {
                        Fail(*slot, reason);  // no worker is left to take it
                    }
                }
            }
        }
    }

    // What has moved on so far; changes whenever a document was started, drawn for or finished.
    std::tuple<std::size_t, std::size_t, std::size_t> Progress() const {
        return {next_, drawn_, finished_};
    }

    DocumentSlot& SlotAt(std::size_t index) { return *window_[index - finished_]; }

    // Draws passwords for the opened documents that follow those already drawn for, and sends
    // them to their workers; a document that failed, or that nothing is to be secured of, is
    // ready at once. After a cancel nothing more is drawn: the documents not yet drawn for are
    // dropped.
    void DrawPasswordsInOrder() {
        drawn_ = std::max(drawn_, finished_);  // a document that failed to open may be finished
        if (Cancelled()) {
            for (; drawn_ < next_; ++drawn_) {
                DocumentSlot& slot = SlotAt(drawn_);
                if (slot.stage == Stage::kOpening) {
                    slot.cancelled = true;
                } else if (slot.stage == Stage::kOpened || slot.stage == Stage::kWaiting) {
                    Release(slot, Stage::kDropped);
                }
            }
            return;
        }
        while (drawn_ < next_ && drawn_ - finished_ < drawnAtMost_ &&
               SlotAt(drawn_).stage != Stage::kOpening && SlotAt(drawn_).stage != Stage::kWaiting) {
            DocumentSlot& slot = SlotAt(drawn_++);
            if (slot.stage != Stage::kOpened) {
                continue;
            }
            if (!securing_ || context_.Abandoned()) {
                if (context_.Abandoned()) {
                    slot.ok = false;
                    slot.error = {FormatMessage(kMessageDocumentFailed, slot.path), slot.path,
                                  kReasonInterrupted};
                }
                Release(slot, Stage::kReady);  // the worker closes it when it ends
                continue;
            }
            std::string errorText;
            if (!DrawPasswords(settings_, slot.path, slot.name, slot.drawn, errorText)) {
                slot.ok = false;
                slot.error = {errorText, slot.path, {}};
                Release(slot, Stage::kReady);
                continue;
            }
            slot.hasPasswords = true;
            SendSecure(slot);
        }
    }

    // Records and places the ready documents at the front of the window, in order.
    void FinishReadySlots() {
        while (!window_.empty() && (window_.front()->stage == Stage::kReady ||
                                    window_.front()->stage == Stage::kDropped)) {
            std::unique_ptr<DocumentSlot> slot = std::move(window_.front());
            window_.pop_front();
            ++finished_;
            if (slot->stage == Stage::kDropped) {
                continue;  // not started, as far as the run is concerned
            }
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
            NoteOutcome(outcomes_[slot->index], errors_, errorsBefore, recorded);
            slot->document.DiscardPending();
            context_.monitor->SetProgress(++done_);
        }
    }

    BatchSettings& settings_;
    const BatchContext& context_;
    const PathList& inputs_;
    const int jobs_;
    const std::size_t drawnAtMost_;
    const bool securing_;
    ErrorList& errors_;
    std::vector<std::string>* notices_;
    int& securedCount_;
    PlacedCopies& savedCopies_;
    std::vector<InputOutcome>& outcomes_;  // one per input
    int done_ = 0;

    WorkerProcesses* workers_ = nullptr;
    // Per worker: the documents of the jobs it has not answered yet, in the order sent; how many
    // documents it has; whether it can take any (false once it stopped for good).
    std::vector<std::deque<DocumentSlot*>> awaiting_;
    std::vector<int> assigned_;
    std::vector<bool> usable_;
    bool killed_ = false;
    // Documents started and not yet finished, in input order; the first has index `finished_`.
    std::deque<std::unique_ptr<DocumentSlot>> window_;
    std::size_t next_ = 0;      // inputs started
    std::size_t drawn_ = 0;     // documents whose passwords are drawn (or not needed)
    std::size_t finished_ = 0;  // documents recorded and placed, failed or dropped

    std::map<std::uint64_t, std::unique_ptr<DocumentSlot>> workerSlots_;  // in a worker: open ones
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
