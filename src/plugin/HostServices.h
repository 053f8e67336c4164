// HostServices: every host operation the system calls, as a named, typed function that goes
// through the entry of the imported host function table (see HostAbi.h for tables and
// selectors). The tables are imported once, by name and version, from the host's core table.
//
// Calling an operation whose table was not granted, or whose entry the host left empty, raises
// kHostErrorNotSupported through the host, so it ends up in the caller's guarded region like any
// other host failure.
#pragma once

#include <HostAbi.h>

#include <array>
#include <cstdint>
#include <utility>

// One imported table and the version it was granted at (0 when none).
struct ImportedHostTable {
    const HostFunctionTable* table = nullptr;
    std::uint32_t version = 0;
};

// The host tables this system holds: the core table and every named table granted.
struct HostImports {
    const HostFunctionTable* core = nullptr;
    std::array<ImportedHostTable, hostabi::kTableCount> tables{};

    const ImportedHostTable& Table(hostabi::TableId id) const {
        return tables[static_cast<std::size_t>(id)];
    }
};

HostImports& CurrentHostImports();

// Versions the system can ask a table for, lowest first; asking starts at the last entry.
constexpr std::array<std::uint32_t, 6> kTableVersions = {0x20001, 0x20002, 0x20003,
                                                         0x40000, 0x40005, 0x50000};

// Keeps `core` and imports the named tables in their fixed order, each from the highest version
// of kTableVersions down to its lowest acceptable one. Returns false as soon as a required table
// is not granted; tables after it are not asked for.
bool ImportHostTables(const HostFunctionTable* core);

// Asks for the "Forms" table at 0x10001 and keeps it; true when granted.
bool ImportFormsTable();

// Forgets every imported table (tests use this to swap hosts).
void ResetHostImports();

namespace hostservices_detail {

const HostProc* EntrySlot(hostabi::TableId table, std::uint16_t selector);
[[noreturn]] void RaiseMissingEntry();

template <class Op, class... Args>
decltype(auto) Call(Args&&... args) {
    const HostProc* slot = EntrySlot(Op::table, Op::selector);
    if (slot == nullptr) {
        RaiseMissingEntry();
    }
    auto proc = reinterpret_cast<typename Op::ProcType>(*slot);
    return proc(std::forward<Args>(args)...);
}

}  // namespace hostservices_detail

#define SEALBATCH_HOST_OPERATION(Name)                                                    \
    template <class... Args>                                                              \
    inline decltype(auto) Name(Args&&... args) {                                          \
        return hostservices_detail::Call<hostabi::Name##Op>(std::forward<Args>(args)...); \
    }

