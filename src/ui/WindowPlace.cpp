#include "ui/WindowPlace.h"

#include "settings/BatchSettings.h"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <algorithm>

void RestoreWindowPlace(wxTopLevelWindow& window, const std::string& placements, const char* name) {
    WindowPlace place;
    if (!FindWindowPlace(placements, name, place)) {
        return;
    }
    const wxSize least = window.GetMinSize();
    const wxSize size(std::max(place.width, least.x), std::max(place.height, least.y));
    const wxRect rect(wxPoint(place.x, place.y), size);
    // A place on a screen that is gone (or a smaller one) is not taken: the window would be out
    // of reach.
    const int display = wxDisplay::GetFromPoint(rect.GetTopLeft());
    if (display != wxNOT_FOUND &&
        wxDisplay(static_cast<unsigned>(display)).GetClientArea().Contains(rect.GetBottomRight())) {
        window.SetSize(rect);
    } else {
        window.SetSize(size);
        window.Centre(wxBOTH);
    }
    if (place.maximized) {
        window.Maximize();
    }
}

void KeepWindowPlace(const wxTopLevelWindow& window, std::string& placements, const char* name) {
    const wxRect rect = window.GetRect();
    if (rect.width <= 0 || rect.height <= 0 || window.IsIconized()) {
        return;
    }
    WindowPlace place{rect.x, rect.y, rect.width, rect.height};
    if (window.IsMaximized()) {
        // Restored later, it goes back where it was before it was maximized, as far as known.
        FindWindowPlace(placements, name, place);
        place.maximized = true;
    }
    placements = WithWindowPlace(placements, name, place);
}
