// The built desktop window, driven from outside as a person would: keys through the X test
// extension (xdotool) on the virtual display, results read from the files it leaves and from
// what it tells the user (its alerts are also written to stderr).
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

constexpr int kWaitSeconds = 30;

// xdotool with a time limit: its --sync waits forever otherwise.
ProgramResult Xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"timeout", std::to_string(kWaitSeconds), "xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram(command);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// One run of sealbatch-gui with its own home folder; killed at the end if it is still running.
class GuiSession {
  public:
    GuiSession(const std::string& home, const std::vector<std::string>& options)
        : errPath_(home + "/gui-stderr.txt") {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            ::setenv("HOME", home.c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv("XDG_DOCUMENTS_DIR");
            ::setenv("GSETTINGS_BACKEND", "memory", 1);
            // In English, whatever language the desktop running the tests is set to.
            ::setenv("LC_ALL", "C.UTF-8", 1);
            ::unsetenv("LANGUAGE");
            // In the sanitizer build: the toolkit's own allocations kept until exit are no leak.
            ::setenv("LSAN_OPTIONS",
                     "suppressions=" SEALBATCH_TOOLKIT_LEAKS ":print_suppressions=0", 1);
            std::vector<std::string> args = {SEALBATCH_GUI_PATH};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (auto& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~GuiSession() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;

    // The id of the visible window whose title matches `titlePattern` (the newest when several
    // do), with the keyboard focus given to it; empty when none appeared in time.
    std::string FocusWindow(const std::string& titlePattern, std::size_t atLeast = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            const ProgramResult found =
                Xdotool({"search", "--onlyvisible", "--name", titlePattern});
            const auto ids = Lines(found.out);
            if (ids.size() >= atLeast) {
                Xdotool({"windowfocus", "--sync", ids.back()});
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return ids.back();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return {};
    }

    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> command = {"key", "--delay", "80"};
        command.insert(command.end(), keys.begin(), keys.end());
        Xdotool(command);
    }
    void Type(const std::string& text) { Xdotool({"type", "--delay", "30", text}); }

    // Opens a menu by its mnemonic and chooses an item by its own, giving the menu time to open.
    void ChooseMenuItem(const std::string& menuKey, const std::string& itemKey) {
        Keys({menuKey});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        Keys({itemKey});
    }

    // For failure messages: whether the program still runs, and what it wrote to stderr.
    std::string State() {
        int status = 0;
        std::string state = "running";
        if (!exited_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            state = WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                      : "killed by signal " + std::to_string(WTERMSIG(status));
        } else if (exited_) {
            state = "ended";
        }
        return state + "; stderr:\n" + ReadFileBytes(errPath_);
    }

    // Sends `signal` to the program, as the session or the system would.
    void Signal(int signal) { ::kill(pid_, signal); }

    // Waits for the program to end; its exit status, or -1 when it did not end in time.
    int WaitForExit() {
        for (int i = 0; i < kWaitSeconds * 10; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    // What the window told the user so far, one alert per entry (the log escapes backslash and
    // line feed as in C).
    std::vector<std::string> Alerts() const {
        const std::string marker = "sealbatch-gui: alert: ";
        std::vector<std::string> alerts;
        for (const std::string& line : Lines(ReadFileBytes(errPath_))) {
            if (line.rfind(marker, 0) != 0) {
                continue;
            }
            std::string text;
            for (std::size_t i = marker.size(); i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    ++i;
                    text += line[i] == 'n' ? '\n' : line[i];
                } else {
                    text += line[i];
                }
            }
            alerts.push_back(text);
        }
        return alerts;
    }

    // Waits until the window has told the user `count` things.
    bool WaitForAlerts(std::size_t count) {
        for (int i = 0; i < kWaitSeconds * 10; ++i) {
            if (Alerts().size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

  private:
    std::string errPath_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// A window's place and size on the display, as the display server has them.
struct Geometry {
    int x = -1, y = -1, width = -1, height = -1;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << " at " << g.x << "," << g.y;
}

Geometry WindowGeometry(const std::string& windowId) {
    Geometry geometry;
    for (const std::string& line : Lines(Xdotool({"getwindowgeometry", "--shell", windowId}).out)) {
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        int* field = key == "X"        ? &geometry.x
                     : key == "Y"      ? &geometry.y
                     : key == "WIDTH"  ? &geometry.width
                     : key == "HEIGHT" ? &geometry.height
                                       : nullptr;
        if (field != nullptr && equals != std::string::npos) {
            *field = std::atoi(line.c_str() + equals + 1);
        }
    }
    return geometry;
}

// Chooses `folder` in the input folder chooser, typing its path as a person would.
void ChooseInputFolder(GuiSession& gui, const std::string& folder) {
    ASSERT_FALSE(gui.FocusWindow("^Select input folder:$").empty()) << "no folder chooser";
    gui.Keys({"ctrl+l"});
    gui.Type(folder + "/");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Drop what the chooser completed by itself; Return opens the folder, or already chooses it
    // when the chooser was showing its parent; then Open chooses it.
    gui.Keys({"Delete", "Return"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!Lines(Xdotool({"search", "--onlyvisible", "--name", "^Select input folder:$"}).out)
             .empty()) {
        gui.Keys({"alt+o"});
    }
}

class SealbatchGuiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display != nullptr && *display != '\0')
            << "the desktop window tests need a display (make test provides a virtual one)";
    }
    TempDir home_;
};

TEST_F(SealbatchGuiTest, SecuresAFolderFromTheMenuToTheSummaryAndKeepsTheSettings) {
    TempDir input;
    WriteSimplePdf(input / "Contract.pdf", 2, "Contract text");
    WriteSimplePdf(input / "2026/Report.pdf", 1, "Report text");
    WriteSimplePdf(input / "2026/Q1/Minutes.pdf", 3, "Minutes text");
    WriteNotAPdf(input / "notes.pdf");

    GuiSession gui(home_.Path(), {"--plugins", SEALBATCH_PLUGINS_DIR});
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty())
        << "the main window did not open: " << gui.State();
    gui.ChooseMenuItem("alt+x", "s");  // Extensions > Secure Files...
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch Plug-in Settings$").empty()) << "no settings sheet";
    gui.Keys({"alt+o"});  // OK
    ChooseInputFolder(gui, input.Path());

    ASSERT_FALSE(gui.FocusWindow("^Sealbatch Results$").empty())
        << "no result window: " << gui.State();
    gui.Keys({"Return"});  // Close, the default button
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty());
    EXPECT_TRUE(gui.Alerts().empty()) << "a run that started ends with its result window";
    gui.Keys({"ctrl+q"});
    EXPECT_EQ(gui.WaitForExit(), 0);

    // The settings were saved when the plug-in was unloaded, with the locations the sheet showed.
    ASSERT_TRUE(PathExists(home_ / ".config/Quorvane/Sealbatch/Sealbatch.cfs"));
    const CommandResult shown =
        RunCommand({SealbatchCommand(), "settings", "show"},
                   {"HOME=" + home_.Path(), "XDG_CONFIG_HOME=" + (home_ / ".config")});
    EXPECT_NE(shown.out.find("\"" + (home_ / "Documents/Sealbatch/") + "\""), std::string::npos)
        << shown.out;
    // Every secured copy has its record, and opens with its own open password only.
    const std::string output = home_ / "Documents/Sealbatch";
    const auto records = ReadCsvPasswordRecords(output + "/Passwords.csv");
    ASSERT_EQ(records.size(), 3u);
    const struct {
        const char* name;
        int pages;
        const char* text;
    } expected[] = {{"Contract.pdf", 2, "Contract text"},
                    {"Report.pdf", 1, "Report text"},
                    {"Minutes.pdf", 3, "Minutes text"}};
    for (const auto& copy : expected) {
        const std::string path = output + "/" + copy.name;
        const auto record = std::find_if(records.begin(), records.end(),
                                         [&](const auto& r) { return r.path == path; });
        ASSERT_NE(record, records.end()) << path;
        EXPECT_FALSE(record->openPassword.empty());
        const PopplerFacts withPassword = ReadWithPoppler(path, record->openPassword);
        EXPECT_TRUE(withPassword.opened) << path << ": " << withPassword.error;
        EXPECT_TRUE(withPassword.encrypted);
        EXPECT_EQ(withPassword.pages, copy.pages);
        EXPECT_NE(withPassword.text.find(copy.text), std::string::npos) << path;
        EXPECT_FALSE(ReadWithPoppler(path).opened) << path << " opens without a password";
    }
    std::size_t pdfCopies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(output)) {
        pdfCopies += entry.path().extension() == ".pdf" ? 1 : 0;
    }
    EXPECT_EQ(pdfCopies, 3u);
}

// Started with a folder and a path that does not exist (as a file manager's "Open with" would
// start it): the missing path is named, then the folder goes through the settings sheet to the
// result window, without the folder chooser.
TEST_F(SealbatchGuiTest, StartedWithAFolderSecuresItAfterNamingWhatDoesNotExist) {
    TempDir input;
    WriteSimplePdf(input / "Letter.pdf");
    WriteSimplePdf(input / "Archive/Old.pdf");
    const std::string missing = input / "Gone.pdf";

    GuiSession gui(home_.Path(), {"--plugins", SEALBATCH_PLUGINS_DIR, missing, input.Path()});
    ASSERT_TRUE(gui.WaitForAlerts(1)) << gui.State();
    EXPECT_EQ(gui.Alerts().front(),
              "These files or folders do not exist, so they were not opened:\n" + missing);
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$", 2).empty());
    gui.Keys({"Return"});
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch Plug-in Settings$").empty())
        << "no settings sheet: " << gui.State();
    gui.Keys({"alt+o"});
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch Results$").empty()) << gui.State();
    gui.Keys({"Return"});
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty());
    gui.Keys({"ctrl+q"});
    EXPECT_EQ(gui.WaitForExit(), 0);

    const auto records = ReadCsvPasswordRecords(home_ / "Documents/Sealbatch/Passwords.csv");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, home_ / "Documents/Sealbatch/Letter.pdf");
    EXPECT_EQ(records[1].path, home_ / "Documents/Sealbatch/Old.pdf");
    EXPECT_EQ(gui.Alerts().size(), 1u);
}

// Quitting while a batch runs asks whether to cancel it: No lets the run go on to its end, Yes
// cancels it; the result window still tells what was done, and then the program ends.
TEST_F(SealbatchGuiTest, QuitDuringARunAsksWhetherToCancelIt) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Yes" : "No");
        TempDir home;
        TempDir input;
        for (int i = 0; i < 12; ++i) {
            WriteSimplePdf(input / ("Doc" + std::to_string(10 + i) + ".pdf"));
        }
        // The run holds (the whole window with it) once the third document is open, until the
        // test takes the pause file away: the quit key waits in the queue until then.
        const std::string pauseFile = home / "paused";
        ::setenv("SEALBATCH_TEST_PAUSE_AT", "input-opened:3", 1);
        ::setenv("SEALBATCH_TEST_PAUSE_FILE", pauseFile.c_str(), 1);
        GuiSession gui(home.Path(), {"--plugins", SEALBATCH_PLUGINS_DIR});
        ::unsetenv("SEALBATCH_TEST_PAUSE_AT");
        ::unsetenv("SEALBATCH_TEST_PAUSE_FILE");
        ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty()) << gui.State();
        gui.ChooseMenuItem("alt+x", "s");
        ASSERT_FALSE(gui.FocusWindow("^Sealbatch Plug-in Settings$").empty()) << "no sheet";
        gui.Keys({"alt+o"});
        ChooseInputFolder(gui, input.Path());
        for (int i = 0; i < kWaitSeconds * 10 && !PathExists(pauseFile); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(PathExists(pauseFile)) << "the run did not reach its third document";
        ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty());
        gui.Keys({"ctrl+q"});
        std::filesystem::remove(pauseFile);

        ASSERT_FALSE(gui.FocusWindow("^Sealbatch$", 2).empty()) << "no question: " << gui.State();
        gui.Keys({cancel ? "alt+y" : "alt+n"});
        ASSERT_FALSE(gui.FocusWindow("^Sealbatch Results$").empty()) << gui.State();
        const std::string log = ReadFileBytes(home / "gui-stderr.txt");
        EXPECT_NE(log.find("sealbatch-gui: question: A batch is running. Cancel it?\n"
                           "sealbatch-gui: answer: " +
                           std::string(cancel ? "yes" : "no")),
                  std::string::npos)
            << log;
        gui.Keys({"Return"});  // Close on the result window

        const auto records =
            ReadCsvPasswordRecords(home / "Documents/Sealbatch/Passwords.csv").size();
        if (cancel) {
            // The document under way when the answer came was finished; no further one began.
            EXPECT_GE(records, 3u);
            EXPECT_LE(records, 4u);
            EXPECT_EQ(gui.WaitForExit(), 0) << "the window did not close after the run";
        } else {
            EXPECT_EQ(records, 12u);
            ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty()) << "the window closed";
            gui.Keys({"ctrl+q"});
            EXPECT_EQ(gui.WaitForExit(), 0);
        }
        EXPECT_TRUE(gui.Alerts().empty());
    }
}

