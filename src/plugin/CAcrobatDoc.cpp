/*
 * Implements the document wrapper and its free helpers by running every host call inside
 * RunGuarded, so a host raise becomes a false result and Fail records the host's message in
 * lastFailure_. Open first probes the file with a plain open, so a missing or unreadable file gets
 * the file system's reason, and only then opens the document. ApplySecurity fills a Standard
 * security record from the settings and hands it back to the document. SavePending writes a
 * pending copy, checks the repairs reading took, and discards the copy when anything was lost;
 * PlacePending then names it, and Close or destruction discard whatever is still pending.
 */
#include "plugin/CAcrobatDoc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/Translation.h"
#include "plugin/HostCalls.h"

namespace {

// The permission word meaning no restriction; WantsSecurity compares against it to decide whether
// security is needed at all.
constexpr std::uint32_t kAllowEverything = 0xFFFFFFFF;
// Bases over which the allowed switches are ORed; the copy switch alone picks which base is used.
constexpr std::uint32_t kBaseWithCopy = 0xFFFDFAD3;
constexpr std::uint32_t kBaseWithoutCopy = 0xFFFDFAC3;

constexpr const char* kStandardSecurityHandler = "Standard";

// The same six characters isspace accepts in the C locale, tested directly with no locale lookup.
bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Copies a password that is set, with its NUL; a field whose password is not set keeps what the
// host gave.
void CopyPasswordIfSet(const std::string& password, bool isSet, char (&field)[256]) {
    // The copy includes the NUL; it fits the 256-byte field only because callers pass text already
    // cut to kMaximumPasswordLength (255) by SecurityPassword.
    if (isSet) {
        std::memcpy(field, password.c_str(), password.size() + 1);
    }
}

std::string HostErrorString(HostErrorCode code) {
    // Zero-filled, and the last byte is forced to NUL afterwards, so the text ends even when the
    // host fills the whole buffer.
    std::array<char, 512> buffer{};
    HostGetErrorString(code, buffer.data(), buffer.size());
    buffer.back() = '\0';
    return buffer.data();
}

// Frees blocks the host allocated, such as a path's display string, with HostFree instead of
// delete.
struct HostBlockDeleter {
    void operator()(char* block) const { HostFree(block); }
};

}  // namespace

// Example: AllowAll off, only CanCopy and CanPrint on: the result is kBaseWithCopy with
// kHostPermitPrint ORed in; the edit, notes, forms, templates and assemble bits stay as the base
// has them.
std::uint32_t PermissionFlags(const StandardSecuritySettings& settings) {
    if (settings.AllowAll) {
        return kAllowEverything;
    }
    // Every switch allowed counts as AllowAll, so a fully permissive setting yields 0xFFFFFFFF and
    // does not by itself make WantsSecurity ask for security.
    if (settings.CanCopy && settings.CanEdit && settings.CanEditNotes && settings.CanPrint &&
        settings.CanFillForms && settings.CanAssemble && settings.CanCreateTemplates) {
        return kAllowEverything;
    }
    std::uint32_t flags = settings.CanCopy ? kBaseWithCopy : kBaseWithoutCopy;
    if (settings.CanEdit) {
        flags |= kHostPermitEdit;
    }
    if (settings.CanEditNotes) {
        flags |= kHostPermitEditNotes;
    }
    if (settings.CanPrint) {
        flags |= kHostPermitPrint;
    }
    if (settings.CanFillForms) {
        flags |= kHostPermitFillForms;
    }
    if (settings.CanCreateTemplates) {
        flags |= kHostPermitCreateTemplates;
    }
    if (settings.CanAssemble) {
        flags |= kHostPermitAssemble;
    }
    return flags;
}

bool WantsSecurity(const StandardSecuritySettings& settings) {
    // Any restriction asks for security, whatever the password settings are.
    if (PermissionFlags(settings) != kAllowEverything) {
        return true;
    }
    // These checks use the untrimmed strings, so a password of only white space counts here;
    // ApplySecurity trims it to empty and then sets no password for it.
    return settings.PasswordProtect &&
           (!settings.Password.empty() || !settings.PermPassword.empty() ||
            settings.UseDataSourceForOpenPassword || settings.UseDataSourceForPermissionsPassword);
}

