/*
 * Picks input PDF files through a replaceable chooser. A process-wide std::function starts as the
 * native wxWidgets open dialog. PickInputFiles calls it with a request built from fixed PDF
 * settings, and SetOpenFilesChooser swaps it.
 */
#include "plugin/desktop/PickInputFiles.h"

#include "ui/UiFace.h"

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/filedlg.h>

namespace {

bool ChooseWithNativeDialog(const OpenFilesRequest& request, std::vector<std::string>& chosen) {
    // Parented to the application's top window when there is an application, else the dialog has
    // no owner.
    wxWindow* owner = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
    const wxString title =
        request.title.empty() ? wxString(wxFileSelectorPromptStr) : wxString(request.title);
    long style = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    if (request.multipleSelection) {
        style |= wxFD_MULTIPLE;
    }
    wxFileDialog dialog(owner, title,
                        wxString::FromUTF8(ui::ChooserStartFolder(request.initialFolder)),
                        wxEmptyString, wxString::FromUTF8(request.wildcard), style);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    wxArrayString paths;
    dialog.GetPaths(paths);
    for (const wxString& path : paths) {
        // wxWidgets strings are turned back into UTF-8 paths.
        chosen.push_back(path.utf8_string());
    }
    return true;
}

OpenFilesChooser& Chooser() {
    static OpenFilesChooser chooser = &ChooseWithNativeDialog;
    return chooser;
}

}  // namespace

void SetOpenFilesChooser(OpenFilesChooser chooser) {
    // Calling an empty std::function would throw, so an empty chooser restores the native dialog
    // instead.
    Chooser() = chooser ? std::move(chooser) : OpenFilesChooser(&ChooseWithNativeDialog);
}

bool PickInputFiles(const std::string& startFolder, PathList& list) {
    OpenFilesRequest request;
    request.initialFolder = startFolder;
    request.defaultExtension = kInputFilesDefaultExtension;
    request.wildcard = kInputFilesWildcard;
    request.multipleSelection = true;
    // Cleared before asking, so a cancelled dialog leaves the list empty.
    list.clear();
    std::vector<std::string> chosen;
    if (!Chooser()(request, chosen)) {
        return false;
    }
    list.insert(list.end(), chosen.begin(), chosen.end());
    return true;
}