TEST_F(SealbatchGuiTest, ReportsAPlugInThatCannotBeLoadedAndRunsTheOthers) {
    TempDir plugIns;
    plugIns.WriteFile("Broken.api", "not a module");
    std::filesystem::copy_file(std::string(SEALBATCH_PLUGINS_DIR) + "/Sealbatch.api",
                               plugIns / "Sealbatch.api");

    GuiSession gui(home_.Path(), {"--plugins", plugIns.Path(), "--host-version", "4.0"});
    ASSERT_TRUE(gui.WaitForAlerts(1));
    const std::string report = gui.Alerts().front();
    EXPECT_NE(report.find(plugIns / "Broken.api"), std::string::npos) << report;
    EXPECT_EQ(report.find("Sealbatch.api"), std::string::npos) << report;
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$", 2).empty());
    gui.Keys({"Return"});

    // The plug-in that loaded runs, and refuses an old host.
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty());
    gui.ChooseMenuItem("alt+x", "s");
    ASSERT_TRUE(gui.WaitForAlerts(2));
    EXPECT_EQ(gui.Alerts()[1], "Can't execute in the Acrobat version prior 5.0.");
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$", 2).empty());
    gui.Keys({"Return"});
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty());
    gui.Keys({"ctrl+q"});
    EXPECT_EQ(gui.WaitForExit(), 0);
}

