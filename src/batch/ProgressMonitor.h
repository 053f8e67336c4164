// The batch's view of progress. The desktop window passes a dialog; the command line passes a
// terminal line; tests pass a script.
#pragma once

#include <string>

struct BatchError;

class CProgressMonitorWrapper {
  public:
    // Makes the (hidden) progress display; called once as the batch starts.
    virtual void CreateDialogWindow() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void SetDetailText(const std::string& text) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetTotal(int total) = 0;
    // `done` documents are finished; the next one (index `done`) is about to start.
    virtual void SetProgress(int done) = 0;
    // A document was not secured: called once for each failure of a document, in input order,
    // as soon as the document's outcome is final (the failures of the whole run are not passed).
    virtual void DocumentFailed(const BatchError& /*error*/) {}
    // True once the user asked to stop; the batch then starts no further document.
    virtual bool IsCancelled() = 0;
    // True once the user asked, beyond a cancel, to abandon the document being secured as well:
    // its copy is dropped, the records of finished documents are still written.
    virtual bool IsAbandoned() { return false; }
    // Removes the progress display; called once as the batch ends, also after a cancel.
    virtual void DestroyDialogWindow() = 0;

  protected:
    // Monitors are owned by their creators, never deleted through this interface.
    ~CProgressMonitorWrapper() = default;
};
