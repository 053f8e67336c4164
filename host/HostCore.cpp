/*
 * Implements the host core: per-thread exception frames and raising, one process-wide atom table
 * and error-text map under a single mutex, the named function tables, and an abort flag that
 * signal handlers can set. HostCoreTable fills the core table once, creates every named table and
 * then calls each area's registration hook. Raise records the code in the calling thread's state
 * and passes control to the restore routine of the frame pushed last. GetFunctionTable finds a
 * table by the text of an atom and hands it out only up to the version that table is granted at.
 */
#include "HostCore.h"

#include "HostCrypto.h"
#include "platform/Translation.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace host {
namespace {

// One guarded region, with the routine that Raise calls to return control to it.
struct PushedFrame {
    HostExceptionFrame* frame;
    HostRestoreProc restore;
};

// What a raise changes belongs to the thread that raised: documents are worked on by several
// threads at once, each with its own guarded regions.
struct ThreadState {
    // The innermost region is last, and Raise uses it.
    std::vector<PushedFrame> frames;
    HostErrorCode lastCode = 0;
    // This only ever grows and is per thread, so callers compare it before and after an operation.
    std::uint64_t raiseCount = 0;
};

ThreadState& ThisThread() {
    thread_local ThreadState state;
    return state;
}

// Atoms and error texts are shared by every thread, under `mutex`.
struct CoreState {
    std::mutex mutex;
    std::unordered_map<std::string, HostAtom> atoms;
    // The index is the atom. Because of the placeholder entry, the first atom handed out is 1, and
    // AtomText(0) gives an empty string.
    std::vector<std::string> atomTexts{""};  // atom 0 is never handed out
    std::map<HostErrorCode, std::string> errorTexts;
    // These are indexed by TableId and created by TableFor on first use.
    std::array<std::unique_ptr<FunctionTableBuilder>, hostabi::kTableCount> tables;
    FunctionTableBuilder core;
};

// Set from a signal handler, read by the threads that save documents.
std::atomic<int> g_abortRequested = 0;
// A store to a lock-free atomic is allowed inside a signal handler, which RequestAbort depends on.
static_assert(std::atomic<int>::is_always_lock_free);

CoreState& State() {
    static CoreState state;
    return state;
}

// Versions at which the named tables are granted; a request at this version or lower is granted.
std::uint32_t GrantedVersion(hostabi::TableId table) {
    switch (table) {
        case hostabi::TableId::Core:
            return 0;
        case hostabi::TableId::Forms:
            return 0x10001;
        default:
            return 0x50000;
    }
}

void CoreRaise(HostErrorCode code) {
    Raise(code);
}

void PushExceptionFrame(HostExceptionFrame* frame, HostRestoreProc restore) {
    ThisThread().frames.push_back({frame, restore});
}

// Popping with no frame pushed does nothing.
void PopExceptionFrame() {
    auto& frames = ThisThread().frames;
    if (!frames.empty()) {
        frames.pop_back();
    }
}

HostErrorCode GetExceptionCode() {
    return ThisThread().lastCode;
}

HostAtom CoreAtomFromString(const char* text) {
    return AtomFromString(text);
}

// Routines are plain function pointers here, so a callback is the routine itself.
HostProc CreateCallback(std::uint32_t /*extensionId*/, HostProc routine) {
    return routine;
}

// The search starts at index 1. An unknown name, or a version above the granted one, gives null.
const HostFunctionTable* GetFunctionTable(HostAtom name, std::uint32_t version) {
    const std::string text = AtomText(name);
    for (std::size_t i = 1; i < hostabi::kTableCount; ++i) {
        const auto id = static_cast<hostabi::TableId>(i);
        if (hostabi::TableName(id) == text) {
            if (version > GrantedVersion(id)) {
                return nullptr;
            }
            return TableFor(id).Table();
        }
    }
    return nullptr;
}

void Free(void* block) {
    std::free(block);
}

// snprintf cuts a longer text to size-1 bytes and always ends it with a terminator.
void GetErrorString(HostErrorCode code, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    std::snprintf(buffer, size, "%s", ErrorText(code).c_str());
}

void RegisterCoreErrorTexts() {
    RegisterErrorText(kHostErrorNotSupported,
                      TR_NOOP("The operation is not supported by this host."));
    RegisterErrorText(kErrorBadParameter, TR_NOOP("A bad parameter was passed to the host."));
    RegisterErrorText(kErrorInvalidPath, TR_NOOP("The path is not valid."));
    RegisterErrorText(kErrorBadFileMode,
                      TR_NOOP("The file was opened in a mode that does not allow this."));
    RegisterErrorText(kErrorInterrupted, TR_NOOP("Interrupted."));
}

}  // namespace

// The unique_ptr keeps the builder at a fixed address, so the tables handed out stay valid as
// slots fill.
FunctionTableBuilder& TableFor(hostabi::TableId table) {
    auto& slot = State().tables[static_cast<std::size_t>(table)];
    if (!slot) {
        slot = std::make_unique<FunctionTableBuilder>();
    }
    return *slot;
}

