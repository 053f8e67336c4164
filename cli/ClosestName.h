// Suggestions for a mistyped name: a command, an option or a settings key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The candidate closest to `given` (case ignored), when it is close enough to be a likely typo;
// otherwise empty.
std::string ClosestName(std::string_view given, const std::vector<std::string>& candidates);
