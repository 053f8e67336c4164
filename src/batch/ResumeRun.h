// Finding the inputs of a batch that a run which did not finish already secured, from the resume
// list beside the password file (ResumeList.h).
#pragma once

#include "batch/InputCollection.h"

#include <optional>
#include <string>
#include <vector>

namespace batch_detail {

// What a run that did not finish made of an input.
struct SecuredEarlier {
    std::string copy;
    // Where the copy's record is in the password file ("line 3"), or that it is still in the
    // journal of a run that died, which the next run recovers.
    std::string record;
};

// For every input, in order: what an earlier run made of it, when all of that still holds: the
// resume list of `passwordFile` names the input (by its absolute path) with the size and
// modification time it has now, the copy is a regular file at the recorded path, and the password
// file holds a record that names the copy (the last such record). What recovery of the journal of
// a run that died would add counts as well (for a plan; a run has recovered it before it asks).
// Empty for the other inputs.
// The password file is read only when the list names an input. `problem` receives why the list
// or the password file could not be read (nothing is then found), else is left empty.
std::vector<std::optional<SecuredEarlier>> FindSecuredEarlier(const std::string& passwordFile,
                                                              const PathList& inputs,
                                                              std::string& problem);

}  // namespace batch_detail
