// The dialog of the Secure Recent Folder command: the recent input folders, newest first, one of
// them to secure.
#pragma once

#include "platform/Translation.h"

#include <string>
#include <vector>

// Shows the modal dialog over `folders` with the first selected; true with `chosen` set to the
// selected folder when the user confirmed, false on Cancel, Escape or the close box.
bool ChooseRecentFolder(const std::vector<std::string>& folders, std::string& chosen);

// How a folder is shown: as it is, or, beyond kLongestShownFolder bytes, its start and its end
// (cut at character boundaries) around an ellipsis, so that the dialog fits on the screen.
std::string ShownFolder(const std::string& folder);

inline constexpr std::size_t kLongestShownFolder = 90;
inline constexpr const char* kRecentFoldersCaption = TR_NOOP("Secure a Recent Folder");
inline constexpr const char* kRecentFoldersLabel = TR_NOOP("Recent input folders, newest first:");

namespace recentids {
inline constexpr int kFolders = 6100;
}  // namespace recentids
