// The main window's workspace as this plug-in fills it: the drop area with the button that starts
// Secure Files, the recent input folders (activating one secures it), and the last runs, each of
// which can be checked again with verify's checks. It only shows and asks; what its controls do
// is given by the plug-in.
#pragma once

#include "batch/LastRuns.h"
#include "platform/Translation.h"

#include <wx/panel.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class wxButton;
class wxDataViewListCtrl;
class wxListBox;
class wxStaticText;

namespace workspaceids {
inline constexpr int kDropText = 6200;
inline constexpr int kSecureFiles = 6201;
inline constexpr int kRecentFolders = 6202;
inline constexpr int kSecureFolder = 6203;
inline constexpr int kLastRuns = 6204;
inline constexpr int kVerify = 6205;
inline constexpr int kLastRunsProblem = 6206;
}  // namespace workspaceids

inline constexpr const char* kWorkspaceDropText = TR_NOOP("Drop PDF documents or folders here");
inline constexpr const char* kWorkspaceGuide = TR_NOOP(
    "Each document gets fresh random passwords and a secured copy in the output folder; "
    "the passwords go into a password file for you to hand out. Your documents are never "
    "changed.");
inline constexpr const char* kWorkspaceRecentLabel = TR_NOOP("&Recent input folders:");
inline constexpr const char* kWorkspaceSecureFolder = TR_NOOP("Secure Fol&der");
inline constexpr const char* kWorkspaceLastRunsLabel = TR_NOOP("&Last runs:");
inline constexpr const char* kWorkspaceVerify = TR_NOOP("&Verify");

// What the workspace's controls do.
struct WorkspaceActions {
    std::function<void()> secureFiles;
    std::function<void(const std::string& folder)> secureFolder;
    std::function<void(const LastRun& run)> verify;
};

class CWorkspacePanel : public wxPanel {
  public:
    // `secureFilesTitle` is the Secure Files menu item's title as shown, with its mnemonic.
    CWorkspacePanel(wxWindow* parent, const std::string& secureFilesTitle,
                    WorkspaceActions actions);

    // Shows `recentFolders` and `lastRuns`, newest first; `lastRunsProblem` says why the last
    // runs could not be read (empty when they could).
    void ShowLists(const std::vector<std::string>& recentFolders,
                   const std::vector<LastRun>& lastRuns, const std::string& lastRunsProblem);

  private:
    void SecureSelectedFolder();
    void VerifySelectedRun();
    void UpdateButtons();
    // Alt with a label's mnemonic moves the focus to the list the label names.
    void OnCharHook(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);

    WorkspaceActions actions_;
    std::vector<std::string> folders_;
    std::vector<LastRun> runs_;
    wxStaticText* guide_ = nullptr;
    wxListBox* folderList_ = nullptr;
    wxButton* secureFolder_ = nullptr;
    wxDataViewListCtrl* runList_ = nullptr;
    wxButton* verify_ = nullptr;
    wxStaticText* runsProblem_ = nullptr;
    std::vector<std::pair<int, wxWindow*>> labelledControls_;  // mnemonic key, control
};
