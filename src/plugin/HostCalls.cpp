/*
 * Implements guarded regions and the host helpers declared with them. A region pushes a host
 * exception frame whose restore routine throws HostRaisedUnwind carrying that frame, so a host
 * raise becomes a C++ exception that RunGuarded catches, while the guard's destructor pops the
 * frame. The path and text wrappers release their host objects once, and moves hand that ownership
 * over. The file helpers call the host directly and turn its codes into booleans; of them, only
 * EnsureParentFolder runs inside a region.
 */
#include "plugin/HostCalls.h"

#include <array>

namespace hostcalls_detail {
namespace {

// Runs when the host raises; throwing lets destructors in the body run, and the frame pointer lets
// RunGuarded tell its own region from an outer one.
[[noreturn]] void UnwindToRegion(HostExceptionFrame* frame) {
    throw HostRaisedUnwind{frame};
}

}  // namespace

ExceptionFrameGuard::ExceptionFrameGuard(HostExceptionFrame* frame) {
    HostPushExceptionFrame(frame, &UnwindToRegion);
}

// Pops the newest frame, which matches this guard only while guards end in reverse order of
// creation, as scoped locals do.
ExceptionFrameGuard::~ExceptionFrameGuard() {
    HostPopExceptionFrame();
}

}  // namespace hostcalls_detail

HostPathObject::HostPathObject(const std::string& platformPath)
    : path_(HostPathFromString(static_cast<HostFileSystem>(nullptr), CstringPathType(),
                               platformPath.c_str(), nullptr)) {}

HostPathObject HostPathObject::Adopt(HostPath path, HostFileSystem fileSystem) {
    return HostPathObject(path, fileSystem);
}

HostPathObject::~HostPathObject() {
    Release();
}

// The moved-from object keeps no path, so only one of the two releases it.
HostPathObject::HostPathObject(HostPathObject&& other) noexcept
    : path_(std::exchange(other.path_, nullptr)), fs_(other.fs_) {}

HostPathObject& HostPathObject::operator=(HostPathObject&& other) noexcept {
    // Self-move is skipped; otherwise the held path is released before the other's is taken.
    if (this != &other) {
        Release();
        path_ = std::exchange(other.path_, nullptr);
        fs_ = other.fs_;
    }
    return *this;
}

void HostPathObject::Release() {
    if (path_ != nullptr) {
        // path_ is cleared as it is handed to the host, so a second Release does nothing.
        HostReleasePath(fs_, std::exchange(path_, nullptr));
    }
}

HostTextObject::~HostTextObject() {
    if (text_ != nullptr) {
        HostDestroyText(text_);
    }
}

HostAtom CstringPathType() {
    return HostAtomFromString(kHostPathTypeCstring);
}

HostEncoding PlatformTextEncoding() {
    return HostScriptToEncoding(static_cast<std::int16_t>(0));
}

HostText NewHostText(const std::string& bytes) {
    HostText text = HostNewText();
    // The text is set from the C string, so any bytes after an embedded NUL are dropped.
    HostTextSetEncoded(text, bytes.c_str(), PlatformTextEncoding());
    return text;
}

std::string HostTextString(HostText text) {
    const char* bytes = HostTextGetEncoded(text, PlatformTextEncoding());
    // A null from the host gives an empty string.
    return bytes != nullptr ? std::string(bytes) : std::string();
}

bool FileExists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    HostPathObject pathObject(path);
    HostFile file = nullptr;
    // Any nonzero code counts as absent, not only a missing file; with no region, a raise reaches
    // the caller.
    const HostErrorCode opened = HostOpenFile(static_cast<HostFileSystem>(nullptr),
                                              pathObject.Get(), kHostFileModeRead, &file);
    if (opened == 0) {
        HostCloseFile(file);
    }
    return opened == 0;
}

bool FolderExists(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    HostItemProperties properties{};
    properties.recordSize = sizeof(HostItemProperties);
    HostErrorCode result = 0;
    {
        HostPathObject pathObject(path);
        result = HostGetItemProperties(static_cast<HostFileSystem>(nullptr), pathObject.Get(),
                                       &properties);
    }
    // An existing file, or a successful call that reports no item, gives false.
    return result == 0 && properties.exists == 1 && properties.kind == kHostItemKindFolder;
}

bool EnsureParentFolder(const std::string& path) {
    // The path object is made inside the region too, so a host that refuses the path text itself
    // also yields false instead of an unhandled raise.
    return RunGuarded([&] {
        HostPathObject pathObject(path);
        HostPathObject parent = HostPathObject::Adopt(
            HostGetParentPath(static_cast<HostFileSystem>(nullptr), pathObject.Get()));
        if (parent) {
            HostCreateFolder(static_cast<HostFileSystem>(nullptr), parent.Get(),
                             static_cast<HostBool16>(1));
        }
    });
}

void ReportHostError() {
    std::array<char, 256> buffer{};
    HostGetErrorString(HostGetExceptionCode(), buffer.data(), buffer.size());
    // The last byte is forced to NUL, so a message filling the buffer still ends.
    buffer.back() = '\0';
    HostAlert(buffer.data());
}
