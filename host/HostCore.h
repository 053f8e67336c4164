// Our host's core: atoms, exception frames and raising, error texts, and the function tables it
// grants. Host operations are registered per area (files, texts, documents, ...) into the tables
// of this registry; HostCoreTable() hands the core table to a plug-in or to the command line.
#pragma once

#include <HostAbi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Builds one function table; entries are checked against their Op's function type.
class FunctionTableBuilder {
  public:
    template <class Op>
    void Set(typename Op::ProcType proc) {
        if (entries_.size() <= Op::selector) {
            entries_.resize(Op::selector + 1u, nullptr);
        }
        entries_[Op::selector] = reinterpret_cast<HostProc>(proc);
        table_.entries = entries_.data();
        table_.entryCount = static_cast<std::uint32_t>(entries_.size());
    }
    const HostFunctionTable* Table() const { return &table_; }

  private:
    std::vector<HostProc> entries_;
    HostFunctionTable table_{0, nullptr};
};

// The table of the given name, created on first use; the host grants it at `version` and below.
FunctionTableBuilder& TableFor(hostabi::TableId table);

// The core table, with every host table registered. Safe to call more than once.
const HostFunctionTable* HostCoreTable();

// Raises a host exception: records the code and transfers control to the innermost guarded
// region through its restore routine. A raise outside any region is a programming error and
// aborts with the code's message.
[[noreturn]] void Raise(HostErrorCode code);

// Host error codes for operating-system failures carry the errno value.
constexpr HostErrorCode kErrnoBase = 0x10000;
inline HostErrorCode ErrorFromErrno(int err) {
    return kErrnoBase + err;
}
[[noreturn]] void RaiseErrno(int err);

// Host-specific error codes (besides kHostErrorNotSupported and the errno range).
enum HostError : HostErrorCode {
    kErrorBadParameter = 2,
    kErrorInvalidPath = 3,
    kErrorBadFileMode = 4,
    kErrorDamagedCabinet = 5,
    kErrorDocumentNeedsPassword = 6,
    kErrorDamagedDocument = 7,
    kErrorNoOwnerRights = 8,
    kErrorSignedDocument = 9,
    kErrorSaveOntoInput = 10,
    kErrorDocumentSaveFailed = 11,
    kErrorUnknownSecurityHandler = 12,
    kErrorNoSecurityData = 13,
    kErrorNotAFile = 14,
    kErrorNotAPdf = 15,
    kErrorUsageRights = 16,
    kErrorInterrupted = 17,
    kErrorNoPendingCopy = 18,
    kErrorReadBackUnreadable = 19,
    kErrorReadBackPassword = 20,
    kErrorReadBackPageCount = 21,
    kErrorReadBackVersion = 22,
    kErrorReadBackCatalog = 23,
    kErrorNoPages = 24,
    kErrorInputChanged = 25,
    kErrorPasswordOutsidePdfDocEncoding = 26,
    kErrorLastHostError = kErrorPasswordOutsidePdfDocEncoding,
};

// Registers the readable text of a host-specific code, in English (marked for the catalog);
// HostGetErrorString reports it.
void RegisterErrorText(HostErrorCode code, std::string text);
// The text of `code` in the user's language.
std::string ErrorText(HostErrorCode code);

// Counts raises since start; a file opened for writing commits only when none happened while it
// was open.
std::uint64_t RaiseCount();

// Number of exception frames currently pushed (for tests and diagnostics).
std::size_t ExceptionFrameDepth();

// A process-wide request to abandon saves: set from a signal handler (async-signal-safe), checked
// by the save between chunks of output.
void RequestAbort();
void CancelAbortRequest();
bool AbortRequested();

// Atoms: the same text always gives the same atom.
HostAtom AtomFromString(const char* text);
std::string AtomText(HostAtom atom);

// Registration hooks of each area, called once by HostCoreTable().
void RegisterFileOperations();
void RegisterTextOperations();
void RegisterFaceOperations();
void RegisterCabinetOperations();
void RegisterDocumentOperations();
void RegisterMenuOperations();
void RegisterWorkspaceOperations();

}  // namespace host
