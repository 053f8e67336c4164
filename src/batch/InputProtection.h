// A batch never writes over its inputs: not with a copy, not with its password file or the files
// that go with it.
#pragma once

#include "batch/BatchContext.h"
#include "batch/BatchProcessor.h"

#include <optional>

namespace batch_detail {

// Why a batch over `inputs` would write over one of them (see SecureBatch), or nothing.
std::optional<BatchError> WriteOverAnInput(const BatchSettings& settings,
                                           const BatchContext& context, const PathList& inputs);

}  // namespace batch_detail