std::string SecurityPassword(const std::string& text) {
    // Example: "  ab " gives begin 2 and end 4, so "ab"; text of only white space leaves begin
    // equal to end and yields an empty string.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsWhiteSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsWhiteSpace(text[end - 1])) {
        --end;
    }
    // The cut applies after trimming, so at most 255 bytes remain, plus the NUL, for the 256-byte
    // record fields.
    return text.substr(begin, std::min(end - begin, kMaximumPasswordLength));
}

std::string LostObjectsReason(std::uint32_t lostObjects) {
    // Both wordings take the count as {0}, and the decimal text of lostObjects is what fills it.
    return FillIn(TrCount("The document is damaged: {0} font, image or page content it names could "
                          "not be read.",
                          "The document is damaged: {0} fonts, images or page contents it names "
                          "could not be read.",
                          lostObjects),
                  {std::to_string(lostObjects)});
}

CAcrobatDoc::CAcrobatDoc() = default;

// Discards any pending copy and closes a document this object opened.
CAcrobatDoc::~CAcrobatDoc() {
    Close();
}

// Reads the code of the most recent raise, so it is meaningful only right after a RunGuarded that
// returned false.
bool CAcrobatDoc::Fail() {
    lastFailure_ = HostErrorString(HostGetExceptionCode());
    return false;
}

bool CAcrobatDoc::Open(const std::string& path) {
    // Closes first, so a document already held, and its pending copy, is released before the new
    // one replaces it.
    Close();
    OpenedHere = false;
    lastFailure_.clear();
    // A missing or unreadable file is told apart before any document call.
    HostErrorCode readable = 0;
    // The probe keeps the code HostOpenFile returns, so the file system's own reason reaches
    // lastFailure_; a successfully opened probe handle is closed at once.
    const bool asked = RunGuarded([&] {
        HostPathObject pathObject(path);
        HostFile file = nullptr;
        readable = HostOpenFile(static_cast<HostFileSystem>(nullptr), pathObject.Get(),
                                kHostFileModeRead, &file);
        if (readable == 0) {
            HostCloseFile(file);
        }
    });
    if (!asked) {
        return Fail();
    }
    // A nonzero probe code ends Open before any document call.
    if (readable != 0) {
        lastFailure_ = HostErrorString(readable);
        return false;
    }
    HostDocument opened = nullptr;
    const bool openedWithoutRaise = RunGuarded([&] {
        HostPathObject pathObject(path);
        opened = HostOpenDocument(pathObject.Get(), HostGetDefaultFileSystem(),
                                  static_cast<hostabi::HostDocumentPasswordProc>(nullptr),
                                  static_cast<HostBool16>(1));
    });
    // document_ takes whatever the host returned, even after a raise; OpenedHere, and so the
    // result, is true only for a non-null document, and only such a document is closed by Close.
    document_ = opened;
    OpenedHere = document_ != nullptr;
    // On a raise the reason is recorded; a null document without a raise leaves lastFailure_
    // empty.
    if (!openedWithoutRaise) {
        Fail();
    }
    return OpenedHere;
}

