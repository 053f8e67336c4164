// The function-table interface between the host application and a plug-in.
//
// A host operation is a numbered entry (selector) of a named function table. The host hands a
// plug-in its core table; every other table is asked for by name atom and version through the
// core table's HostGetFunctionTable. Each operation is declared once below as an Op: its table,
// its selector and its exact function type. The host fills entries with HostFunctionTableBuilder
// (type-checked against the Op), the plug-in calls them through the same Op.
//
// This header is the only one shared by the host and the system; neither side sees the other's
// types beyond it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" {
// Opaque handles. Their records live in the host.
struct HostPathRecord;
struct HostFileRecord;
struct HostStreamRecord;
struct HostTextRecord;
struct HostCabinetRecord;
struct HostDocumentRecord;
struct HostFileSystemRecord;
struct HostMenubarRecord;
struct HostMenuRecord;
struct HostMenuItemRecord;
struct HostProgressMonitorRecord;
}

using HostPath = HostPathRecord*;
using HostFile = HostFileRecord*;
using HostStream = HostStreamRecord*;
using HostText = HostTextRecord*;
using HostCabinet = HostCabinetRecord*;
using HostDocument = HostDocumentRecord*;
using HostFileSystem = HostFileSystemRecord*;  // nullptr is the default file system
using HostMenubar = HostMenubarRecord*;
using HostMenu = HostMenuRecord*;
using HostMenuItem = HostMenuItemRecord*;
using HostProgressMonitor = HostProgressMonitorRecord*;

using HostAtom = std::uint16_t;
using HostErrorCode = std::int32_t;
using HostEncoding = std::int32_t;
using HostBool16 = std::int16_t;

// Generic entry type; every entry is cast back to its Op's exact type before it is called.
using HostProc = void (*)();

struct HostFunctionTable {
    std::uint32_t entryCount;  // entries[0 .. entryCount-1]; selector 0 is never used
    const HostProc* entries;   // null entries are operations this host does not offer
};

// One guarded region. The host keeps a stack of frames; a raise calls the innermost frame's
// restore routine, which must not return (the system's routine unwinds to its region). The frame
// stays pushed until the region pops it.
struct HostExceptionFrame {
    void* regionData;
};
using HostRestoreProc = void (*)(HostExceptionFrame* frame);

// File modes of HostOpenFile.
constexpr std::uint16_t kHostFileModeRead = 1;
constexpr std::uint16_t kHostFileModeWriteCreate = 6;

// Path type atom name used for platform path strings.
constexpr const char* kHostPathTypeCstring = "Cstring";

// Filled by HostGetItemProperties. The caller sets recordSize to 72.
struct HostItemProperties {
    std::uint32_t recordSize;
    std::int16_t exists;  // 1 when the item exists
    std::int16_t kind;    // 1 = folder, 0 = file
    std::uint8_t hostOwned[64];
};
static_assert(sizeof(HostItemProperties) == 72);
constexpr std::int16_t kHostItemKindFolder = 1;

// The Standard security handler's record (HostNewSecurityData), little-endian, 532 bytes.
#pragma pack(push, 1)
struct HostSecurityData {
    std::uint32_t recordSize;      // 532
    std::int16_t newOpenPassword;  // 1 when an open password is set
    std::int16_t hasOpenPassword;  // same as newOpenPassword
    char openPassword[256];        // NUL-terminated when set
    std::int16_t newPermissionsPassword;
    std::int16_t hasPermissionsPassword;
    char permissionsPassword[256];
    std::uint32_t permissions;  // permission word
    std::uint32_t keyLength;    // bytes; 16 (AES-128) or 32 (AES-256)
};
#pragma pack(pop)
static_assert(sizeof(HostSecurityData) == 532);
static_assert(offsetof(HostSecurityData, newPermissionsPassword) == 264);
static_assert(offsetof(HostSecurityData, permissions) == 524);

// Bits of HostSecurityData::permissions, the permission word; a set bit allows.
constexpr std::uint32_t kHostPermitPrint = 0x004;
constexpr std::uint32_t kHostPermitEdit = 0x008;
constexpr std::uint32_t kHostPermitCopy = 0x010;
constexpr std::uint32_t kHostPermitEditNotes = 0x020;
constexpr std::uint32_t kHostPermitFillForms = 0x100;
constexpr std::uint32_t kHostPermitAccessibility = 0x200;
constexpr std::uint32_t kHostPermitAssemble = 0x400;
constexpr std::uint32_t kHostPermitHighQualityPrint = 0x800;
constexpr std::uint32_t kHostPermitCreateTemplates = 0x20000;

