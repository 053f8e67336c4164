// Shared test fixtures: temporary folders, environment overrides, and our host bound in-process
// with a face that records what it would show.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path of `relative` inside the folder.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
    // Writes `content` to `relative`, creating its folders; returns the full path.
    std::string WriteFile(const std::string& relative, const std::string& content) const;
    std::string MakeFolder(const std::string& relative) const;

  private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);
// `piece` written `times` times in a row.
std::string Repeated(const std::string& piece, std::size_t times);
bool PathExists(const std::string& path);
unsigned FileMode(const std::string& path);  // permission bits, or 0 when missing
// Every file and folder below `folder`, relative to it, sorted; empty when it is missing.
std::vector<std::string> FilesBelow(const std::string& folder);

// Runs `work` in a child process that kills itself (SIGKILL) once `work` returned true, as a run
// dies at that moment; true when the child died so, false when `work` failed.
bool KilledAfter(const std::function<bool()>& work);

// Lowers the largest file this process may write (RLIMIT_FSIZE, SIGXFSZ ignored), so that writes
// past it fail with EFBIG as a full disk would stop them; restored on destruction.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    unsigned long long previousSoft_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

// Sets (or, with nullptr, unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Points HOME and the XDG folders into a temporary folder for the lifetime of the object.
class ScopedHome {
  public:
    ScopedHome();
    const std::string& Path() const { return dir_.Path(); }
    std::string DocumentsFolder() const { return dir_.Path() + "/Documents"; }
    std::string ConfigFolder() const { return dir_.Path() + "/.config"; }

  private:
    TempDir dir_;
    ScopedEnv home_;
    ScopedEnv documents_;
    ScopedEnv config_;
};

// Binds HostServices to our host and installs a face that records alerts instead of printing
// them; restores the previous face on destruction.
class BoundHost {
  public:
    BoundHost();
    ~BoundHost();
    BoundHost(const BoundHost&) = delete;
    BoundHost& operator=(const BoundHost&) = delete;

    // Alerts shown since construction (or since the last ClearAlerts).
    const std::vector<std::string>& Alerts() const;
    void ClearAlerts();
    // Answers of the folder dialog: an empty optional means cancel.
    void SetChosenFolder(const std::string& folder);
    void CancelFolderDialog();
    std::string LastFolderDialogTitle() const;
    std::string LastFolderDialogStart() const;
};

// Runs a program to its end and captures what it printed.
struct CommandResult {
    int exitCode = -1;  // the exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs `arguments` (argv[0] is the program path) with `environment` entries (NAME=value) added
// to the current environment, and `input` on its standard input. With `killAfterSeconds`, a
// program still running then is killed (exit code 128 + SIGKILL), so that a test of something
// that could block ends with a failure instead of hanging.
CommandResult RunCommand(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {},
                         const std::string& input = {}, unsigned killAfterSeconds = 0);

// Path of the built sealbatch command (from $SEALBATCH_CLI).
std::string SealbatchCommand();

// One line of a CSV password file whose paths hold no comma or double quote.
struct CsvPasswordRecord {
    std::string time;
    std::string path;
    std::string openPassword;
    std::string permissionsPassword;
    bool endsWithCrLf = false;
};

// The records of a CSV password file, in order; a missing file has none.
std::vector<CsvPasswordRecord> ReadCsvPasswordRecords(const std::string& file);
