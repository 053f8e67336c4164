// Windows that open where the user left them: size and place kept in
// BatchSettings::WindowPlacements.
#pragma once

#include <string>

class wxTopLevelWindow;

// Gives `window` the size it had when `name` was last kept in `placements` (never below its
// minimum size), and its place there when that is still on a screen.
void RestoreWindowPlace(wxTopLevelWindow& window, const std::string& placements, const char* name);

// Keeps the size and place of `window` under `name` in `placements`.
void KeepWindowPlace(const wxTopLevelWindow& window, std::string& placements, const char* name);
