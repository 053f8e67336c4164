// The host's face in the desktop window: message boxes, the folder chooser, and whether a modal
// dialog is open.
#pragma once

#include "HostFace.h"

#include <string>

class wxWindow;

namespace host {

class WindowFace : public HostFace {
  public:
    void Alert(const std::string& text) override;
    // True while any modal dialog of this process is open (ours or a plug-in's).
    bool IsModalWindowOpen() override;
    bool ChooseFolder(const std::string& title, const std::string& initialFolder,
                      std::string& chosen) override;

  private:
    int ownModalDialogs_ = 0;  // native dialogs are not always among wx's top-level windows
};

// The window that our dialogs belong to: the innermost modal dialog, else the main window.
wxWindow* DialogParent();

// Asks `question` with Yes and No buttons (Yes the default) over the dialog parent; true for
// Yes. Like alerts, the question and the answer are also written to stderr.
bool AskYesNo(const std::string& question);

}  // namespace host
