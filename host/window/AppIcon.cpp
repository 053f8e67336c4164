/*
 * Renders one SVG picture into a bundle of square icons, one per listed pixel size.
 */
#include "window/AppIcon.h"

#include "window/AppIconSvg.h"

#include <wx/bmpbndl.h>

wxIconBundle AppIconBundle() {
    const wxBitmapBundle picture = wxBitmapBundle::FromSVG(kAppIconSvg, wxSize(64, 64));
    wxIconBundle icons;
    // Several sizes let the platform choose the closest fit for title bar, taskbar and switcher.
    for (const int size : {16, 32, 48, 64, 128}) {
        icons.AddIcon(picture.GetIcon(wxSize(size, size)));
    }
    return icons;
}
