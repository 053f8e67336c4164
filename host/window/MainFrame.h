// The host's main window: the menu bar with the menus plug-ins fill, and a start page that tells
// a first-time user what to do.
#pragma once

#include "window/PlugInLoader.h"

#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/translation.h>

#include <functional>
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
    // Hands files and folders to the plug-in that takes documents, as a drop on the window does;
    // names those that do not exist in one message first.
    void HandDocuments(const std::vector<std::string>& paths);
    // Ends the program as Quit does (the plug-ins save their settings when they are unloaded),
    // for a session that ends or a request to terminate. While a command runs, its dialogs are
    // cancelled, also those that open later, and the window closes once the command returned.
    void EndSession();

  private:
    void BuildMenuBar();
    void BuildStartPage();
    wxMenu* MenuOfHostMenu(const std::string& hostMenu);
    void OnHostMenuItem(wxCommandEvent& event);
    void OnSecureFilesButton(wxCommandEvent& event);
    void OnShowPlugIns(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    // Runs the host menu item `itemName`, then closes the window when the session ended or the
    // user asked to close meanwhile. Meanwhile the window's own commands are off, but it can still
    // be closed: the user is then asked whether to cancel the run.
    void RunMenuItem(const std::string& itemName);
    // Runs `command` (a menu item's routine, or a plug-in's from its workspace) as above.
    void RunCommand(const std::function<void()>& command);
    // Shows the workspace a plug-in filled instead of the start page; false when none did.
    bool BuildWorkspacePage();
    void CancelCommandDialogs();
    void OnCancelDialogsTimer();
    std::string PlugInsText() const;
    // Closes the plug-ins' modeless windows of a running command (its progress dialog), which
    // cancels the run as their Cancel button would.
    void CancelRunningCommand();

    std::string plugInsFolder_;
    std::vector<host::LoadedPlugIn> plugIns_;
    std::map<int, std::string> itemNamesById_;  // wx menu id -> host menu item name
    bool closing_ = false;
    // The modal dialogs open now, innermost last.
    class ModalDialogs : public wxModalDialogHook {
      public:
        std::vector<wxDialog*> open;

      protected:
        int Enter(wxDialog* dialog) override;
        void Exit(wxDialog* dialog) override;
    };

    ModalDialogs modalDialogs_;
    int runningCommands_ = 0;  // menu items whose routine has not returned yet
    bool sessionEnding_ = false;
    wxTimer cancelDialogs_;
    bool closeAfterCommand_ = false;  // the user asked to close while a command ran
    wxWindow* startPage_ = nullptr;
    wxWindow* startButton_ = nullptr;  // none without an extension
};

// What closing the main window (or quitting) asks while a run is in progress.
inline constexpr const char* kQuestionCancelRunningBatch =
    wxTRANSLATE("A batch is running. Cancel it?");

// The names of the host menus plug-ins can ask for.
inline constexpr const char* kExtensionsMenu = "Extensions";
inline constexpr const char* kUsingExtensionsMenu = "UsingExtensions";
inline constexpr const char* kAboutExtensionsMenu = "AboutExtensions";
