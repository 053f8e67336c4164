// Windows that open where the user left them: size and place kept in
// BatchSettings::WindowPlacements.
#pragma once

#include <string>

class wxTopLevelWindow;

// Gives `window` the size it had when `name` was last kept in `placements` (never below its
// minimum size), and its place there when that is still on a screen; maximizes it when it was
// left maximized.
void RestoreWindowPlace(wxTopLevelWindow& window, const std::string& placements, const char* name);

// Keeps the size and place of `window` under `name` in `placements`. Of a maximized window the
// maximized state is kept, with the place it had before (unknown, its maximized place).
void KeepWindowPlace(const wxTopLevelWindow& window, std::string& placements, const char* name);