// A logout while the window's own message is open (here the report of a plug-in that cannot be
// started) ends the program too, and a plug-in unloaded by that end is not reported as failed.
TEST_F(SealbatchGuiTest, TerminateEndsTheProgramWhileItsOwnMessageIsOpen) {
    TempDir plugIns;
    plugIns.WriteFile("Broken.api", "not a module");
    std::filesystem::copy_file(std::string(SEALBATCH_PLUGINS_DIR) + "/Sealbatch.api",
                               plugIns / "Sealbatch.api");
    GuiSession gui(home_.Path(), {"--plugins", plugIns.Path()});
    ASSERT_TRUE(gui.WaitForAlerts(1));
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$", 2).empty());
    gui.Signal(SIGTERM);
    EXPECT_EQ(gui.WaitForExit(), 0) << gui.State();
    EXPECT_EQ(gui.Alerts().size(), 1u);
}

TEST_F(SealbatchGuiTest, QuitEndsTheProgramWhileTheHelpWindowIsOpen) {
    GuiSession gui(home_.Path(), {"--plugins", SEALBATCH_PLUGINS_DIR});
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty())
        << "the main window did not open: " << gui.State();
    gui.ChooseMenuItem("alt+h", "Return");  // Help > Using Extensions
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    gui.Keys({"Return"});  // > Sealbatch...
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch Help").empty()) << "the help did not open";
    ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty());
    gui.Keys({"ctrl+q"});
    EXPECT_EQ(gui.WaitForExit(), 0) << "the open help window kept the program running";
    EXPECT_TRUE(gui.Alerts().empty());
}

