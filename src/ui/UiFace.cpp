/*
 * Routes the program's UI calls through one installed face, by default a wxWidgets-backed one for
 * message boxes, file choosers, the bell, launching files and copying text. SetUiFace swaps the
 * installed face and hands back the old one. CurrentUiFace creates a NativeUiFace on first use
 * when none is installed. The save chooser opens in a usable folder and adds an extension to a
 * name typed without one.
 */
#include "ui/UiFace.h"

#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

namespace ui {
namespace {

// A function-local static, so SetUiFace and CurrentUiFace share one slot that exists before its
// first use.
std::unique_ptr<UiFace>& InstalledFace() {
    static std::unique_ptr<UiFace> face;
    return face;
}

// The extension of the `index`th entry of `wildcard` when its pattern is a plain "*.ext";
// empty for "*.*" and for patterns with several extensions.
wxString FilterExtension(const wxString& wildcard, int index) {
    const wxArrayString parts = wxSplit(wildcard, '|', '\0');
    // The wildcard alternates description and pattern, so entry 1 of "PDF|*.pdf|All|*.*" has its
    // pattern at part 3.
    const std::size_t patternIndex = static_cast<std::size_t>(index) * 2 + 1;
    if (index < 0 || patternIndex >= parts.size()) {
        return {};
    }
    const wxString pattern = parts[patternIndex].Strip(wxString::both);
    // "*.pdf" yields "pdf"; "*.*" and "*.jpg;*.png" have a '*' or ';' after position 2 and yield
    // empty.
    if (!pattern.StartsWith("*.") || pattern.find_first_of("*?;, ", 2) != wxString::npos) {
        return {};
    }
    return pattern.Mid(2);
}

}  // namespace

std::string ChooserStartFolder(const std::string& folder) {
    const wxString start = wxString::FromUTF8(folder);
    // An empty, relative or missing folder falls back to the home directory.
    if (start.empty() || !wxIsAbsolutePath(start) || !wxDirExists(start)) {
        return wxGetHomeDir().utf8_string();
    }
    return folder;
}

void NativeUiFace::ShowMessage(const std::string& text, const std::string& caption) {
    wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | wxICON_EXCLAMATION);
}

bool NativeUiFace::ChooseSaveFile(const SaveFileRequest& request, std::string& chosen) {
    const wxString wildcard = wxString::FromUTF8(request.wildcard);
    wxFileDialog dialog(nullptr,
                        request.title.empty() ? wxString(wxFileSelectorPromptStr)
                                              : wxString::FromUTF8(request.title),
                        wxString::FromUTF8(ChooserStartFolder(request.initialFolder)),
                        wxString::FromUTF8(request.initialName), wildcard,
                        request.existingFile
                            ? wxFD_OPEN | wxFD_FILE_MUST_EXIST
                            : wxFD_SAVE | (request.confirmOverwrite ? wxFD_OVERWRITE_PROMPT : 0));
    // Preselects the filter so that GetFilterIndex later reports the user's final choice.
    dialog.SetFilterIndex(request.filterIndex);
    if (dialog.ShowModal() != wxID_OK) {
        return false;
    }
    if (request.existingFile) {
        chosen = dialog.GetPath().utf8_string();
        return true;
    }
    wxFileName path(dialog.GetPath());
    // A name typed without extension takes the default one, or else the chosen filter's, as the
    // save choosers users know do.
    if (!path.HasExt()) {
        wxString extension = wxString::FromUTF8(request.defaultExtension);
        if (extension.empty()) {
            extension = FilterExtension(wildcard, dialog.GetFilterIndex());
        }
        if (!extension.empty()) {
            path.SetExt(extension);
        }
    }
    chosen = path.GetFullPath().utf8_string();
    return true;
}

void NativeUiFace::Bell() {
    wxBell();
}

bool NativeUiFace::OpenWithDefaultApplication(const std::string& path) {
    return wxLaunchDefaultApplication(wxString::FromUTF8(path));
}

bool NativeUiFace::CopyToClipboard(const std::string& text) {
    // Returns false if the clipboard cannot be opened; the locker closes it on leaving scope.
    wxClipboardLocker locked;
    if (!locked) {
        return false;
    }
    return wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
}

std::unique_ptr<UiFace> SetUiFace(std::unique_ptr<UiFace> face) {
    // The caller gets the old face back to restore it later; installing null makes the next
    // CurrentUiFace create a native face again.
    std::unique_ptr<UiFace> previous = std::move(InstalledFace());
    InstalledFace() = std::move(face);
    return previous;
}

UiFace& CurrentUiFace() {
    if (!InstalledFace()) {
        InstalledFace() = std::make_unique<NativeUiFace>();
    }
    return *InstalledFace();
}

}  // namespace ui
