// The "Secure Files" command: from the pre-run check through the settings sheet, validation, the
// input and the batch to the message that ends it.
#pragma once

#include "batch/BatchProcessor.h"
#include "batch/InputCollection.h"
#include "batch/ProgressMonitor.h"
#include "batch/RunResult.h"
#include "platform/Translation.h"
#include "settings/BatchSettings.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The windows the command puts in front of the user, besides the host's own message box and
// folder chooser.
class CommandDialogs {
  public:
    // The settings sheet over `settings`; true when the user confirmed it.
    virtual bool RunSettingsSheet(BatchSettings& settings) = 0;
    // Keeps the stored fields of `settings` where the next session finds them (the settings
    // file); called whenever the user changed them.
    virtual void KeepSettings(BatchSettings& settings) = 0;
    // The open dialog for several PDF files, opening at `startFolder`; true when the user
    // confirmed it, with `list` then holding the chosen paths in the dialog's order.
    virtual bool PickInputFiles(const std::string& startFolder, PathList& list) = 0;
    // Lets the user pick one of `folders` (not empty); true with `chosen` set when confirmed.
    virtual bool ChooseRecentFolder(const std::vector<std::string>& folders,
                                    std::string& chosen) = 0;
    // Runs `batch` with a progress display that exists for the duration of the call.
    virtual bool RunWithProgress(const std::function<bool(CProgressMonitorWrapper&)>& batch) = 0;
    // Tells what a run that started came to; returns when the user closed it.
    virtual void ShowResult(const RunResult& result) = 0;

  protected:
    ~CommandDialogs() = default;
};

// False, without a message, while the host has a modal window open; false after telling the user
// when the host's major version is below 5.
bool CanRunCommand();

// Runs the whole command. A run that started ends with the result window; one that did not
// start, with the host's message. A call while a run is in progress (possible because the
// progress display keeps the host's menus alive) returns at once without a message. The choosers
// of the input open at the most recent input folder; the folder the input came from becomes the
// most recent one. With `givenInputs` (files and folders, as dropped on the window), those are
// secured without asking for the input: each folder expanded to its PDF files as a chosen input
// folder is, each file taken as a picked one is; the first one's folder becomes the most recent.
void SecureFilesCommand(BatchSettings& settings, CommandDialogs& dialogs,
                        const PathList& givenInputs = {});

// The Secure Recent Folder command: the user picks one of the recent input folders, which the
// Secure Files command then secures. Without recent folders, says how to get one.
void SecureRecentFolderCommand(BatchSettings& settings, CommandDialogs& dialogs);

// The message of a run that did not start: the heading and the first five entries of `errors`,
// one per line.
std::string RunNotStartedMessage(const ErrorList& errors);

// English keys of the catalog, shown through Tr().
inline constexpr const char* kMessageOldHostVersion =
    TR_NOOP("Can't execute in the Acrobat version prior 5.0.");
inline constexpr const char* kMessageInputFolderTitle = TR_NOOP("Select input folder:");
inline constexpr const char* kMessageNoRecentFolders = TR_NOOP(
    "No folder has been secured yet. Secure one with Secure Files... first; it is offered here "
    "from then on.");
inline constexpr const char* kMessageBatchFailedHeading =
    TR_NOOP("Operation did not complete sucessefully:");
