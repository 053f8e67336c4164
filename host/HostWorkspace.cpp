/*
 * Holds one process-wide workspace offer and one command runner, kept in a function-local static.
 * A plug-in offers its fill and handed routines once through SetWorkspace, and HandDocuments later
 * passes document paths to the handed routine. RunCommand sends a menu routine through the runner
 * when one is set, and otherwise calls it directly.
 */
#include "HostWorkspace.h"

#include "HostCore.h"

namespace host {
namespace {

struct WorkspaceState {
    WorkspaceOffer offer;
    CommandRunner runner;
};

WorkspaceState& State() {
    static WorkspaceState state;
    return state;
}

HostBool16 SetWorkspace(HostWorkspaceFillProc fill, HostDocumentsHandedProc handed,
                        void* clientData) {
    WorkspaceOffer& offer = State().offer;
    // A new offer is refused while either routine of the current one is set; only ForgetWorkspace
    // makes room for another.
    if (offer.fill != nullptr || offer.handed != nullptr) {
        return 0;
    }
    offer = WorkspaceOffer{fill, handed, clientData};
    return 1;
}

void RunCommand(HostMenuItemExecuteProc routine, void* clientData) {
    if (routine == nullptr) {
        Raise(kErrorBadParameter);
    }
    // Copied: the routine may replace the runner.
    const CommandRunner runner = State().runner;
    if (runner) {
        runner([routine, clientData] { routine(clientData); });
    } else {
        routine(clientData);
    }
}

}  // namespace

const WorkspaceOffer& Workspace() {
    return State().offer;
}

void ForgetWorkspace() {
    State().offer = WorkspaceOffer{};
}

bool HandDocuments(const std::vector<std::string>& paths) {
    // The offer is copied, so the call below keeps its routine and data even if the handed routine
    // replaces or forgets the offer.
    const WorkspaceOffer offer = State().offer;
    if (offer.handed == nullptr) {
        return false;
    }
    // The pointers point into the caller's strings and are valid only for the length of the call.
    std::vector<const char*> texts;
    texts.reserve(paths.size());
    for (const auto& path : paths) {
        texts.push_back(path.c_str());
    }
    // The count is narrowed to 32 bits for the routine's parameter.
    offer.handed(texts.data(), static_cast<std::uint32_t>(texts.size()), offer.clientData);
    return true;
}

void SetCommandRunner(CommandRunner runner) {
    State().runner = std::move(runner);
}

void RegisterWorkspaceOperations() {
    auto& view = TableFor(hostabi::TableId::AcroView);
    view.Set<hostabi::HostSetWorkspaceOp>(&SetWorkspace);
    view.Set<hostabi::HostRunCommandOp>(&RunCommand);
}

}  // namespace host
