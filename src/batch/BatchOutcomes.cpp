/*
 * Turns each tried document's result into its InputOutcome and adds a notice when the document
 * needed repairs. After the run it pairs secured outcomes with their records read back from the
 * password file. Status words and the repairs notice feed the result lists.
 */
#include "batch/BatchOutcomes.h"

#include "passwords/PasswordRecords.h"
#include "platform/Translation.h"
#include "plugin/CAcrobatDoc.h"

namespace batch_detail {

void NoteRepairs(const std::string& input, CAcrobatDoc& document,
                 std::vector<std::string>* notices) {
    if (notices == nullptr) {
        return;
    }
    if (const DocumentRepairs repairs = document.Repairs(); repairs.warnings > 0) {
        notices->push_back(RepairsNotice(input, repairs.warnings));
    }
}

void NoteOutcome(InputOutcome& outcome, const ErrorList& errors, std::size_t errorsBefore,
                 const std::string& recorded) {
    // A record decides: the document counts as secured once `recorded` is set. With no record and
    // no new error, the outcome stays kNotProcessed.
    if (!recorded.empty()) {
        outcome.status = InputStatus::kSecured;
        outcome.copy = recorded;
    } else if (errors.size() > errorsBefore) {
        const BatchError& error = errors.back();
        outcome.status = InputStatus::kFailed;
        // The host's reason is preferred; the message is used only when the reason is empty.
        outcome.reason = error.reason.empty() ? error.message : error.reason;
    }
}

void LocateRecords(const std::string& passwordFile, std::vector<InputOutcome>& outcomes) {
    std::vector<StoredPasswordRecord> records;
    std::string error;
    if (!ReadPasswordRecords(passwordFile, records, error)) {
        return;
    }
    // Both lists are walked from their ends, since the run's records are the file's last. The
    // first outcome whose copy differs from the record's path stops the walk, so earlier outcomes
    // keep an empty `record` rather than a wrong one.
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

}  // namespace batch_detail

const char* StatusText(InputStatus status) {
    switch (status) {
        case InputStatus::kSecured:
            return "secured";
        case InputStatus::kFailed:
            return "failed";
        case InputStatus::kAlreadySecured:
            return "already secured";
        case InputStatus::kNotProcessed:
            break;
    }
    return "not processed";
}

std::string RepairsNotice(const std::string& input, std::uint32_t warnings) {
    // TRANSLATORS: {0} is the document, {1} the number of warnings.
    return FillIn(TrCount("{0}: secured after repairs: {1} warning",
                          "{0}: secured after repairs: {1} warnings", warnings),
                  {input, std::to_string(warnings)});
}