bool CAcrobatDoc::ApplySecurity(const StandardSecuritySettings& settings) {
    lastFailure_.clear();
    // No security wanted: true, with no host call.
    if (!WantsSecurity(settings)) {
        return true;
    }
    const std::uint32_t flags = PermissionFlags(settings);
    const std::string openPassword = SecurityPassword(settings.Password);
    // A password counts as set only when PasswordProtect is on and the password is not empty after
    // trimming.
    const bool openPasswordSet = !openPassword.empty() && settings.PasswordProtect;
    const std::string permissionsPassword = SecurityPassword(settings.PermPassword);
    const bool permissionsPasswordSet = !permissionsPassword.empty() && settings.PasswordProtect;

    bool applied = false;
    const bool ran = RunGuarded([&] {
        // The handler is installed first; the record is then obtained for the document, filled,
        // and handed back with HostSetNewSecurityData.
        HostSetNewSecurityHandler(document_, HostAtomFromString(kStandardSecurityHandler));
        auto* record = static_cast<HostSecurityData*>(HostNewSecurityData(document_));
        // A null record leaves applied false, which gives the generic message below instead of a
        // host reason.
        if (record == nullptr) {
            return;
        }
        record->recordSize = sizeof(HostSecurityData);
        // Each password's new and has flags are kept equal; a field whose password is not set
        // keeps what the host put in it.
        record->newOpenPassword = openPasswordSet ? 1 : 0;
        record->hasOpenPassword = record->newOpenPassword;
        CopyPasswordIfSet(openPassword, openPasswordSet, record->openPassword);
        record->newPermissionsPassword = permissionsPasswordSet ? 1 : 0;
        record->hasPermissionsPassword = record->newPermissionsPassword;
        CopyPasswordIfSet(permissionsPassword, permissionsPasswordSet, record->permissionsPassword);
        record->permissions = flags;
        record->keyLength = settings.UseAes256 ? 32 : 16;
        HostSetNewSecurityData(document_, static_cast<void*>(record));
        HostSetDocumentFlags(document_, kHostDocumentNeedsFullSave);
        applied = true;
    });
    if (!ran) {
        return Fail();
    }
    if (!applied) {
        lastFailure_ = Tr("The document's security could not be replaced.");
    }
    return applied;
}

bool CAcrobatDoc::Save(const std::string& outputPath) {
    lastFailure_.clear();
    // Without a document, no host call is made.
    if (document_ == nullptr) {
        lastFailure_ = Tr("No document is open.");
        return false;
    }
    const bool saved = RunGuarded([&] {
        HostPathObject pathObject(outputPath);
        // The parent is adopted, so it is released when the region ends or unwinds; when the host
        // gives no parent, no folder is created.
        HostPathObject parent = HostPathObject::Adopt(
            HostGetParentPath(static_cast<HostFileSystem>(nullptr), pathObject.Get()));
        if (parent) {
            HostCreateFolder(static_cast<HostFileSystem>(nullptr), parent.Get(),
                             static_cast<HostBool16>(1));
        }
        // The host's document progress monitor and its client data are passed through to the save
        // unchanged.
        void* monitorData = nullptr;
        HostProgressMonitor monitor = HostGetDocumentProgressMonitor(&monitorData);

        HostSaveParams params{};
        params.recordSize = sizeof(HostSaveParams);
        params.saveFlags = SaveFlags;
        params.path = pathObject.Get();
        params.fileSystem = nullptr;
        params.monitor = monitor;
        params.monitorClientData = monitorData;
        // The save is given the document's own major and minor version numbers.
        HostGetDocumentVersion(document_, &params.majorVersion, &params.minorVersion);
        HostSaveDocument(document_, &params);
    });
    // A failed save both records the reason and shows it in an alert; both read the same raise
    // code.
    if (!saved) {
        Fail();
        ReportHostError();
    }
    return saved;
}

bool CAcrobatDoc::SavePending(const std::string& folder, std::string& reason) {
    // Any earlier pending copy is dropped first, so at most one is held at a time.
    DiscardPending();
    lastFailure_.clear();
    if (document_ == nullptr) {
        lastFailure_ = reason = Tr("No document is open.");
        return false;
    }
    const bool saved = RunGuarded([&] {
        HostPathObject folderObject(folder);
        HostCreateFolder(static_cast<HostFileSystem>(nullptr), folderObject.Get(),
                         static_cast<HostBool16>(1));
        void* monitorData = nullptr;
        HostSaveParams params{};
        params.recordSize = sizeof(HostSaveParams);
        params.saveFlags = SaveFlags;
        // Here the path is the folder; the file inside it gets its name only in PlacePending.
        params.path = folderObject.Get();
        params.fileSystem = nullptr;
        params.monitor = HostGetDocumentProgressMonitor(&monitorData);
        params.monitorClientData = monitorData;
        HostGetDocumentVersion(document_, &params.majorVersion, &params.minorVersion);
        HostSavePendingDocument(document_, &params);
    });
    // hasPending_ is set from the save result first, so the DiscardPending calls below really drop
    // the copy.
    hasPending_ = saved;
    DocumentRepairs repairs;
    if (!saved) {
        Fail();
    } else if (!ReadRepairs(repairs)) {
        DiscardPending();
        Fail();
    } else if (repairs.lostObjects > 0) {
        DiscardPending();
        lastFailure_ = LostObjectsReason(repairs.lostObjects);
    }
    // reason mirrors lastFailure_, which stays empty on success.
    reason = lastFailure_;
    return hasPending_;
}

