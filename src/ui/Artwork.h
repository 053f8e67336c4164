// Small pictures of the dialogs, drawn here rather than loaded: the pages' icons, the progress
// dialog's icon and the About box's banner.
#pragma once

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

namespace artwork {

inline constexpr int kGeneralIcon = 6001;
inline constexpr int kSecurityIcon = 6002;
inline constexpr int kPasswordsIcon = 6003;
inline constexpr int kProgressIcon = 6005;
inline constexpr int kAboutBanner = 6006;

// The icon `id` (not the banner) as a vector picture, `side` pixels square at scale 1 and sharp
// at any other scale.
wxBitmapBundle Bundle(int id, int side);

// The help window's icon for the art id `artId` (wxART_GO_BACK, wxART_HELP_BOOK, ...: those its
// toolbar, bookmark buttons and contents ask for) as a vector picture of `size` at scale 1; an
// empty bundle for any other id.
wxBitmapBundle HelpWindowIcon(const wxString& artId, const wxSize& size);

// The banner kAboutBanner drawn at `size` pixels on `background`.
wxBitmap Draw(int id, const wxSize& size, const wxColour& background);

// The banner as Draw makes it, `size` at scale 1, and drawn afresh for every scale it is shown at
// (not an enlarged picture): sharp at any scale.
wxBitmapBundle DrawnBundle(int id, const wxSize& size, const wxColour& background);

}  // namespace artwork
