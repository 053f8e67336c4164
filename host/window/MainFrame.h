// The host's main window: the menu bar with the menus plug-ins fill, and a start page that tells
// a first-time user what to do.
#pragma once

#include "window/PlugInLoader.h"

#include <wx/frame.h>

#include <map>
#include <string>
#include <vector>

class MainFrame : public wxFrame {
  public:
    MainFrame();

    // Starts the plug-ins of `folder`, then shows their menu items and the start page.
    void LoadPlugIns(const std::string& folder);
    // Tells the user about every plug-in that could not be started (one message).
    void ReportFailedPlugIns();

  private:
    void BuildMenuBar();
    void BuildStartPage();
    wxMenu* MenuOfHostMenu(const std::string& hostMenu);
    void OnHostMenuItem(wxCommandEvent& event);
    void OnSecureFilesButton(wxCommandEvent& event);
    void OnShowPlugIns(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    std::string PlugInsText() const;
    // Runs a plug-in's menu item. Meanwhile the window's own commands are off, but it can still
    // be closed: the user is then asked whether to cancel the run.
    void RunHostMenuItem(const std::string& name);
    // Closes the plug-ins' modeless windows of a running command (its progress dialog), which
    // cancels the run as their Cancel button would.
    void CancelRunningCommand();

    std::string plugInsFolder_;
    std::vector<host::LoadedPlugIn> plugIns_;
    std::map<int, std::string> itemNamesById_;  // wx menu id -> host menu item name
    bool closing_ = false;
    int commandsRunning_ = 0;
    bool closeAfterCommand_ = false;  // the user asked to close while a command ran
    wxWindow* startPage_ = nullptr;
};

// What closing the main window (or quitting) asks while a run is in progress.
inline constexpr const char* kQuestionCancelRunningBatch = "A batch is running. Cancel it?";

// The names of the host menus plug-ins can ask for.
inline constexpr const char* kExtensionsMenu = "Extensions";
inline constexpr const char* kUsingExtensionsMenu = "UsingExtensions";
inline constexpr const char* kAboutExtensionsMenu = "AboutExtensions";
