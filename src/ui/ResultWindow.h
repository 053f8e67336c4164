// The window that ends a run of the Secure Files command that started: the counts, whether it
// was cancelled, each document that was not secured with its reason, the notices, and where the
// copies and the password file are. It only shows a RunResult; what that holds is decided in
// batch/RunResult.
#pragma once

#include "batch/RunResult.h"
#include "platform/Translation.h"

#include <wx/dialog.h>

#include <utility>
#include <vector>

class wxDataViewEvent;
class wxDataViewListCtrl;

namespace resultids {
inline constexpr int kIcon = 6101;
inline constexpr int kMessage = 6102;
inline constexpr int kFailureList = 6103;
inline constexpr int kNotices = 6104;
inline constexpr int kOutputFolder = 6105;
inline constexpr int kPasswordFile = 6106;
inline constexpr int kOpenOutputFolder = 6107;
inline constexpr int kShowPasswordFile = 6108;
inline constexpr int kCopyList = 6109;
}  // namespace resultids

inline constexpr const char* kResultCaption = TR_NOOP("Sealbatch Results");
inline constexpr const char* kResultListLabel = TR_NOOP("&Documents not secured:");
inline constexpr const char* kResultNoticesLabel = TR_NOOP("&Notices:");
inline constexpr const char* kResultCopiesLabel = TR_NOOP("Secured copies:");
inline constexpr const char* kResultPasswordFileLabel = TR_NOOP("Password file:");

class CDlgResult : public wxDialog {
  public:
    CDlgResult(wxWindow* parent, const RunResult& result);

    // The icon's name: "error", "warning" or "information".
    static const char* IconName(ResultSeverity severity);

  private:
    void AddFailureList(wxWindow* parent, wxSizer& column);
    void AddLocation(wxSizer& column, int id, const wxString& label, const std::string& path);
    void OnOpenOutputFolder(wxCommandEvent& event);
    void OnShowPasswordFile(wxCommandEvent& event);
    void OnCopyList(wxCommandEvent& event);
    // Alt with a label's mnemonic moves the focus to the control the label names (the toolkit
    // here does not link a label to its control by itself); F1 opens the help page on what the
    // window shows.
    void OnCharHook(wxKeyEvent& event);

    RunResult result_;
    std::vector<std::pair<int, wxWindow*>> labelledControls_;  // mnemonic key, control
};

// Runs the result window modally over the main window. With `placements` (the settings'
// WindowPlacements) it opens where it was left, and that is kept again as it closes.
void ShowResultWindow(const RunResult& result, std::string* placements = nullptr);
