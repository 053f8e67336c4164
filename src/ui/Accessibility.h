// What screen readers and the keyboard learn about our windows beyond what wxWidgets tells the
// toolkit: names, roles, labels that focus their control. The toolkit's accessibility objects
// are reached here and nowhere else.
#pragma once

#include <string>

class wxStaticText;
class wxString;
class wxToolBar;
class wxWindow;

namespace a11y {

// The name a screen reader announces for `control` (its visible text when it has none, such as
// "Browse...", is not enough to tell two controls apart). A scrolled window is named by the area
// inside it, which alone then takes the focus.
void SetName(wxWindow* control, const std::string& name);

// Names each button of the tool bar `toolbar` by its tooltip (a picture alone names nothing).
void NameToolButtons(wxToolBar* toolbar);

// Makes `label` the label of `control`: its mnemonic (Alt with the underlined letter) focuses the
// control, and a screen reader announces the control by the label's text.
void SetLabelFor(wxStaticText* label, wxWindow* control);

// `window` takes no focus, by Tab or by click: a control only the mouse needs, beside one that
// does the same from the keyboard, or a window that only holds controls.
void SetNoFocus(wxWindow* window);

// From now on every dialog window of this program is announced as a dialog (the toolkit calls
// the plain windows wxWidgets makes for dialogs "frames"), and wx's own message boxes as alerts.
// Once per module is enough; later calls do nothing.
void AnnounceDialogs();

// The key of the mnemonic in `label` (the upper-cased letter after its '&'), 0 when it has none.
int MnemonicOf(const wxString& label);

// What the screen reader would announce for `control`: its accessible name (tests).
std::string NameOf(wxWindow* control);

}  // namespace a11y
