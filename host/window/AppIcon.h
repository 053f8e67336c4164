// The window's icon, drawn from the same picture as the desktop entry's icon.
#pragma once

#include <wx/iconbndl.h>

wxIconBundle AppIconBundle();
