/*
 * Builds the panel a plug-in fills in the main window, and the drop target that passes dropped
 * files on. BuildWorkspace lets the offered fill callback populate a new panel; when nothing was
 * added, the panel is destroyed and the caller shows its start page instead. The drop target asks
 * canTake_ on every enter, move and drop.
 */
#include "window/Workspace.h"

#include "HostWorkspace.h"

#include <wx/panel.h>
#include <wx/sizer.h>

#include <filesystem>
#include <system_error>

wxWindow* BuildWorkspace(wxWindow* frame) {
    const host::WorkspaceOffer& offer = host::Workspace();
    if (offer.fill == nullptr) {
        return nullptr;
    }
    auto* area = new wxPanel(frame, wxID_ANY);
    area->SetName("Workspace");
    offer.fill(area, offer.clientData);
    // The fill callback added nothing, so no workspace is shown.
    if (area->GetChildren().empty()) {
        area->Destroy();
        return nullptr;
    }
    // The plug-in's window fills the area.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Each child gets proportion 1, so several children share the height equally.
    for (wxWindow* child : area->GetChildren()) {
        sizer->Add(child, wxSizerFlags(1).Expand());
    }
    area->SetSizer(sizer);
    return area;
}

HandedDocumentsTarget::HandedDocumentsTarget(
    std::function<bool()> canTake, std::function<void(const std::vector<std::string>&)> take)
    : canTake_(std::move(canTake)), take_(std::move(take)) {}

wxDragResult HandedDocumentsTarget::OnEnter(wxCoord, wxCoord, wxDragResult suggested) {
    // Asked again on each move, so a command that starts during a drag makes the drop refused.
    return canTake_() ? suggested : wxDragNone;
}

wxDragResult HandedDocumentsTarget::OnDragOver(wxCoord, wxCoord, wxDragResult suggested) {
    return canTake_() ? suggested : wxDragNone;
}

bool HandedDocumentsTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    if (!canTake_() || names.empty()) {
        return false;
    }
    std::vector<std::string> paths;
    for (const wxString& name : names) {
        paths.push_back(name.utf8_string());
    }
    take_(paths);
    return true;
}

std::string FindHandedPaths(const std::vector<std::string>& paths,
                            std::vector<std::string>& existing) {
    std::string missing;
    for (const auto& path : paths) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        // A path whose absolute form cannot be computed counts as missing; e.g. "docs/../a.pdf"
        // with working folder "/home/u" is kept as "/home/u/a.pdf".
        if (!error && std::filesystem::exists(absolute, error)) {
            existing.push_back(absolute.lexically_normal().string());
        } else {
            missing += "\n" + path;
        }
    }
    // Empty when every path exists, so callers can test for no message.
    return missing.empty() ? missing
                           : wxGetTranslation(kMessageHandedPathsMissing).utf8_string() + missing;
}