bool CAcrobatDoc::ReadRepairs(DocumentRepairs& repairs) {
    // Reset first, so a failed read leaves every count at zero.
    repairs = {};
    HostDocumentRepairs record{};
    record.recordSize = sizeof(HostDocumentRepairs);
    const bool read = RunGuarded([&] { HostGetDocumentRepairs(document_, &record); });
    if (read) {
        repairs.warnings = record.warnings;
        repairs.lostObjects = record.lostObjects;
    }
    return read;
}

DocumentRepairs CAcrobatDoc::Repairs() {
    DocumentRepairs repairs;
    if (document_ != nullptr) {
        // A failed read is ignored here; the counts then stay zero.
        ReadRepairs(repairs);
    }
    return repairs;
}

PlaceResult CAcrobatDoc::PlacePending(const std::string& finalPath, bool replaceExisting,
                                      std::string& reason) {
    lastFailure_.clear();
    // With nothing pending, no host call is made and the result is Failed.
    if (!hasPending_ || document_ == nullptr) {
        lastFailure_ = reason = Tr("No secured copy is waiting to be put in place.");
        return PlaceResult::Failed;
    }
    HostBool16 placed = 0;
    const bool ran = RunGuarded([&] {
        HostPathObject pathObject(finalPath);
        placed = HostPlacePendingDocument(document_, pathObject.Get(),
                                          static_cast<HostBool16>(replaceExisting ? 1 : 0));
    });
    // After a raise the copy stays pending, so the caller can retry or discard it.
    if (!ran) {
        Fail();
        reason = lastFailure_;
        return PlaceResult::Failed;
    }
    reason.clear();
    // A zero result is taken as the name being in use; the copy stays pending and reason is empty.
    if (placed == 0) {
        return PlaceResult::NameTaken;
    }
    // Only a placed copy clears hasPending_, so a later Close or DiscardPending leaves it alone.
    hasPending_ = false;
    return PlaceResult::Placed;
}

void CAcrobatDoc::DiscardPending() {
    if (hasPending_ && document_ != nullptr) {
        HostDocument document = document_;
        RunGuarded([&] { HostDiscardPendingDocument(document); });
    }
    // Cleared whether or not the host raised, so each pending copy gets one discard attempt.
    hasPending_ = false;
}

std::string CAcrobatDoc::GetFilePath() {
    if (document_ == nullptr) {
        return std::string();
    }
    std::string path;
    // After a raise, path stays empty.
    RunGuarded([&] {
        HostFile file = HostGetDocumentFile(document_);
        HostPathObject filePath = HostPathObject::Adopt(HostGetFilePath(file));
        // The display string is a host block, freed by HostBlockDeleter when the region ends or
        // unwinds.
        std::unique_ptr<char, HostBlockDeleter> text(
            HostDisplayStringFromPath(static_cast<HostFileSystem>(nullptr), filePath.Get()));
        if (text) {
            path = text.get();
        }
    });
    return path;
}

std::string CAcrobatDoc::GetFileName(bool withExtension) {
    const std::string path = GetFilePath();
    // Only '/' separates components. Example: "/a/b/report.v2.pdf" gives "report.v2.pdf", or
    // "report.v2" without the extension, since only the last dot is cut.
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (withExtension || dot == std::string::npos) {
        return name;
    }
    return name.substr(0, dot);
}

void CAcrobatDoc::Close() {
    DiscardPending();
    // Only a document this object opened is closed; the handle and flag are cleared either way.
    if (OpenedHere && document_ != nullptr) {
        HostDocument closing = document_;
        RunGuarded([&] { HostCloseDocument(closing); });
    }
    document_ = nullptr;
    OpenedHere = false;
}