const HostFunctionTable* HostCoreTable() {
    static std::once_flag once;
    // call_once runs the setup a single time, even when threads call at once; later calls only
    // return the table.
    std::call_once(once, [] {
        auto& core = State().core;
        core.Set<hostabi::HostRaiseOp>(&CoreRaise);
        core.Set<hostabi::HostPushExceptionFrameOp>(&PushExceptionFrame);
        core.Set<hostabi::HostPopExceptionFrameOp>(&PopExceptionFrame);
        core.Set<hostabi::HostGetExceptionCodeOp>(&GetExceptionCode);
        core.Set<hostabi::HostAtomFromStringOp>(&CoreAtomFromString);
        core.Set<hostabi::HostCreateCallbackOp>(&CreateCallback);
        core.Set<hostabi::HostGetFunctionTableOp>(&GetFunctionTable);
        core.Set<hostabi::HostRequestAbortOp>(&RequestAbort);
        core.Set<hostabi::HostCancelAbortRequestOp>(&CancelAbortRequest);
        // A file size limit must fail the write that meets it, not kill the process.
        struct sigaction current {};
        // Only the default disposition is replaced, so a handler someone else installed stays.
        // With the signal ignored, the write fails with EFBIG instead.
        if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            ::signal(SIGXFSZ, SIG_IGN);
        }
        // Every named table exists, even those whose entries the system never calls.
        for (std::size_t i = 1; i < hostabi::kTableCount; ++i) {
            TableFor(static_cast<hostabi::TableId>(i));
        }
        auto& support = TableFor(hostabi::TableId::AcroSupport);
        support.Set<hostabi::HostFreeOp>(&Free);
        support.Set<hostabi::HostGetErrorStringOp>(&GetErrorString);
        UseLeanCrypto();
        RegisterCoreErrorTexts();
        RegisterFileOperations();
        RegisterTextOperations();
        RegisterFaceOperations();
        RegisterCabinetOperations();
        RegisterDocumentOperations();
        RegisterMenuOperations();
        RegisterWorkspaceOperations();
    });
    return State().core.Table();
}

// The code is stored before the restore routine runs, so GetExceptionCode within the handler
// already sees it.
void Raise(HostErrorCode code) {
    auto& state = ThisThread();
    state.lastCode = code;
    ++state.raiseCount;
    if (state.frames.empty()) {
        std::fprintf(stderr, "host: exception %d raised outside a guarded region: %s\n", code,
                     ErrorText(code).c_str());
        std::abort();
    }
    // The frame is copied because the restore routine may pop frames. Raise itself leaves the
    // frame pushed.
    const PushedFrame top = state.frames.back();
    top.restore(top.frame);
    // A restore routine must transfer control; returning here would resume a failed operation.
    std::fprintf(stderr, "host: restore routine returned after exception %d\n", code);
    std::abort();
}

void RequestAbort() {
    g_abortRequested = 1;
}

void CancelAbortRequest() {
    g_abortRequested = 0;
}

bool AbortRequested() {
    return g_abortRequested != 0;
}

void RaiseErrno(int err) {
    Raise(ErrorFromErrno(err));
}

void RegisterErrorText(HostErrorCode code, std::string text) {
    const std::lock_guard lock(State().mutex);
    State().errorTexts[code] = std::move(text);
}

// A registered text is translated first. Otherwise a code above kErrnoBase becomes strerror of the
// errno it carries, e.g. 0x10002 gives strerror(2) plus a period.
std::string ErrorText(HostErrorCode code) {
    const std::lock_guard lock(State().mutex);
    const auto& texts = State().errorTexts;
    if (auto it = texts.find(code); it != texts.end()) {
        return Tr(it->second.c_str());
    }
    if (code > kErrnoBase) {
        return std::string(std::strerror(code - kErrnoBase)) + ".";
    }
    return FillIn(Tr("Unknown host error {0}."), {std::to_string(code)});
}

std::uint64_t RaiseCount() {
    return ThisThread().raiseCount;
}

std::size_t ExceptionFrameDepth() {
    return ThisThread().frames.size();
}

// A null text is treated like an empty one.
HostAtom AtomFromString(const char* text) {
    auto& state = State();
    const std::string key = text == nullptr ? std::string() : std::string(text);
    std::unique_lock lock(state.mutex);
    if (auto it = state.atoms.find(key); it != state.atoms.end()) {
        return it->second;
    }
    // The table starts at size 1, so atoms run from 1 to 0xFFFF. Raise never returns, so the lock
    // is released first or it would stay held.
    if (state.atomTexts.size() > 0xFFFF) {
        lock.unlock();
        Raise(kErrorBadParameter);
    }
    const auto atom = static_cast<HostAtom>(state.atomTexts.size());
    state.atomTexts.push_back(key);
    state.atoms.emplace(key, atom);
    return atom;
}

// An atom never handed out gives an empty string.
std::string AtomText(HostAtom atom) {
    const std::lock_guard lock(State().mutex);
    const auto& texts = State().atomTexts;
    return atom < texts.size() ? texts[atom] : std::string();
}

}  // namespace host
