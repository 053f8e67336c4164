#include "batch/ParallelBatch.h"

#include "batch/BatchOutcomes.h"
#include "batch/DocumentSecuring.h"
#include "batch/OutputNaming.h"
#include "passwords/PasswordFile.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "platform/Translation.h"
#include "plugin/CAcrobatDoc.h"
#include "plugin/HostCalls.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

using namespace batch_detail;

namespace {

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
        slot.error = {FormatMessage(Tr(kMessageCannotOpenInput), slot.path), slot.path,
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
        slot.error = {FormatMessage(Tr(kMessageApplySecurityFailed), slot.name), slot.path,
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
        slot.error = {FormatMessage(Tr(kMessageSaveFailed),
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
        slot.error = {FormatMessage(Tr(kMessageDocumentFailed), slot.path), slot.path,
                      std::string(failure.what()) + "."};
    } catch (...) {
        slot.ok = false;
        slot.error = {FormatMessage(Tr(kMessageDocumentFailed), slot.path), slot.path, {}};
    }
}

// Record and placement of a slot whose work is done; in input order, one slot at a time.
void FinishSlot(BatchSettings& settings, const BatchContext& context, DocumentSlot& slot,
                ErrorList& errors, std::vector<std::string>* notices, int& securedCount,
                PlacedCopies& savedCopies, std::string& recorded) {
    if (slot.opened) {
        context.monitor->SetDetailText(FormatMessage(Tr(kMessageSecuringAndSaving), slot.name));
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
            errors.push_back(
                {FormatMessage(Tr(kMessageRecordFailed), slot.name), slot.path, reason});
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
// time, so that a seeded run gives the same results for any number of jobs. A cancel, or a
// document that failed because the disk is full, starts no new document; those under way are
// finished and recorded, or fail.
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

    // True when a full disk stopped the run.
    bool Run() {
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
        return diskFull_;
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
                // Seen at once, so that no document starts while this one waits for its turn.
                diskFull_ = diskFull_ || (!slot.ok && MeansDiskFull(slot.error));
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
        return next_ < inputs_.size() && window_.size() < windowSize_ && !diskFull_ &&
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
            std::string reason;
            if (!DrawPasswords(settings_, slot.path, slot.name, slot.drawn, errorText, reason)) {
                slot.ok = false;
                slot.error = {errorText, slot.path, reason};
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
                errors_.push_back({FormatMessage(Tr(kMessageDocumentFailed), slot->path),
                                   slot->path, std::string(failure.what()) + "."});
            }
            NoteOutcome(outcomes_[index], errors_, errorsBefore, recorded);
            slot->document.DiscardPending();
            context_.monitor->SetProgress(++done_);
            slot.reset();
            lock.lock();
            diskFull_ =
                diskFull_ || (errors_.size() > errorsBefore && MeansDiskFull(errors_.back()));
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
    bool diskFull_ = false;  // a document failed because the disk is full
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
