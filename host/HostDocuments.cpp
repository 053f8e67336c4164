#include "HostCore.h"

namespace host {

// Document operations are not offered yet; their entries stay empty.
void RegisterDocumentOperations() {}

}  // namespace host
