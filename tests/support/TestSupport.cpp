/*
 * Test fixtures that change process-wide state: temporary folders, environment variables, the file
 * size limit and the host's face. Most are scoped objects whose constructor changes the state and
 * whose destructor puts it back. RunCommand and KilledAfter fork child processes. RunCommand sends
 * the child's standard streams through files in a private TempDir and reads them once the child
 * has been reaped. RecordingFace and the BoundHost accessors share one static RecordingState,
 * which each BoundHost clears on construction.
 */
#include "TestSupport.h"

#include <sys/resource.h>

#include <csignal>

#include "HostCore.h"
#include "HostFace.h"
#include "plugin/HostServices.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer of pattern is passed.
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/sealbatch-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // Every error is swallowed so that the destructor never throws.
    std::error_code ignored;
    // Restore write permission first so that read-only fixtures can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Symlinks are skipped so that the permissions of a link target outside the folder are
        // never changed.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    // The iterator never yields the root itself, so its permissions are restored separately.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string TempDir::WriteFile(const std::string& relative, const std::string& content) const {
    const fs::path full = fs::path(path_) / relative;
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full.string();
}

std::string TempDir::MakeFolder(const std::string& relative) const {
    const fs::path full = fs::path(path_) / relative;
    fs::create_directories(full);
    return full.string();
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened yields an empty string.
    content << in.rdbuf();
    return content.str();
}

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string text;
    // For example, "ab" three times reserves 6 characters and gives "ababab". Zero times gives an
    // empty string.
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    if (!std::filesystem::exists(folder)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Folders are listed too, because the iterator yields them. Sorting gives, for example,
        // "a" before "a/b.txt".
        files.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool PathExists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling symlink still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

unsigned FileMode(const std::string& path) {
    struct stat info {};
    // Keeps the permission, setuid, setgid and sticky bits. For example, a regular file with mode
    // 0100644 gives 0644. This call follows links.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer returned by getenv.
    if (const char* previous = std::getenv(name)) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (hadPrevious_) {
        ::setenv(name_.c_str(), previous_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

// dir_ is declared before the ScopedEnv members, so it is created before HOME points at it and
// removed only after all three variables are restored.
ScopedHome::ScopedHome()
    : home_("HOME", dir_.Path().c_str()),
      documents_("XDG_DOCUMENTS_DIR", nullptr),
      config_("XDG_CONFIG_HOME", nullptr) {}

namespace {

struct RecordingState {
    std::vector<std::string> alerts;
    std::optional<std::string> chosenFolder;
    std::string lastTitle;
    std::string lastStart;
};

RecordingState& Recording() {
    static RecordingState state;
    return state;
}

class RecordingFace : public host::HostFace {
  public:
    void Alert(const std::string& text) override { Recording().alerts.push_back(text); }
    bool IsModalWindowOpen() override { return false; }
    bool ChooseFolder(const std::string& title, const std::string& initialFolder,
                      std::string& chosen) override {
        Recording().lastTitle = title;
        Recording().lastStart = initialFolder;
        // With no folder set, the dialog answers as cancelled and leaves chosen untouched.
        if (!Recording().chosenFolder) {
            return false;
        }
        chosen = *Recording().chosenFolder;
        return true;
    }
};

}  // namespace

BoundHost::BoundHost() {
    // Reset first, so alerts and dialog answers from an earlier BoundHost do not carry over.
    Recording() = RecordingState{};
    host::SetFace(std::make_unique<RecordingFace>());
    if (!ImportHostTables(host::HostCoreTable())) {
        throw std::runtime_error("our host refused the system's table import");
    }
}

BoundHost::~BoundHost() {
    host::SetFace(nullptr);
}

const std::vector<std::string>& BoundHost::Alerts() const {
    return Recording().alerts;
}
void BoundHost::ClearAlerts() {
    Recording().alerts.clear();
}
void BoundHost::SetChosenFolder(const std::string& folder) {
    Recording().chosenFolder = folder;
}
void BoundHost::CancelFolderDialog() {
    Recording().chosenFolder.reset();
}
std::string BoundHost::LastFolderDialogTitle() const {
    return Recording().lastTitle;
}
std::string BoundHost::LastFolderDialogStart() const {
    return Recording().lastStart;
}

CommandResult RunCommand(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& input,
                         unsigned killAfterSeconds) {
    // The capture folder and its files are removed on return, after the outputs have been read.
    TempDir capture;
    const std::string outPath = capture / "out";
    const std::string errPath = capture / "err";
    // The input always goes through a file. An empty input gives the child an immediate end of
    // file.
    const std::string inPath = capture.WriteFile("in", input);
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // In the child, a failed redirection exits with 127, the same code as a failed exec.
        if (!std::freopen(inPath.c_str(), "r", stdin) ||
            !std::freopen(outPath.c_str(), "w", stdout) ||
            !std::freopen(errPath.c_str(), "w", stderr)) {
            ::_exit(127);
        }
        // putenv keeps the pointer, and these strings stay alive in the child's copy of the
        // caller's vector until execv replaces the process.
        for (const auto& entry : environment) {
            ::putenv(const_cast<char*>(entry.c_str()));
        }
        // argv[0] serves as both the path and the program's own argv[0]. execv does not search
        // PATH.
        std::vector<char*> argv;
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (killAfterSeconds > 0) {
        // Polled, so that no signal handler of the test process is touched.
        constexpr int kPollsPerSecond = 100;
        pid_t ended = 0;
        // For example, 2 seconds gives 200 polls of 10 ms each.
        for (unsigned polls = 0; polls < killAfterSeconds * kPollsPerSecond; ++polls) {
            ended = ::waitpid(child, &status, WNOHANG);
            // ended == 0 means the child is still running. EINTR keeps polling, while a reaped
            // child or any other error ends the loop.
            if (ended != 0 && !(ended < 0 && errno == EINTR)) {
                break;
            }
            ::usleep(1000000 / kPollsPerSecond);
        }
        // The child is still running after the last poll, so it is killed.
        if (ended == 0) {
            ::kill(child, SIGKILL);
        }
        // The blocking wait reaps the killed child, and also runs after a waitpid error other than
        // EINTR.
        if (ended <= 0) {
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    } else {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    CommandResult result;
    // For example, a child killed by SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFileBytes(outPath);
    result.err = ReadFileBytes(errPath);
    return result;
}

std::string SealbatchCommand() {
    // A non-empty SEALBATCH_CLI overrides the built-in SEALBATCH_CLI_PATH.
    if (const char* path = std::getenv("SEALBATCH_CLI"); path != nullptr && path[0] != '\0') {
        return path;
    }
    return SEALBATCH_CLI_PATH;
}

std::vector<CsvPasswordRecord> ReadCsvPasswordRecords(const std::string& file) {
    std::vector<CsvPasswordRecord> records;
    std::istringstream lines(ReadFileBytes(file));
    std::string line;
    // getline splits on newline only. A trailing carriage return is detected and stripped below.
    while (std::getline(lines, line)) {
        CsvPasswordRecord record;
        record.endsWithCrLf = !line.empty() && line.back() == '\r';
        if (record.endsWithCrLf) {
            line.pop_back();
        }
        // time,path,"open","permissions"
        const auto first = line.find(',');
        // second is the first `,"` after the time's comma, so the time cannot hold a comma and the
        // path cannot hold `,"`.
        const auto second = line.find(",\"", first + 1);
        const auto third = line.find("\",\"", second + 2);
        if (first == std::string::npos || second == std::string::npos ||
            third == std::string::npos || line.size() < third + 4) {
            throw std::runtime_error("not a password record: " + line);
        }
        record.time = line.substr(0, first);
        record.path = line.substr(first + 1, second - first - 1);
        record.openPassword = line.substr(second + 2, third - second - 2);
        record.permissionsPassword = line.substr(third + 3, line.size() - third - 4);
        records.push_back(record);
    }
    return records;
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is saved and changed. The hard limit is left as it was.
    previousSoft_ = limit.rlim_cur;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test
    // process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The limits are read again so the current hard limit is kept while the soft limit is
    // restored.
    limit.rlim_cur = static_cast<rlim_t>(previousSoft_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler_);
}

bool KilledAfter(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    // A failed fork counts as not killed.
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // work runs in the forked copy of the test process. If it returns false, the child leaves
        // through _exit(3), a normal exit that the parent reports as false.
        if (work()) {
            ::kill(::getpid(), SIGKILL);
        }
        ::_exit(3);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
