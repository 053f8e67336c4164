// A batch on several worker processes: documents are opened, secured and written in parallel
// while passwords, names, records and placement keep input order in this process.
#pragma once

#include "batch/BatchContext.h"
#include "batch/BatchProcessor.h"

#include <string>
#include <vector>

namespace batch_detail {

// Secures `inputs` on `jobs` worker processes with the same results as one document at a time
// (see ParallelBatch in ParallelBatch.cpp). False, with nothing done, when no worker starts.
bool RunParallelBatch(BatchSettings& settings, const BatchContext& context, const PathList& inputs,
                      int jobs, ErrorList& errors, std::vector<std::string>* notices,
                      int& securedCount, PlacedCopies& savedCopies,
                      std::vector<InputOutcome>& outcomes);

}  // namespace batch_detail
