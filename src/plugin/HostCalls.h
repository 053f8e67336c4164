// The rules every call into the host follows: guarded regions, host path objects, host texts,
// and the small file helpers shared by the system.
#pragma once

#include "plugin/HostServices.h"

#include <string>
#include <utility>

namespace hostcalls_detail {

// Thrown by the region's restore routine; carries the frame it was raised to.
struct HostRaisedUnwind {
    HostExceptionFrame* frame;
};

// Pushes a frame whose restore routine unwinds to the region; pops it exactly once on every way
// out of the region.
class ExceptionFrameGuard {
  public:
    explicit ExceptionFrameGuard(HostExceptionFrame* frame);
    ~ExceptionFrameGuard();
    ExceptionFrameGuard(const ExceptionFrameGuard&) = delete;
    ExceptionFrameGuard& operator=(const ExceptionFrameGuard&) = delete;
};

}  // namespace hostcalls_detail

// Runs `body` inside a guarded region. Returns true when it ran to its end, false when the host
// raised inside it; everything the body held in RAII objects is released on the way out. The
// raise's code is then available from HostGetExceptionCode().
template <class Body>
bool RunGuarded(Body&& body) {
    HostExceptionFrame frame{nullptr};
    hostcalls_detail::ExceptionFrameGuard guard(&frame);
    try {
        std::forward<Body>(body)();
    } catch (const hostcalls_detail::HostRaisedUnwind& raised) {
        if (raised.frame != &frame) {
            throw;
        }
        return false;
    }
    return true;
}

// A host path object, released with HostReleasePath when it goes out of scope.
class HostPathObject {
  public:
    // Makes a path object from a platform path (path type "Cstring", default file system).
    explicit HostPathObject(const std::string& platformPath);
    // Takes over a path object the host handed out.
    static HostPathObject Adopt(HostPath path, HostFileSystem fileSystem = nullptr);
    ~HostPathObject();

    HostPathObject(HostPathObject&& other) noexcept;
    HostPathObject& operator=(HostPathObject&& other) noexcept;
    HostPathObject(const HostPathObject&) = delete;
    HostPathObject& operator=(const HostPathObject&) = delete;

    HostPath Get() const { return path_; }
    explicit operator bool() const { return path_ != nullptr; }

  private:
    HostPathObject(HostPath path, HostFileSystem fileSystem) : path_(path), fs_(fileSystem) {}
    void Release();

    HostPath path_ = nullptr;
    HostFileSystem fs_ = nullptr;
};

// A host text owned here until something takes it over (Release); destroyed otherwise.
class HostTextObject {
  public:
    explicit HostTextObject(HostText text) : text_(text) {}
    ~HostTextObject();
    HostTextObject(const HostTextObject&) = delete;
    HostTextObject& operator=(const HostTextObject&) = delete;

    HostText Get() const { return text_; }
    HostText Release() { return std::exchange(text_, nullptr); }

  private:
    HostText text_;
};

// The atom of the path type of platform paths.
HostAtom CstringPathType();

// Host texts in the encoding of script 0.
HostEncoding PlatformTextEncoding();
HostText NewHostText(const std::string& bytes);  // the caller (or whoever takes it over) owns it
std::string HostTextString(HostText text);

// True exactly when the host can open `path` for reading. No guarded region is used.
bool FileExists(const std::string& path);

// True exactly when the host reports `path` as an existing folder.
bool FolderExists(const std::string& path);

// Creates the folder that holds `path`, with every missing ancestor. True also when it exists
// or when `path` is a bare name; false only when the host raised.
bool EnsureParentFolder(const std::string& path);

// Shows the host's message for the code of the last raise. For use after a failed region.
void ReportHostError();