// Save flags of HostSaveParams.
constexpr std::uint16_t kHostSaveFull = 0x01;
constexpr std::uint16_t kHostSaveLinearized = 0x04;
constexpr std::uint16_t kHostSaveCollectGarbage = 0x20;

// Document flag of HostSetDocumentFlags: the document needs a full save.
constexpr std::int32_t kHostDocumentNeedsFullSave = 2;

// What a password opens, for HostCheckDocumentPassword: any of these bits.
constexpr std::int32_t kHostPasswordOpensDocument = 0x01;  // the document can be read with it
constexpr std::int32_t kHostPasswordIsOwner = 0x02;        // it is the owner password
constexpr std::int32_t kHostDocumentEncrypted = 0x04;      // the document is encrypted at all

// HostSaveDocument's parameters. Pointer fields have the platform's width.
struct HostSaveParams {
    std::uint32_t recordSize;  // sizeof(HostSaveParams)
    std::uint16_t saveFlags;
    HostPath path;
    HostFileSystem fileSystem;
    HostProgressMonitor monitor;
    void* monitorClientData;
    std::int16_t majorVersion;
    std::int16_t minorVersion;
};

// What reading a document took, from HostGetDocumentRepairs. `warnings`: the damage the parser
// worked around, each problem once (a rebuilt page tree counts as one); 0 for a sound file.
// `lostObjects`: only when there are warnings, the fonts, images and page contents that the pages
// name by a reference that resolves to nothing after the repairs.
struct HostDocumentRepairs {
    std::uint32_t recordSize;  // sizeof(HostDocumentRepairs)
    std::uint32_t warnings;
    std::uint32_t lostObjects;
};

// HostChooseFolder's parameters; every field not listed is zero.
struct HostFolderDialogParams {
    std::uint32_t recordSize;  // sizeof(HostFolderDialogParams)
    HostText windowTitle;
    HostFileSystem initialFileSystem;
    HostPath initialPath;  // or nullptr
};

// Error codes every host uses for the failures named here; a host may raise others, and
// HostGetErrorString describes each code it raises.
constexpr HostErrorCode kHostErrorNotSupported = 1;  // operation or table entry not offered

// A menu item's routine, run with the client data given to HostSetMenuItemExecute.
using HostMenuItemExecuteProc = void (*)(void* clientData);
// The workspace's routines (HostSetWorkspace).
using HostWorkspaceFillProc = void (*)(void* parentWindow, void* clientData);
using HostDocumentsHandedProc = void (*)(const char* const* paths, std::uint32_t count,
                                         void* clientData);

