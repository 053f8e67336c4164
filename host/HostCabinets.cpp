#include "HostCore.h"

namespace host {

// Cabinet operations are not offered yet; their entries stay empty.
void RegisterCabinetOperations() {}

}  // namespace host
