#include "plugin/CAcrobatDoc.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "plugin/HostCalls.h"

namespace {

constexpr std::uint32_t kAllowEverything = 0xFFFFFFFF;
constexpr std::uint32_t kBaseWithCopy = 0xFFFDFAD3;
constexpr std::uint32_t kBaseWithoutCopy = 0xFFFDFAC3;

constexpr const char* kStandardSecurityHandler = "Standard";

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Copies a password that is set, with its NUL; a field whose password is not set keeps what the
// host gave.
void CopyPasswordIfSet(const std::string& password, bool isSet, char (&field)[256]) {
    if (isSet) {
        std::memcpy(field, password.c_str(), password.size() + 1);
    }
}

struct HostBlockDeleter {
    void operator()(char* block) const { HostFree(block); }
};

}  // namespace

std::uint32_t PermissionFlags(const StandardSecuritySettings& settings) {
    if (settings.AllowAll) {
        return kAllowEverything;
    }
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
    if (PermissionFlags(settings) != kAllowEverything) {
        return true;
    }
    return settings.PasswordProtect &&
           (!settings.Password.empty() || !settings.PermPassword.empty() ||
            settings.UseDataSourceForOpenPassword || settings.UseDataSourceForPermissionsPassword);
}

std::string SecurityPassword(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsWhiteSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsWhiteSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, std::min(end - begin, kMaximumPasswordLength));
}

CAcrobatDoc::CAcrobatDoc() = default;

CAcrobatDoc::~CAcrobatDoc() {
    Close();
}

bool CAcrobatDoc::Open(const std::string& path) {
    Close();
    OpenedHere = false;
    if (!FileExists(path)) {
        return false;
    }
    HostDocument opened = nullptr;
    RunGuarded([&] {
        HostPathObject pathObject(path);
        opened = HostOpenDocument(pathObject.Get(), HostGetDefaultFileSystem(),
                                  static_cast<hostabi::HostDocumentPasswordProc>(nullptr),
                                  static_cast<HostBool16>(1));
    });
    document_ = opened;
    OpenedHere = document_ != nullptr;
    return OpenedHere;
}

bool CAcrobatDoc::ApplySecurity(const StandardSecuritySettings& settings) {
    if (!WantsSecurity(settings)) {
        return true;
    }
    const std::uint32_t flags = PermissionFlags(settings);
    const std::string openPassword = SecurityPassword(settings.Password);
    const bool openPasswordSet = !openPassword.empty() && settings.PasswordProtect;
    const std::string permissionsPassword = SecurityPassword(settings.PermPassword);
    const bool permissionsPasswordSet = !permissionsPassword.empty() && settings.PasswordProtect;

    bool applied = false;
    RunGuarded([&] {
        HostSetNewSecurityHandler(document_, HostAtomFromString(kStandardSecurityHandler));
        auto* record = static_cast<HostSecurityData*>(HostNewSecurityData(document_));
        if (record == nullptr) {
            return;
        }
        record->recordSize = sizeof(HostSecurityData);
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
    return applied;
}

bool CAcrobatDoc::Save(const std::string& outputPath) {
    if (document_ == nullptr) {
        return false;
    }
    const bool saved = RunGuarded([&] {
        HostPathObject pathObject(outputPath);
        HostPathObject parent = HostPathObject::Adopt(
            HostGetParentPath(static_cast<HostFileSystem>(nullptr), pathObject.Get()));
        if (parent) {
            HostCreateFolder(static_cast<HostFileSystem>(nullptr), parent.Get(),
                             static_cast<HostBool16>(1));
        }
        void* monitorData = nullptr;
        HostProgressMonitor monitor = HostGetDocumentProgressMonitor(&monitorData);

        HostSaveParams params{};
        params.recordSize = sizeof(HostSaveParams);
        params.saveFlags = SaveFlags;
        params.path = pathObject.Get();
        params.fileSystem = nullptr;
        params.monitor = monitor;
        params.monitorClientData = monitorData;
        HostGetDocumentVersion(document_, &params.majorVersion, &params.minorVersion);
        HostSaveDocument(document_, &params);
    });
    if (!saved) {
        ReportHostError();
    }
    return saved;
}

std::string CAcrobatDoc::GetFilePath() {
    if (document_ == nullptr) {
        return std::string();
    }
    std::string path;
    RunGuarded([&] {
        HostFile file = HostGetDocumentFile(document_);
        HostPathObject filePath = HostPathObject::Adopt(HostGetFilePath(file));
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
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (withExtension || dot == std::string::npos) {
        return name;
    }
    return name.substr(0, dot);
}

void CAcrobatDoc::Close() {
    if (OpenedHere && document_ != nullptr) {
        HostDocument closing = document_;
        RunGuarded([&] { HostCloseDocument(closing); });
    }
    document_ = nullptr;
    OpenedHere = false;
}
