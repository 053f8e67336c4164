// What became of each input of a batch, where its record is, and the notices of repaired
// inputs.
#pragma once

#include "batch/BatchProcessor.h"

#include <cstddef>
#include <string>
#include <vector>

namespace batch_detail {

// Tells of a secured document whose input had to be repaired.
void NoteRepairs(const std::string& input, CAcrobatDoc& document,
                 std::vector<std::string>* notices);

// The outcome of a document that was tried: secured when it has a record (`recorded`, what the
// record names), else failed with the error the try added.
void NoteOutcome(InputOutcome& outcome, const ErrorList& errors, std::size_t errorsBefore,
                 const std::string& recorded);

// Sets `record` of the secured outcomes to where their records are in the password file. The
// run's records are the file's last ones, in input order; each is matched by what it names, so
// that a record is never given to the wrong input. Leaves them empty when the file cannot be
// read back.
void LocateRecords(const std::string& passwordFile, std::vector<InputOutcome>& outcomes);

}  // namespace batch_detail
