// Files written in a folder before they have a name: a save writes its copy into one, checks it,
// and only then gives it its final name. A pending file is unnamed (O_TMPFILE), so that it
// disappears with the process however the process ends. Where the file system refuses unnamed
// files it is a hidden file ".sealbatch-pending-PID-N" locked with flock while it lives; the
// first save into a folder removes such files that no living process holds.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

namespace host {

class PendingFile {
  public:
    // The mode a pending file is created with, less the umask.
    static constexpr mode_t kCreationMode = 0644;

    // Creates the file in `folder` (which must exist); raises with the errno code on failure.
    explicit PendingFile(const std::string& folder);
    // The same without raising: nullptr and `error` set to the errno value on failure.
    static std::unique_ptr<PendingFile> TryCreate(const std::string& folder, int& error);
    // Drops the file unless it was placed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int Descriptor() const { return fd_; }
    const std::string& Folder() const { return folder_; }

    // Gives the file the name `target` with the mode it was created with. Without
    // `replaceExisting` the name is claimed atomically: false, and the file stays pending, when
    // something already has that name. With it, whatever has the name is replaced in one rename
    // (a symbolic link itself, never its target). True when placed; raises with the errno code on
    // other failures, and the file stays pending.
    bool Place(const std::string& target, bool replaceExisting);
    // The same without raising, and with the mode `keptMode` when given: 0 or the errno value of
    // the failure.
    int TryPlace(const std::string& target, bool replaceExisting, std::optional<mode_t> keptMode,
                 bool& placed);

  private:
    struct NoRaise {};
    PendingFile(const std::string& folder, NoRaise);
    int LinkAsHiddenName();
    void Close();

    int error_ = 0;  // of the creation

    std::string folder_;
    int fd_ = -1;
    std::string hiddenPath_;  // the file's name while pending, if it has one
    bool placed_ = false;
};

// Tests turn unnamed files off to exercise the hidden named ones; returns the previous setting.
bool SetUnnamedFilesAllowed(bool allowed);

// Removes the hidden pending files of `folder` that no living process holds, and the partial
// saves ".sealbatch-save-PID-N" that earlier versions left behind when their process is gone.
// Returns how many it removed.
int RemoveAbandonedPendingFiles(const std::string& folder);

}  // namespace host
