// The main window's workspace: the area that the plug-in which took it (HostSetWorkspace) fills
// with its own controls, and the drop target through which the window takes files and folders
// for that plug-in. The host knows nothing of what the plug-in shows or does with them.
#pragma once

#include <wx/dnd.h>
#include <wx/translation.h>

#include <functional>
#include <string>
#include <vector>

class wxWindow;

// Makes the workspace area in `frame` and lets the plug-in that took the workspace fill it. The
// area, or nullptr (and nothing made) when no plug-in took it or the plug-in put nothing there.
wxWindow* BuildWorkspace(wxWindow* frame);

// Takes files and folders dropped on the window and gives them to `take`, which must return at
// once (the command that takes them opens dialogs, which must not run inside the drop). While
// `canTake` says no (a command runs), the pointer shows that a drop is refused, and a drop does
// nothing.
class HandedDocumentsTarget : public wxFileDropTarget {
  public:
    HandedDocumentsTarget(std::function<bool()> canTake,
                          std::function<void(const std::vector<std::string>&)> take);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

  private:
    std::function<bool()> canTake_;
    std::function<void(const std::vector<std::string>&)> take_;
};

// Splits `paths` into those that exist (made absolute, in the given order) and the message that
// names those that do not, empty when all exist.
std::string FindHandedPaths(const std::vector<std::string>& paths,
                            std::vector<std::string>& existing);

inline constexpr const char* kMessageHandedPathsMissing =
    wxTRANSLATE("These files or folders do not exist, so they were not opened:");
inline constexpr const char* kMessageNoPlugInTakesDocuments =
    wxTRANSLATE("No plug-in that takes documents is loaded, so these were not opened:");