// The main window opens where it was left, at the size it was left at; a place that is on no
// display any more is not taken (the window opens on the display, at its size).
TEST_F(SealbatchGuiTest, MainWindowOpensWhereItWasLeft) {
    const std::string settingsFile = home_ / ".config/Quorvane/Sealbatch/Sealbatch.cfs";
    Geometry left;
    {
        GuiSession gui(home_.Path(), {"--plugins", SEALBATCH_PLUGINS_DIR});
        const std::string window = gui.FocusWindow("^Sealbatch$");
        ASSERT_FALSE(window.empty()) << "the main window did not open: " << gui.State();
        const Geometry opened = WindowGeometry(window);
        Xdotool({"windowsize", "--sync", window, std::to_string(opened.width + 150),
                 std::to_string(opened.height + 90)});
        Xdotool({"windowmove", "--sync", window, "70", "50"});
        left = WindowGeometry(window);
        ASSERT_EQ(left, (Geometry{70, 50, opened.width + 150, opened.height + 90}));
        gui.Keys({"ctrl+q"});
        ASSERT_EQ(gui.WaitForExit(), 0) << gui.State();
    }
    {
        GuiSession gui(home_.Path(), {"--plugins", SEALBATCH_PLUGINS_DIR});
        const std::string window = gui.FocusWindow("^Sealbatch$");
        ASSERT_FALSE(window.empty()) << gui.State();
        EXPECT_EQ(WindowGeometry(window), left);
        gui.Keys({"ctrl+q"});
        ASSERT_EQ(gui.WaitForExit(), 0) << gui.State();
    }
    // As if the window was left on a second display that is gone now.
    std::string settings = ReadFileBytes(settingsFile);
    const std::string kept = "MainWindow 70 50 ";
    const std::size_t at = settings.find(kept);
    ASSERT_NE(at, std::string::npos) << settings;
    settings.replace(at, kept.size(), "MainWindow 4000 3000 ");
    std::ofstream(settingsFile, std::ios::binary | std::ios::trunc) << settings;
    GuiSession gui(home_.Path(), {"--plugins", SEALBATCH_PLUGINS_DIR});
    const std::string window = gui.FocusWindow("^Sealbatch$");
    ASSERT_FALSE(window.empty()) << gui.State();
    const Geometry moved = WindowGeometry(window);
    Geometry display;
    const auto size = Lines(Xdotool({"getdisplaygeometry"}).out);
    ASSERT_EQ(size.size(), 1u);
    ASSERT_EQ(std::sscanf(size.front().c_str(), "%d %d", &display.width, &display.height), 2);
    EXPECT_EQ(moved.width, left.width);
    EXPECT_EQ(moved.height, left.height);
    EXPECT_TRUE(moved.x >= 0 && moved.y >= 0 && moved.x + moved.width <= display.width &&
                moved.y + moved.height <= display.height)
        << moved << " on a display of " << display.width << "x" << display.height;
}

