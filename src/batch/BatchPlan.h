// What a batch would do, found without writing anything: for every input, the path its secured
// copy would get (numbered names included) or what would stop it.
#pragma once

#include "batch/InputCollection.h"
#include "settings/BatchSettings.h"

#include <string>
#include <vector>

struct PlannedDocument {
    std::string input;
    std::string output;   // where the copy would go; empty when something would stop it
    std::string problem;  // the failure the run would report, with its reason; empty when none
    std::string reason;   // the reason alone, without the input's path
    // With overwriting: `output` again when a file is there (an earlier run's) that the copy would
    // replace, else empty. A copy never replaces one of its own run.
    std::string replaces;
    bool alreadySecured = false;  // a resumed run would skip it; `output` is its copy
};

// Plans `inputs` in order as SecureBatch would run them: each document is opened and given the
// settings' security in memory only (a missing, unreadable, password-protected, signed or
// already restricted document shows as a problem); names are claimed as the run would, the
// names planned for earlier inputs counting as taken. With `skipSecured`, the inputs a resumed
// run would skip (FindSecuredEarlier, over the resume list and password file as they are now)
// are only marked so.
std::vector<PlannedDocument> PlanBatch(const BatchSettings& settings, const PathList& inputs,
                                       bool skipSecured = false);