namespace hostabi {

enum class TableId : std::uint8_t {
    Core,
    AcroSupport,
    Cos,
    PDModel,
    PDFEditWrite,
    PDFEditRead,
    PDSysFont,
    PagePDEContent,
    AcroView,
    PDSWrite,
    PDSRead,
    Win,
    ASExtra,
    AcroViewSweetPea,
    PDMetadata,
    Forms,
};
constexpr std::size_t kTableCount = 16;

// Table names as the host knows them; Core has no name (it is handed over directly).
constexpr std::array<std::string_view, kTableCount> kTableNames = {
    "",          "AcroSupport",      "Cos",        "PDModel",  "PDFEditWrite", "PDFEditRead",
    "PDSysFont", "PagePDEContent",   "AcroView",   "PDSWrite", "PDSRead",      "Win",
    "ASExtra",   "AcroViewSweetPea", "PDMetadata", "Forms"};

constexpr std::string_view TableName(TableId table) {
    return kTableNames[static_cast<std::size_t>(table)];
}

template <TableId Table, std::uint16_t Selector, class Proc>
struct Op {
    static constexpr TableId table = Table;
    static constexpr std::uint16_t selector = Selector;
    using ProcType = Proc;
};

// Core table.
using HostRaiseOp = Op<TableId::Core, 1, void (*)(HostErrorCode code)>;
using HostPushExceptionFrameOp =
    Op<TableId::Core, 2, void (*)(HostExceptionFrame* frame, HostRestoreProc restore)>;
using HostPopExceptionFrameOp = Op<TableId::Core, 3, void (*)()>;
using HostGetExceptionCodeOp = Op<TableId::Core, 4, HostErrorCode (*)()>;
using HostAtomFromStringOp = Op<TableId::Core, 5, HostAtom (*)(const char* text)>;
using HostCreateCallbackOp =
    Op<TableId::Core, 8, HostProc (*)(std::uint32_t extensionId, HostProc routine)>;
using HostGetFunctionTableOp =
    Op<TableId::Core, 10, const HostFunctionTable* (*)(HostAtom name, std::uint32_t version)>;
// Asks the host to abandon the save in progress (it then raises its "interrupted" error) and every
// later one until the request is cancelled. Safe to call from a signal handler.
using HostRequestAbortOp = Op<TableId::Core, 11, void (*)()>;
using HostCancelAbortRequestOp = Op<TableId::Core, 12, void (*)()>;

// "AcroSupport": memory, errors, files, paths.
using HostFreeOp = Op<TableId::AcroSupport, 3, void (*)(void* block)>;
using HostGetErrorStringOp =
    Op<TableId::AcroSupport, 4, void (*)(HostErrorCode code, char* buffer, std::size_t size)>;
using HostGetDefaultFileSystemOp = Op<TableId::AcroSupport, 21, HostFileSystem (*)()>;
using HostReleasePathOp = Op<TableId::AcroSupport, 25, void (*)(HostFileSystem fs, HostPath path)>;
using HostOpenFileOp =
    Op<TableId::AcroSupport, 26,
       HostErrorCode (*)(HostFileSystem fs, HostPath path, std::uint16_t mode, HostFile* outFile)>;
using HostCloseFileOp = Op<TableId::AcroSupport, 29, HostErrorCode (*)(HostFile file)>;
using HostGetFilePathOp = Op<TableId::AcroSupport, 37, HostPath (*)(HostFile file)>;
using HostOpenReadStreamOp =
    Op<TableId::AcroSupport, 40, HostStream (*)(HostFile file, std::uint32_t flags)>;
using HostCloseStreamOp = Op<TableId::AcroSupport, 45, HostErrorCode (*)(HostStream stream)>;
using HostPathFromStringOp =
    Op<TableId::AcroSupport, 52,
       HostPath (*)(HostFileSystem fs, HostAtom pathType, const char* text, void* reserved)>;
using HostOpenWriteStreamOp =
    Op<TableId::AcroSupport, 56, HostStream (*)(HostFile file, std::uint32_t flags)>;
using HostGetItemPropertiesOp =
    Op<TableId::AcroSupport, 58,
       HostErrorCode (*)(HostFileSystem fs, HostPath path, HostItemProperties* properties)>;
using HostGetParentPathOp =
    Op<TableId::AcroSupport, 62, HostPath (*)(HostFileSystem fs, HostPath path)>;
using HostCreateFolderOp =
    Op<TableId::AcroSupport, 72,
       HostErrorCode (*)(HostFileSystem fs, HostPath path, HostBool16 withAncestors)>;
using HostDisplayStringFromPathOp =
    Op<TableId::AcroSupport, 75, char* (*)(HostFileSystem fs, HostPath path)>;

// "AcroView": alerts, version, progress, menus, folder dialog.
using HostAlertOp = Op<TableId::AcroView, 5, void (*)(const char* text)>;
using HostGetVersionOp =
    Op<TableId::AcroView, 7, void (*)(std::int16_t* major, std::int16_t* minor)>;
using HostGetDocumentProgressMonitorOp =
    Op<TableId::AcroView, 15, HostProgressMonitor (*)(void** outClientData)>;
using HostGetMenubarOp = Op<TableId::AcroView, 16, HostMenubar (*)()>;
using HostIsModalWindowOpenOp = Op<TableId::AcroView, 37, HostBool16 (*)()>;
using HostAcquireMenuByNameOp =
    Op<TableId::AcroView, 71, HostMenu (*)(HostMenubar bar, const char* name)>;
using HostReleaseMenuOp = Op<TableId::AcroView, 80, void (*)(HostMenu menu)>;
using HostAddMenuItemOp =
    Op<TableId::AcroView, 89, void (*)(HostMenu menu, HostMenuItem item, std::int32_t position)>;
using HostNewMenuItemOp =
    Op<TableId::AcroView, 90,
       HostMenuItem (*)(const char* title, const char* name, HostMenu submenu,
                        HostBool16 longMenusOnly, char shortcut, std::int16_t flags, void* icon,
                        std::uint32_t extensionId)>;
using HostReleaseMenuItemOp = Op<TableId::AcroView, 92, void (*)(HostMenuItem item)>;
using HostSetMenuItemExecuteOp =
    Op<TableId::AcroView, 99, void (*)(HostMenuItem item, HostProc routine, void* clientData)>;
using HostChooseFolderOp =
    Op<TableId::AcroView, 334,
       HostBool16 (*)(HostFolderDialogParams* params, HostFileSystem* outFs, HostPath* outPath)>;
// The main window as a place to work. One plug-in may take the window's workspace: the host
// calls `fill` once with the toolkit window of that area (a wxWindow* in the desktop host), in
// which the plug-in puts one window of its own that then fills the area; and the host hands
// `handed` the files and folders the user gives the window (dropped on it, or named when the
// window was started), full paths in the user's order, running it as it runs a menu item. 1 when
// the plug-in got the workspace; 0 when another plug-in has it.
using HostSetWorkspaceOp = Op<TableId::AcroView, 500,
                              HostBool16 (*)(HostWorkspaceFillProc fill,
                                             HostDocumentsHandedProc handed, void* clientData)>;
// Runs `routine` as the host runs a menu item's: the window's commands are off meanwhile, and
// the window does not close under it. For a plug-in's own controls in the workspace.
using HostRunCommandOp =
    Op<TableId::AcroView, 501, void (*)(HostMenuItemExecuteProc routine, void* clientData)>;

// "ASExtra": texts and cabinets.
using HostScriptToEncodingOp = Op<TableId::ASExtra, 1, HostEncoding (*)(std::int16_t script)>;
using HostNewTextOp = Op<TableId::ASExtra, 3, HostText (*)()>;
using HostDestroyTextOp = Op<TableId::ASExtra, 4, void (*)(HostText text)>;
using HostTextSetEncodedOp =
    Op<TableId::ASExtra, 15, void (*)(HostText text, const char* bytes, HostEncoding encoding)>;
using HostTextGetEncodedOp =
    Op<TableId::ASExtra, 23, const char* (*)(HostText text, HostEncoding encoding)>;
using HostNewCabinetOp = Op<TableId::ASExtra, 41, HostCabinet (*)()>;
using HostDestroyCabinetOp = Op<TableId::ASExtra, 43, void (*)(HostCabinet cabinet)>;
using HostCabinetGetBoolOp =
    Op<TableId::ASExtra, 49, bool (*)(HostCabinet cabinet, const char* key, bool defaultValue)>;
using HostCabinetPutBoolOp =
    Op<TableId::ASExtra, 50, void (*)(HostCabinet cabinet, const char* key, bool value)>;
using HostCabinetGetIntOp =
    Op<TableId::ASExtra, 51,
       std::int32_t (*)(HostCabinet cabinet, const char* key, std::int32_t defaultValue)>;
using HostCabinetPutIntOp =
    Op<TableId::ASExtra, 52, void (*)(HostCabinet cabinet, const char* key, std::int32_t value)>;
using HostCabinetPutCabinetOp =
    Op<TableId::ASExtra, 62, void (*)(HostCabinet cabinet, const char* key, HostCabinet value)>;
using HostCabinetGetCabinetOp =
    Op<TableId::ASExtra, 63, HostCabinet (*)(HostCabinet cabinet, const char* key)>;
using HostCabinetGetTextOp =
    Op<TableId::ASExtra, 69, HostText (*)(HostCabinet cabinet, const char* key)>;
using HostCabinetPutTextOp =
    Op<TableId::ASExtra, 71, void (*)(HostCabinet cabinet, const char* key, HostText value)>;
using HostCabinetMakeEmptyOp = Op<TableId::ASExtra, 77, void (*)(HostCabinet cabinet)>;
using HostWriteCabinetOp =
    Op<TableId::ASExtra, 87, void (*)(HostCabinet cabinet, HostStream stream)>;
using HostReadCabinetOp = Op<TableId::ASExtra, 88, HostCabinet (*)(HostStream stream)>;

// "PDModel": documents and the Standard security handler.
using HostDocumentPasswordProc = HostBool16 (*)(HostDocument document);
using HostOpenDocumentOp =
    Op<TableId::PDModel, 66,
       HostDocument (*)(HostPath path, HostFileSystem fs, HostDocumentPasswordProc passwordProc,
                        HostBool16 repair)>;
using HostCloseDocumentOp = Op<TableId::PDModel, 71, void (*)(HostDocument document)>;
using HostSetDocumentFlagsOp =
    Op<TableId::PDModel, 75, void (*)(HostDocument document, std::int32_t flags)>;
using HostGetDocumentFileOp = Op<TableId::PDModel, 79, HostFile (*)(HostDocument document)>;
using HostGetDocumentVersionOp =
    Op<TableId::PDModel, 81,
       void (*)(HostDocument document, std::int16_t* major, std::int16_t* minor)>;
using HostNewSecurityDataOp = Op<TableId::PDModel, 109, void* (*)(HostDocument document)>;
using HostSetNewSecurityDataOp =
    Op<TableId::PDModel, 110, void (*)(HostDocument document, void* securityData)>;
using HostSetNewSecurityHandlerOp =
    Op<TableId::PDModel, 111, void (*)(HostDocument document, HostAtom handlerName)>;
// Tries `password` on the document at `path` without keeping it open; raises when the file
// cannot be read or is not a PDF document. A wrong password gives 0 or kHostDocumentEncrypted.
using HostCheckDocumentPasswordOp =
    Op<TableId::PDModel, 400,
       std::int32_t (*)(HostPath path, HostFileSystem fs, const char* password)>;
using HostSaveDocumentOp =
    Op<TableId::PDModel, 297, void (*)(HostDocument document, HostSaveParams* params)>;
// A pending copy: the document saved with `params` into a file of the folder `params->path` that
// has no name yet, read back and checked. It replaces an earlier pending copy of the document.
// Nothing stays on disk when this raises, nor when the process dies before the copy is placed.
using HostSavePendingDocumentOp =
    Op<TableId::PDModel, 298, void (*)(HostDocument document, HostSaveParams* params)>;
// Gives the pending copy the name `target`. Without `replaceExisting` the name is claimed only if
// it is free: the result is 0, and the copy stays pending, when it is taken. With it, an existing
// file is replaced (never the document's input). 1 when placed; raises on other failures, and the
// copy then stays pending.
using HostPlacePendingDocumentOp =
    Op<TableId::PDModel, 299,
       HostBool16 (*)(HostDocument document, HostPath target, HostBool16 replaceExisting)>;
// Drops the pending copy, if any; closing the document does the same.
using HostDiscardPendingDocumentOp = Op<TableId::PDModel, 300, void (*)(HostDocument document)>;
// Fills `repairs` with what reading the document took so far. Objects of a large document are
// read when first needed, so the count is complete once the document has been saved.
using HostGetDocumentRepairsOp =
    Op<TableId::PDModel, 401, void (*)(HostDocument document, HostDocumentRepairs* repairs)>;

}  // namespace hostabi

