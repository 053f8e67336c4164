// What the dialogs show through the platform outside their own windows: message boxes, the
// save-file chooser, the warning beep, the desktop's default applications and the clipboard. Tests
// install a scripted face; the default face uses wxWidgets' native dialogs.
#pragma once

#include <memory>
#include <string>

namespace ui {

// What a file chooser is asked with: the password file's save chooser, or an open chooser.
struct SaveFileRequest {
    std::string title;             // empty: the platform's default title
    std::string defaultExtension;  // appended by the chooser when the name has none; may be empty
    std::string initialName;       // file name offered at first
    std::string initialFolder;     // empty or not a folder: the home folder (ChooserStartFolder)
    // Entries "Label|pattern" joined by '|': "CSV (*.csv)|*.csv|All Files (*.*)|*.*".
    std::string wildcard;
    int filterIndex = 0;           // entry selected at first
    bool confirmOverwrite = true;  // ask before an existing file is chosen
    // Choose an existing file to read (the platform's open chooser) instead of a name to write.
    bool existingFile = false;
};

class UiFace {
  public:
    virtual ~UiFace() = default;
    // A modal message with one OK button, over the active window.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    // The save chooser, or the open chooser for request.existingFile. True with `chosen` set to
    // the full path when the user confirmed; false when cancelled.
    virtual bool ChooseSaveFile(const SaveFileRequest& request, std::string& chosen) = 0;
    // The warning beep.
    virtual void Bell() = 0;
    // Opens `path` (a folder or a file) with the desktop's default application for it; false
    // when none could be started.
    virtual bool OpenWithDefaultApplication(const std::string& path) = 0;
    // Puts `text` on the clipboard; false when the clipboard cannot be had.
    virtual bool CopyToClipboard(const std::string& text) = 0;
};

// wxMessageBox, wxFileDialog, wxBell, wxLaunchDefaultApplication and wxClipboard.
class NativeUiFace : public UiFace {
  public:
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool ChooseSaveFile(const SaveFileRequest& request, std::string& chosen) override;
    void Bell() override;
    bool OpenWithDefaultApplication(const std::string& path) override;
    bool CopyToClipboard(const std::string& text) override;
};

// Installs `face` (nullptr: the native face); returns the previous one.
std::unique_ptr<UiFace> SetUiFace(std::unique_ptr<UiFace> face);
UiFace& CurrentUiFace();

// Where a chooser asked to start at `folder` opens: there when it is an existing folder given by
// its full path, else the home folder, never the program's working folder.
std::string ChooserStartFolder(const std::string& folder);

// Caption of the dialogs' own message boxes.
inline constexpr const char* kMessageCaption = "Sealbatch";

}  // namespace ui
