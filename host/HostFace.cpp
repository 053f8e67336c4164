/*
 * Routes the alert, version, modal-window and folder-dialog operations of the "AcroView" table to
 * whichever HostFace is installed, which is a ConsoleFace until SetFace replaces it. The face
 * lives in one slot that is never left empty: SetFace hands back the previous face and falls back
 * to a new console face when given none. The version reported starts at the header's constants and
 * can be overridden with SetReportedVersion.
 */
#include "HostFace.h"

#include "HostCore.h"
#include "HostFiles.h"
#include "HostTexts.h"

#include <cstdio>

namespace host {
namespace {

// A function-local static, so the console face exists on first use whatever order statics are set
// up in.
std::unique_ptr<HostFace>& FaceSlot() {
    static std::unique_ptr<HostFace> face = std::make_unique<ConsoleFace>();
    return face;
}

std::int16_t g_major = kHostMajorVersion;
std::int16_t g_minor = kHostMinorVersion;

void Alert(const char* text) {
    // A null text is shown as an empty alert instead of being passed on.
    CurrentFace().Alert(text == nullptr ? "" : text);
}

// Either out pointer may be null; only the ones given are filled.
void GetVersion(std::int16_t* major, std::int16_t* minor) {
    if (major != nullptr) {
        *major = g_major;
    }
    if (minor != nullptr) {
        *minor = g_minor;
    }
}

HostBool16 IsModalWindowOpen() {
    return CurrentFace().IsModalWindowOpen() ? 1 : 0;
}

HostBool16 ChooseFolder(HostFolderDialogParams* params, HostFileSystem* outFs, HostPath* outPath) {
    if (params == nullptr || outPath == nullptr) {
        Raise(kErrorBadParameter);
    }
    // Title and starting folder are both optional and default to empty strings.
    const std::string title = params->windowTitle != nullptr ? params->windowTitle->bytes : "";
    const std::string initial =
        params->initialPath != nullptr ? PathText(params->initialPath) : std::string();
    std::string chosen;
    // False from the face means cancelled; the outputs are then left untouched.
    if (!CurrentFace().ChooseFolder(title, initial, chosen)) {
        return 0;
    }
    if (outFs != nullptr) {
        *outFs = nullptr;
    }
    *outPath = NewPath(chosen);
    return 1;
}

}  // namespace

void ConsoleFace::Alert(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

bool ConsoleFace::ChooseFolder(const std::string&, const std::string&, std::string&) {
    return false;
}

std::unique_ptr<HostFace> SetFace(std::unique_ptr<HostFace> face) {
    auto previous = std::move(FaceSlot());
    // Installing null puts a new console face in the slot, so CurrentFace can always dereference
    // it.
    FaceSlot() = face ? std::move(face) : std::make_unique<ConsoleFace>();
    return previous;
}

HostFace& CurrentFace() {
    return *FaceSlot();
}

void SetReportedVersion(std::int16_t major, std::int16_t minor) {
    g_major = major;
    g_minor = minor;
}

void RegisterFaceOperations() {
    auto& view = TableFor(hostabi::TableId::AcroView);
    view.Set<hostabi::HostAlertOp>(&Alert);
    view.Set<hostabi::HostGetVersionOp>(&GetVersion);
    view.Set<hostabi::HostIsModalWindowOpenOp>(&IsModalWindowOpen);
    view.Set<hostabi::HostChooseFolderOp>(&ChooseFolder);
}

}  // namespace host