// Core.
SEALBATCH_HOST_OPERATION(HostRaise)
SEALBATCH_HOST_OPERATION(HostPushExceptionFrame)
SEALBATCH_HOST_OPERATION(HostPopExceptionFrame)
SEALBATCH_HOST_OPERATION(HostGetExceptionCode)
SEALBATCH_HOST_OPERATION(HostAtomFromString)
SEALBATCH_HOST_OPERATION(HostCreateCallback)
SEALBATCH_HOST_OPERATION(HostGetFunctionTable)
SEALBATCH_HOST_OPERATION(HostRequestAbort)
SEALBATCH_HOST_OPERATION(HostCancelAbortRequest)
// "AcroSupport".
SEALBATCH_HOST_OPERATION(HostFree)
SEALBATCH_HOST_OPERATION(HostGetErrorString)
SEALBATCH_HOST_OPERATION(HostGetDefaultFileSystem)
SEALBATCH_HOST_OPERATION(HostReleasePath)
SEALBATCH_HOST_OPERATION(HostOpenFile)
SEALBATCH_HOST_OPERATION(HostCloseFile)
SEALBATCH_HOST_OPERATION(HostGetFilePath)
SEALBATCH_HOST_OPERATION(HostOpenReadStream)
SEALBATCH_HOST_OPERATION(HostCloseStream)
SEALBATCH_HOST_OPERATION(HostPathFromString)
SEALBATCH_HOST_OPERATION(HostOpenWriteStream)
SEALBATCH_HOST_OPERATION(HostGetItemProperties)
SEALBATCH_HOST_OPERATION(HostGetParentPath)
SEALBATCH_HOST_OPERATION(HostCreateFolder)
SEALBATCH_HOST_OPERATION(HostDisplayStringFromPath)
// "AcroView".
SEALBATCH_HOST_OPERATION(HostAlert)
SEALBATCH_HOST_OPERATION(HostGetVersion)
SEALBATCH_HOST_OPERATION(HostGetDocumentProgressMonitor)
SEALBATCH_HOST_OPERATION(HostGetMenubar)
SEALBATCH_HOST_OPERATION(HostIsModalWindowOpen)
SEALBATCH_HOST_OPERATION(HostAcquireMenuByName)
SEALBATCH_HOST_OPERATION(HostReleaseMenu)
SEALBATCH_HOST_OPERATION(HostAddMenuItem)
SEALBATCH_HOST_OPERATION(HostNewMenuItem)
SEALBATCH_HOST_OPERATION(HostReleaseMenuItem)
SEALBATCH_HOST_OPERATION(HostSetMenuItemExecute)
SEALBATCH_HOST_OPERATION(HostChooseFolder)
SEALBATCH_HOST_OPERATION(HostSetWorkspace)
SEALBATCH_HOST_OPERATION(HostRunCommand)
// "ASExtra".
SEALBATCH_HOST_OPERATION(HostScriptToEncoding)
SEALBATCH_HOST_OPERATION(HostNewText)
SEALBATCH_HOST_OPERATION(HostDestroyText)
SEALBATCH_HOST_OPERATION(HostTextSetEncoded)
SEALBATCH_HOST_OPERATION(HostTextGetEncoded)
SEALBATCH_HOST_OPERATION(HostNewCabinet)
SEALBATCH_HOST_OPERATION(HostDestroyCabinet)
SEALBATCH_HOST_OPERATION(HostCabinetGetBool)
SEALBATCH_HOST_OPERATION(HostCabinetPutBool)
SEALBATCH_HOST_OPERATION(HostCabinetGetInt)
SEALBATCH_HOST_OPERATION(HostCabinetPutInt)
SEALBATCH_HOST_OPERATION(HostCabinetPutCabinet)
SEALBATCH_HOST_OPERATION(HostCabinetGetCabinet)
SEALBATCH_HOST_OPERATION(HostCabinetGetText)
SEALBATCH_HOST_OPERATION(HostCabinetPutText)
SEALBATCH_HOST_OPERATION(HostCabinetMakeEmpty)
SEALBATCH_HOST_OPERATION(HostWriteCabinet)
SEALBATCH_HOST_OPERATION(HostReadCabinet)
// "PDModel".
SEALBATCH_HOST_OPERATION(HostOpenDocument)
SEALBATCH_HOST_OPERATION(HostCloseDocument)
SEALBATCH_HOST_OPERATION(HostSetDocumentFlags)
SEALBATCH_HOST_OPERATION(HostGetDocumentFile)
SEALBATCH_HOST_OPERATION(HostGetDocumentVersion)
SEALBATCH_HOST_OPERATION(HostCheckDocumentPassword)
SEALBATCH_HOST_OPERATION(HostNewSecurityData)
SEALBATCH_HOST_OPERATION(HostSetNewSecurityData)
SEALBATCH_HOST_OPERATION(HostSetNewSecurityHandler)
SEALBATCH_HOST_OPERATION(HostSaveDocument)
SEALBATCH_HOST_OPERATION(HostSavePendingDocument)
SEALBATCH_HOST_OPERATION(HostPlacePendingDocument)
SEALBATCH_HOST_OPERATION(HostDiscardPendingDocument)
SEALBATCH_HOST_OPERATION(HostGetDocumentRepairs)

#undef SEALBATCH_HOST_OPERATION