// A request to terminate (the session ends at logout) ends the window as Quit does, from the
// main window or from inside a command's dialogs: the program exits normally, the settings file
// holds what OK confirmed, and not what the sheet showed without OK. OK saves at once: even a
// program killed right after it keeps the change.
TEST_F(SealbatchGuiTest, TerminateKeepsTheConfirmedSettingsAndEndsAsQuitDoes) {
    const struct {
        const char* name;
        bool openSheet;
        bool confirm;
        int signal;
        int exitStatus;
    } cases[] = {
        {"in the main window", false, false, SIGTERM, 0},
        {"in the settings sheet, its change not confirmed", true, false, SIGTERM, 0},
        {"in the folder chooser, after OK on a change", true, true, SIGTERM, 0},
        {"killed in the folder chooser, after OK on a change", true, true, SIGKILL, 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        GuiSession gui(home.Path(), {"--plugins", SEALBATCH_PLUGINS_DIR});
        ASSERT_FALSE(gui.FocusWindow("^Sealbatch$").empty())
            << "the main window did not open: " << gui.State();
        if (c.openSheet) {
            gui.ChooseMenuItem("alt+x", "s");  // Extensions > Secure Files...
            ASSERT_FALSE(gui.FocusWindow("^Sealbatch Plug-in Settings$").empty()) << gui.State();
            gui.Keys({"alt+a"});  // its mnemonic toggles the append box, on by default
            if (c.confirm) {
                gui.Keys({"alt+o"});
                ASSERT_FALSE(gui.FocusWindow("^Select input folder:$").empty()) << gui.State();
            }
        }
        gui.Signal(c.signal);
        EXPECT_EQ(gui.WaitForExit(), c.exitStatus) << gui.State();

        const CommandResult shown =
            RunCommand({SealbatchCommand(), "settings", "show"},
                       {"HOME=" + home.Path(), "XDG_CONFIG_HOME=" + (home / ".config")});
        EXPECT_NE(shown.out.find("(saved settings)"), std::string::npos) << shown.out;
        const std::size_t append = shown.out.find("AppendPasswords");
        ASSERT_NE(append, std::string::npos) << shown.out;
        const std::string line = shown.out.substr(append, shown.out.find('\n', append) - append);
        EXPECT_TRUE(line.ends_with(c.confirm ? " false" : " true")) << line;
    }
}

}  // namespace
