// A batch on several threads: documents are opened, secured and written in parallel while
// passwords, names, records and placement keep input order.
#pragma once

#include "batch/BatchContext.h"
#include "batch/BatchProcessor.h"

#include <string>
#include <vector>

namespace batch_detail {

// Secures `inputs` on `jobs` threads, this one among them, with the same results as one thread
// (see ParallelBatch in ParallelBatch.cpp). True when it stopped early because the disk is full.
bool RunParallelBatch(BatchSettings& settings, const BatchContext& context, const PathList& inputs,
                      int jobs, ErrorList& errors, std::vector<std::string>* notices,
                      int& securedCount, PlacedCopies& savedCopies,
                      std::vector<InputOutcome>& outcomes);

}  // namespace batch_detail
