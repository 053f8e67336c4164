// File operations the system performs on the platform directly.
#pragma once

#include <string>

// Removes the file at `path`; true when it is gone afterwards.
bool RemoveFile(const std::string& path);