// Handshake between host and plug-in.
constexpr std::uint32_t kHostHandshakeVersion = 0x20000;

struct HostSetupData {
    std::uint32_t handshakeVersion;      // must be kHostHandshakeVersion
    std::uint32_t extensionId;           // given by the host
    const HostFunctionTable* coreTable;  // kept by the plug-in
    HostProc handshakeCallback;          // out: the plug-in's handshake routine
};

struct HostHandshakeData {
    std::uint32_t handshakeVersion;
    HostAtom hostName;
    HostAtom extensionName;
    HostProc exportTablesHook;
    HostProc importAndRegisterHook;
    HostProc initHook;
    HostProc unloadHook;
};

// Position of HostAddMenuItem that appends after the items already in the menu.
constexpr std::int32_t kHostMenuPositionAppend = 9999;

// The plug-in's side of the handshake. A plug-in exports PlugInMain (by that name, C linkage);
// the host calls it with the handshake version it offers and receives the version the plug-in
// speaks and its setup routine. Setup gets the core table and hands back the handshake routine,
// which fills HostHandshakeData with the four hooks.
constexpr const char* kPlugInMainSymbol = "PlugInMain";
using PlugInMainProc = HostBool16 (*)(std::uint32_t hostHandshakeVersion,
                                      std::uint32_t* outHandshakeVersion, HostProc* outSetup,
                                      void* hostData);
using PlugInSetupProc = HostBool16 (*)(std::uint32_t handshakeVersion, HostSetupData* setup);
using PlugInHandshakeProc = HostBool16 (*)(std::uint32_t handshakeVersion,
                                           HostHandshakeData* handshake);
using PlugInHookProc = HostBool16 (*)();
