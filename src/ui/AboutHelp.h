// The About box and the help book.
#pragma once

#include "platform/Translation.h"

#include <wx/dialog.h>

#include <string>

class wxKeyEvent;
class wxStaticBox;
class wxStaticText;

namespace aboutids {
inline constexpr int kLowerFrame = 1107;
inline constexpr int kVersionLine = 1097;
inline constexpr int kBuildLine = 1098;
}  // namespace aboutids

inline constexpr const char* kAboutCaption = TR_NOOP("About Sealbatch Plug-in");
inline constexpr const char* kAboutDescription =
    TR_NOOP("Automatically secure batches of PDF documents with random generated passwords.");
inline constexpr const char* kAboutProductLine =
    TR_NOOP("Sealbatch Plug-in for the desktop PDF host");
inline constexpr const char* kAboutFrameCaption = TR_NOOP("Sealbatch Plug-in");
inline constexpr const char* kAboutVersionFormat = TR_NOOP("Version %d.%d, Build date: %s");
inline constexpr int kAboutMajorVersion = 1;
inline constexpr int kAboutMinorVersion = 0;
inline constexpr const char* kAboutBuildDate = "Mar 23 2008";
// The line under it with this build's own version and date.
inline constexpr const char* kAboutThisBuildFormat = TR_NOOP("This build: version %s of %s");

// "This build: version 0.1.0 of 2026-12-13" for the build this code is part of.
std::string ThisBuildLine();
inline constexpr const char* kMessageHelpFailed = TR_NOOP("Failed to launch help.");
inline constexpr const char* kPasswordsHelpTopic = "Passwords.htm";
inline constexpr const char* kGeneralHelpTopic = "General.htm";
inline constexpr const char* kSecurityHelpTopic = "Security.htm";
inline constexpr const char* kDocumentsHelpTopic = "Documents.htm";
inline constexpr const char* kPasswordFileHelpTopic = "PasswordFile.htm";
inline constexpr const char* kOverviewHelpTopic = "index.htm";
inline constexpr const char* kProgressHelpTopic = "index.htm#progress";

// The modal About box. Its lower frame's caption and version line are set when it opens.
class CDlgAbout : public wxDialog {
  public:
    explicit CDlgAbout(wxWindow* parent = nullptr);

  private:
    wxStaticBox* frame_ = nullptr;
    wxStaticText* versionLine_ = nullptr;
};

// Runs the About box modally.
void ShowAbout();

// Open the help book at its contents, or at the passwords topic. A book or topic that cannot
// be opened shows "Failed to launch help." and leaves everything else as it was.
void ShowHelpContents();
void ShowPasswordsHelp();
// Opens the help book at the page `topic` ("General.htm"), as F1 does in a dialog.
void ShowHelpTopic(const std::string& topic);
// Whether `event` is the key that asks for help: F1 without modifiers.
bool IsHelpKey(const wxKeyEvent& event);
// F1 in `window` (a dialog, or any control of it) opens the help page `topic`.
void OpenHelpOnF1(wxWindow& window, const std::string& topic);

// The help book: by default beside the module that holds this code, under its name with the
// extension ".htb" ("/x/Sealbatch.api" gives "/x/Sealbatch.htb").
std::string HelpBookPath();
void SetHelpBookPath(const std::string& path);
std::string HelpBookPathBeside(const std::string& modulePath);

// The page shown in the help window, with its anchor when one was asked for ("" when none is
// open), and the window itself. Opened while a modal dialog runs (the settings sheet), the help
// window is a modal dialog of its own. Escape and Ctrl+W close it.
std::string OpenedHelpPage();
wxWindow* HelpFrame();

// Closes the help window and releases the help controller (a help window left open keeps the
// program running). Call before the module goes away.
void CloseHelp();
