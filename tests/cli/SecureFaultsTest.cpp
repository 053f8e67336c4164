// `sealbatch secure` when things go wrong for real: the process is killed at any moment, the disk
// fills, two runs meet, the password file is an input, a folder or a pipe, and names cannot go
// into XML. Whatever happens, no copy exists without its record and every record stays readable.
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace {

namespace fs = std::filesystem;

struct Record {
    std::string path;
    std::string openPassword;
    std::string permissionsPassword;
    bool operator<(const Record& other) const {
        return std::tie(path, openPassword, permissionsPassword) <
               std::tie(other.path, other.openPassword, other.permissionsPassword);
    }
};

std::string Unescaped(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            plain.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

// Records a run that died left in the journal
// ("R\t<time>\t<path>\t<open>\t<perms>\t<input>\t<size>\t<mtime>\t<checksum>" lines, %XX
// escapes); a last line without its end was never complete.
std::vector<Record> JournalRecords(const std::string& passwordFile) {
    std::vector<Record> records;
    const std::string bytes = ReadFileBytes(passwordFile + ".journal");
    std::size_t start = 0;
    for (auto end = bytes.find('\n'); end != std::string::npos;
         start = end + 1, end = bytes.find('\n', start)) {
        std::vector<std::string> fields(1);
        for (const char c : bytes.substr(start, end - start)) {
            if (c == '\t') {
                fields.emplace_back();
            } else {
                fields.back().push_back(c);
            }
        }
        if (fields[0] == "R") {
            EXPECT_EQ(fields.size(), 9u) << bytes;
            if (fields.size() == 9) {
                records.push_back(
                    {Unescaped(fields[2]), Unescaped(fields[3]), Unescaped(fields[4])});
            }
        }
    }
    return records;
}

// The records of a password file, checking that the file parses: every CSV line has its four
// fields and its line end; an XML file is well-formed for xmllint and holds only records.
std::vector<Record> FileRecords(const std::string& passwordFile) {
    std::vector<Record> records;
    if (!PathExists(passwordFile)) {
        return records;
    }
    if (passwordFile.size() > 4 && passwordFile.substr(passwordFile.size() - 4) == ".xml") {
        const ProgramResult lint = RunProgram({"xmllint", "--noout", passwordFile});
        EXPECT_EQ(lint.exitCode, 0) << lint.err;
        TiXmlDocument document;
        EXPECT_TRUE(document.LoadFile(passwordFile.c_str())) << document.ErrorDesc();
        const TiXmlElement* root = document.RootElement();
        if (root == nullptr) {
            ADD_FAILURE() << "no root in " << passwordFile;
            return records;
        }
        for (const TiXmlElement* record = root->FirstChildElement("record"); record != nullptr;
             record = record->NextSiblingElement("record")) {
            auto text = [&](const char* name) {
                const TiXmlElement* child = record->FirstChildElement(name);
                return child != nullptr && child->GetText() != nullptr
                           ? std::string(child->GetText())
                           : std::string();
            };
            records.push_back({text("filepath"), text("password_open"), text("password_perms")});
        }
        return records;
    }
    for (const auto& line : ReadCsvPasswordRecords(passwordFile)) {
        EXPECT_TRUE(line.endsWithCrLf) << line.path;
        EXPECT_EQ(line.time.size(), 17u) << line.time;
        records.push_back({line.path, line.openPassword, line.permissionsPassword});
    }
    return records;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> HiddenEntries(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const auto& name : Entries(folder)) {
        if (name[0] == '.') {
            hidden.push_back(name);
        }
    }
    return hidden;
}

// A running `sealbatch secure`, with stdout and stderr in files.
class SecureRun {
  public:
    SecureRun(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {},
              rlim_t fileSizeLimit = RLIM_INFINITY) {
        std::vector<std::string> argv{SealbatchCommand(), "secure"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::string out = capture_ / "out";
        const std::string err = capture_ / "err";
        pid_ = ::fork();
        if (pid_ == 0) {
            if (!std::freopen(out.c_str(), "w", stdout) ||
                !std::freopen(err.c_str(), "w", stderr)) {
                ::_exit(127);
            }
            for (const auto& entry : env) {
                ::putenv(const_cast<char*>(entry.c_str()));
            }
            if (fileSizeLimit != RLIM_INFINITY) {
                // A full disk, without root: writes past the limit fail with EFBIG.
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{fileSizeLimit, fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> raw;
            for (auto& argument : argv) {
                raw.push_back(argument.data());
            }
            raw.push_back(nullptr);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
    }
    ~SecureRun() {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    SecureRun(const SecureRun&) = delete;
    SecureRun& operator=(const SecureRun&) = delete;

    bool Running() {
        int status = 0;
        if (done_) {
            return false;
        }
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            done_ = true;
            status_ = status;
            return false;
        }
        return true;
    }
    void Kill() { Send(SIGKILL); }
    void Send(int signal) { ::kill(pid_, signal); }
    // The exit status, or 128 + the signal that ended it.
    int Wait() {
        if (!done_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
            done_ = true;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    std::string Out() const { return ReadFileBytes(capture_ / "out"); }
    std::string Err() const { return ReadFileBytes(capture_ / "err"); }

  private:
    TempDir capture_;
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = 0;
};

CommandResult Secure(const std::vector<std::string>& arguments) {
    SecureRun run(arguments);
    CommandResult result;
    result.exitCode = run.Wait();
    result.out = run.Out();
    result.err = run.Err();
    return result;
}

CommandResult Verify(const std::string& passwordFile) {
    return RunCommand({SealbatchCommand(), "verify", passwordFile});
}

// What the tests know of the copies and records so far in one output folder.
class Ledger {
  public:
    Ledger(std::string output, std::string passwordFile)
        : output_(std::move(output)), passwordFile_(std::move(passwordFile)) {}

    // Every visible PDF in the output folder opens in poppler with the open password its record
    // names, every record parses, no hidden file is left, no earlier record is gone but that of
    // a copy that was never placed (the run after a kill withdraws it). The journal's records
    // count while a run that died has not been followed by another.
    void Check(const std::string& when) {
        SCOPED_TRACE(when);
        std::vector<Record> records = FileRecords(passwordFile_);
        for (const auto& record : JournalRecords(passwordFile_)) {
            records.push_back(record);
        }
        const std::set<Record> now(records.begin(), records.end());
        for (auto earlier = seen_.begin(); earlier != seen_.end();) {
            if (now.count(*earlier) == 1) {
                ++earlier;
                continue;
            }
            EXPECT_FALSE(PathExists(earlier->path)) << "lost the record of " << earlier->path;
            earlier = seen_.erase(earlier);
        }
        seen_.insert(now.begin(), now.end());
        std::map<std::string, std::set<std::string>> passwordsOf;
        for (const auto& record : records) {
            passwordsOf[record.path].insert(record.openPassword);
        }
        EXPECT_EQ(HiddenEntries(output_), std::vector<std::string>{});
        for (const auto& name : Entries(output_)) {
            const std::string path = output_ + "/" + name;
            if (name.size() < 4 || name.substr(name.size() - 4) != ".pdf" ||
                verified_.count(path) != 0) {
                continue;
            }
            const auto found = passwordsOf.find(path);
            if (found == passwordsOf.end()) {
                ADD_FAILURE() << "a copy without its record: " << path;
                continue;
            }
            bool opened = false;
            for (const auto& password : found->second) {
                opened = opened || ReadWithPoppler(path, password).opened;
            }
            EXPECT_TRUE(opened) << path << " opens with none of its recorded passwords";
            verified_.insert(path);
        }
    }
    std::size_t CopiesChecked() const { return verified_.size(); }

  private:
    std::string output_;
    std::string passwordFile_;
    std::set<Record> seen_;
    std::set<std::string> verified_;  // copies are never replaced when not overwriting
};

class SecureFaultsTest : public ::testing::Test {
  protected:
    std::string Output() const { return dir / "out"; }

    ScopedHome home;
    TempDir dir;
};

// 50 small documents; the run is killed at 20 moments: at named steps between the effects of a
// document (through the test build's kill hook) and after delays. After each kill, and after the
// next run that recovers it, nothing is lost.
void KillAtTwentyMoments(const TempDir& dir, const std::string& passwordFile) {
    const std::string input = dir / "in";
    for (int i = 0; i < 50; ++i) {
        WriteSimplePdf(input + "/doc" + std::to_string(i) + ".pdf", 1 + i % 3);
    }
    const std::string one = WriteSimplePdf(dir / "one/next.pdf");
    const std::string output = dir / "out";
    Ledger ledger(output, passwordFile);
    const std::vector<std::string> steps = {
        "copy-saved:1",
        "copy-saved:25",
        "copy-saved:50",
        "record-written:1",
        "record-written:2",
        "record-written:30",
        "record-written:50",
        "copy-placed:1",
        "copy-placed:17",
        "copy-placed:50",
        "password-file-temporary-written:1",
        "password-file-written:1",
    };
    const int delaysMs[] = {0, 3, 10, 25, 50, 90, 150, 250};
    std::vector<std::pair<std::string, int>> moments;
    for (const auto& step : steps) {
        moments.push_back({step, -1});
    }
    for (const int delay : delaysMs) {
        moments.push_back({"", delay});
    }
    ASSERT_EQ(moments.size(), 20u);
    const std::vector<std::string> arguments = {input, "-o", output, "-p", passwordFile, "-q"};
    for (const auto& [step, delay] : moments) {
        const std::string when = step.empty() ? std::to_string(delay) + " ms" : step;
        {
            SecureRun run(arguments, step.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{
                                                        "SEALBATCH_TEST_KILL_AT=" + step});
            if (delay >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                run.Kill();
            }
            const int status = run.Wait();
            EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << when << ": " << run.Err();
        }
        ledger.Check("after the kill at " + when);
        const CommandResult next = Secure({one, "-o", output, "-p", passwordFile, "-q"});
        EXPECT_EQ(next.exitCode, 0) << next.err;
        EXPECT_FALSE(PathExists(passwordFile + ".journal")) << when;
        ledger.Check("after the run that followed the kill at " + when);
        for (const auto& name : Entries(dir / "records")) {
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        }
    }
    EXPECT_GT(ledger.CopiesChecked(), 200u);  // the kills landed across the runs
    // No record is left that names a copy it does not open.
    const CommandResult verified = Verify(passwordFile);
    EXPECT_EQ(verified.exitCode, 0) << verified.out;
}

TEST_F(SecureFaultsTest, KilledAtTwentyMomentsWithACsvFile) {
    KillAtTwentyMoments(dir, dir / "records/Passwords.csv");
}

TEST_F(SecureFaultsTest, KilledAtTwentyMomentsWithAnXmlFile) {
    KillAtTwentyMoments(dir, dir / "records/Passwords.xml");
}

// A run that replaces a password file is killed at every step of the replacement: either the
// previous file is still in place, or the new one is with the previous one kept beside it. The
// next run puts the dead run's records in and keeps the previous file once, whole.
TEST_F(SecureFaultsTest, KilledWhileReplacingAPasswordFileKeepsThePreviousOne) {
    for (int i = 0; i < 3; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"));
    }
    const std::string one = WriteSimplePdf(dir / "one/next.pdf");
    const std::vector<std::string> steps = {"record-written:2", "password-file-temporary-written:1",
                                            "password-file-kept:1", "password-file-written:1"};
    for (const std::string kind : {".csv", ".xml"}) {
        for (const auto& step : steps) {
            SCOPED_TRACE(kind + " killed at " + step);
            const std::string file = dir / ("records-" + step + "/Passwords" + kind);
            const std::string output = dir / ("out-" + step + kind);
            ASSERT_EQ(Secure({one, "-o", output + "-before", "-p", file, "-q"}).exitCode, 0);
            const std::string previous = ReadFileBytes(file);
            {
                SecureRun run(
                    {dir / "in", "-o", output, "-p", file, "-q", "--no-append", "-j", "1"},
                    {"SEALBATCH_TEST_KILL_AT=" + step});
                ASSERT_EQ(run.Wait(), 128 + SIGKILL) << run.Err();
            }
            if (ReadFileBytes(file) != previous) {
                EXPECT_EQ(ReadFileBytes(file + ".1"), previous);
            }
            // Every copy the dead run placed has its record (in the file or the journal).
            Ledger(output, file).Check("after the kill");

            const CommandResult next = Secure({one, "-o", output, "-p", file, "-q"});
            EXPECT_EQ(next.exitCode, 0) << next.err;
            EXPECT_EQ(ReadFileBytes(file + ".1"), previous);
            EXPECT_EQ(FileMode(file + ".1"), 0600u);
            EXPECT_FALSE(PathExists(file + ".2"));
            EXPECT_FALSE(PathExists(file + ".journal"));
            Ledger ledger(output, file);
            ledger.Check("after the next run");
            EXPECT_EQ(ledger.CopiesChecked(), Entries(output).size());
            EXPECT_GE(ledger.CopiesChecked(), 2u);
            EXPECT_EQ(Verify(file).exitCode, 0);
            EXPECT_EQ(Verify(file + ".1").exitCode, 0);
        }
    }
}

// With XML the file is written at the end; when it does not fit, its records wait in the journal
// and the next run puts them in.
TEST_F(SecureFaultsTest, AnXmlFileThatNoLongerFitsIsRecoveredByTheNextRun) {
    for (int i = 0; i < 30; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"));
    }
    const std::string xml = dir / "records/Passwords.xml";
    SecureRun run({dir / "in", "-o", Output(), "-p", xml}, {}, 6 * 1024);
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_NE(run.Err().find("Can't save password file: " + xml + ". Its records are kept in " +
                             xml + ".journal"),
              std::string::npos)
        << run.Err();
    EXPECT_EQ(Entries(Output()).size(), 30u);
    EXPECT_EQ(JournalRecords(xml).size(), 30u);

    const CommandResult next =
        Secure({WriteSimplePdf(dir / "one/next.pdf"), "-o", Output(), "-p", xml});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_NE(next.err.find("Recovered 30 records of an interrupted run into " + xml + "."),
              std::string::npos)
        << next.err;
    Ledger ledger(Output(), xml);
    ledger.Check("after the recovery");
    EXPECT_EQ(FileRecords(xml).size(), 31u);
}

TEST_F(SecureFaultsTest, ASecondRunOnTheSamePasswordFileIsRefused) {
    for (int i = 0; i < 120; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"), 3);
    }
    for (const char* name : {"Passwords.csv", "Passwords.xml"}) {
        SCOPED_TRACE(name);
        const std::string passwords = dir / ("records/" + std::string(name));
        SecureRun first({dir / "in", "-o", Output(), "-p", passwords, "--linearize"});
        while (!PathExists(passwords + ".journal") && first.Running()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const CommandResult second = Secure({dir / "in", "-o", Output(), "-p", passwords});
        ASSERT_TRUE(first.Running()) << "the first run ended before the second started";
        EXPECT_EQ(second.exitCode, 2);
        EXPECT_TRUE(
            second.err.starts_with("sealbatch: " + passwords + " is in use by another run.\n"))
            << second.err;
        EXPECT_EQ(first.Wait(), 0) << first.Err();
        Ledger ledger(Output(), passwords);
        ledger.Check("after both runs");
        EXPECT_EQ(FileRecords(passwords).size(), 120u);
        fs::remove_all(Output());
    }
}

// Two runs with their own password files, into one folder, with the same names: each claims its
// numbered names, so no copy is replaced and each opens with the password its record names.
TEST_F(SecureFaultsTest, TwoRunsIntoOneFolderNeverReplaceEachOthersCopies) {
    for (int i = 0; i < 40; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"));
    }
    const std::string csv = dir / "records/first.csv";
    const std::string xml = dir / "records/second.xml";
    {
        SecureRun first({dir / "in", "-o", Output(), "-p", csv});
        SecureRun second({dir / "in", "-o", Output(), "-p", xml});
        EXPECT_EQ(first.Wait(), 0) << first.Err();
        EXPECT_EQ(second.Wait(), 0) << second.Err();
    }
    std::set<std::string> paths;
    for (const auto& file : {csv, xml}) {
        const std::vector<Record> records = FileRecords(file);
        EXPECT_EQ(records.size(), 40u) << file;
        for (const auto& record : records) {
            EXPECT_TRUE(paths.insert(record.path).second) << "named twice: " << record.path;
            EXPECT_TRUE(ReadWithPoppler(record.path, record.openPassword).opened) << record.path;
        }
    }
    EXPECT_EQ(Entries(Output()).size(), 80u);
}

TEST_F(SecureFaultsTest, PasswordFilesThatCannotBeUsedAreRefusedBeforeTheStart) {
    const std::string document = WriteSimplePdf(dir / "in/a.pdf");
    const std::string original = ReadFileBytes(document);
    ASSERT_EQ(::link(document.c_str(), (dir / "in/linked.xml").c_str()), 0);
    const std::string folder = dir.MakeFolder("records/folder.xml");
    const std::string pipe = dir / "records/pipe.xml";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> extra;
        std::string passwordFile;
        std::string message;
    } cases[] = {
        {{},
         document,
         "Can't use " + document +
             " as a password file: it is one of the input "
             "documents."},
        {{"--no-append"},
         dir / "in/../in/a.pdf",
         "Can't use " + dir / "in/../in/a.pdf as a password file: it is one of the input "
                              "documents."},
        {{},
         dir / "in/linked.xml",
         "Can't use " + dir / "in/linked.xml as a password file: it is one of the input "
                              "documents."},
        {{}, folder, "Can't use " + folder + " as a password file: it is a folder."},
        {{}, pipe, "Can't use " + pipe + " as a password file: it is not a regular file."},
        {{"--no-append"},
         pipe,
         "Can't use " + pipe + " as a password file: it is not a regular file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passwordFile);
        std::vector<std::string> arguments = {document, "-o", Output(), "-p", c.passwordFile};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const CommandResult result = Secure(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.starts_with("sealbatch: " + c.message + "\n")) << result.err;
        EXPECT_EQ(ReadFileBytes(document), original);
        EXPECT_FALSE(PathExists(Output()));
    }
}

// Names XML cannot hold fail their documents before a copy is placed; CSV keeps them byte for
// byte. Either way every copy has its record and the file parses.
TEST_F(SecureFaultsTest, NamesXmlCannotHoldFailTheirDocumentsAndCsvKeepsThem) {
    const std::vector<std::string> names = {"plain.pdf",    "caf\xE9-latin1.pdf",
                                            "bell\x07.pdf", "caf\xC3\xA9-utf8.pdf",
                                            "esc\x1B.pdf",  "tab\there.pdf"};
    for (const auto& name : names) {
        WriteSimplePdf(dir / ("in/" + name));
    }
    const std::set<std::string> refusedByXml = {"caf\xE9-latin1.pdf", "bell\x07.pdf",
                                                "esc\x1B.pdf"};
    for (const char* file : {"Passwords.xml", "Passwords.csv"}) {
        SCOPED_TRACE(file);
        const bool xml = std::string(file).find(".xml") != std::string::npos;
        const std::string passwords = dir / ("records/" + std::string(file));
        const std::string output = dir / (xml ? "out-xml" : "out-csv");
        // The system's whole messages, which name the record that could not be written.
        const CommandResult result =
            Secure({dir / "in", "-o", output, "-p", passwords, "--verbose"});
        EXPECT_EQ(result.exitCode, xml ? 1 : 0) << result.err;
        std::set<std::string> recorded;
        for (const auto& record : FileRecords(passwords)) {
            recorded.insert(record.path.substr(output.size() + 1));
            EXPECT_TRUE(ReadWithPoppler(record.path, record.openPassword).opened) << record.path;
        }
        for (const auto& name : names) {
            const bool refused = xml && refusedByXml.count(name) != 0;
            EXPECT_EQ(recorded.count(name), refused ? 0u : 1u) << name;
            EXPECT_EQ(PathExists(output + "/" + name), !refused) << name;
            EXPECT_EQ(result.err.find("Error writing password record for " + name + ".") !=
                          std::string::npos,
                      refused)
                << result.err;
        }
        EXPECT_EQ(HiddenEntries(output), std::vector<std::string>{});
    }
}

// No input is ever written, whatever names it: a document found in the input folder named as the
// password file, a document elsewhere, a copy whose name is an input. The run does not start, and
// its plan says so.
TEST_F(SecureFaultsTest, NoInputIsEverWrittenWhateverNamesIt) {
    const std::string folder = dir / "in";
    const std::string first = WriteSimplePdf(folder + "/doc000.pdf");
    WriteSimplePdf(folder + "/sub/doc001.pdf", 2);
    const std::string elsewhere = WriteSimplePdf(dir / "kept/report.pdf");
    const std::string inOutput = WriteSimplePdf(Output() + "/doc000.pdf");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{folder, "-o", Output(), "-p", first},
         "Can't use " + first + " as a password file: it is one of the input documents."},
        {{folder, "-o", Output(), "-p", first, "--dry-run"},
         "Can't use " + first + " as a password file: it is one of the input documents."},
        {{folder, "-o", Output(), "-p", folder + "/./doc000.pdf", "--no-append"},
         "Can't use " + folder +
             "/./doc000.pdf as a password file: it is one of the input "
             "documents."},
        {{folder, "-o", Output(), "-p", elsewhere, "--no-append"},
         "Can't use " + elsewhere + " as a password file: it is a PDF document."},
        {{inOutput, first, "-o", Output(), "-p", dir / "Passwords.csv", "--overwrite"},
         "The copy of " + inOutput + " would replace the input document " + inOutput +
             "; inputs are never replaced."},
    };
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
        before[entry.path()] = entry.is_regular_file() ? ReadFileBytes(entry.path()) : "";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[4]);
        const CommandResult result = Secure(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.starts_with("sealbatch: " + c.message + "\n")) << result.err;
        std::map<std::string, std::string> after;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
            after[entry.path()] = entry.is_regular_file() ? ReadFileBytes(entry.path()) : "";
        }
        EXPECT_EQ(after, before);  // nothing written, made or removed
    }
}

// Waits until the run holds at SEALBATCH_TEST_PAUSE_FILE; returns what the run named there, or
// nothing when it ended first.
std::optional<std::string> WaitForPause(SecureRun& run, const std::string& pauseFile) {
    while (!PathExists(pauseFile)) {
        if (!run.Running()) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ReadFileBytes(pauseFile);
}

std::string LineWith(const std::string& text, const std::string& start) {
    const auto at = text.find(start);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

// The second input the run opens changes while the run holds right after opening it: cut short,
// overwritten in its middle, or replaced by another file. Small inputs are held in memory whole,
// larger ones are mapped (cut short, reading past the new end raises SIGBUS); either way that
// document fails with the reason, nothing of it is placed or recorded, and the others are secured.
TEST_F(SecureFaultsTest, AnInputThatChangesWhileItIsReadFailsAndTheOthersAreSecured) {
    const std::string small = WriteSimplePdf(dir / "fixtures/small.pdf", 3);
    const std::string large = WriteLargePdf(dir / "fixtures/large.pdf", 5 << 20, 6);
    ASSERT_GT(fs::file_size(large), 4u << 20);  // more than an input read whole
    using Change = std::function<void(const std::string&)>;
    const std::pair<const char*, Change> changes[] = {
        {"cut short",
         [](const std::string& path) {
             const auto size = static_cast<off_t>(fs::file_size(path));
             ASSERT_EQ(::truncate(path.c_str(), std::min<off_t>(size / 2, 4096)), 0);
         }},
        {"overwritten in its middle",
         [](const std::string& path) {
             const auto size = static_cast<off_t>(fs::file_size(path));
             const std::string noise(static_cast<std::size_t>(std::min<off_t>(size / 2, 1 << 20)),
                                     '\x5A');
             const int fd = ::open(path.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(::pwrite(fd, noise.data(), noise.size(), size / 4),
                       static_cast<ssize_t>(noise.size()));
             ::close(fd);
         }},
        {"replaced by another file",
         [](const std::string& path) {
             const std::string other = WriteSimplePdf(path + ".other", 2, "Another document");
             ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
         }},
    };
    int index = 0;
    for (const std::string& source : {small, large}) {
        for (const auto& [what, change] : changes) {
            const std::string name = std::to_string(index++);
            SCOPED_TRACE(fs::path(source).filename().string() + " " + what);
            std::vector<std::string> inputs;
            dir.MakeFolder("in-" + name);
            for (const char* input : {"a.pdf", "b.pdf", "c.pdf"}) {
                inputs.push_back(dir / ("in-" + name + "/" + input));
                fs::copy_file(source, inputs.back());
            }
            const std::string output = dir / ("out-" + name);
            const std::string passwords = dir / ("records/" + name + ".csv");
            const std::string pauseFile = dir / ("paused-" + name);
            std::vector<std::string> arguments = inputs;
            arguments.insert(arguments.end(), {"-o", output, "-p", passwords});
            SecureRun run(arguments, {"SEALBATCH_TEST_PAUSE_AT=input-opened:2",
                                      "SEALBATCH_TEST_PAUSE_FILE=" + pauseFile});
            const std::optional<std::string> paused = WaitForPause(run, pauseFile);
            ASSERT_TRUE(paused.has_value()) << run.Err();
            ASSERT_EQ(std::count(inputs.begin(), inputs.end(), *paused), 1) << *paused;
            change(*paused);
            fs::remove(pauseFile);
            EXPECT_EQ(run.Wait(), 1) << run.Err();

            const std::string failure = LineWith(run.Err(), "sealbatch: " + *paused + ": ");
            EXPECT_TRUE(failure.ends_with(": The document changed while it was being read."))
                << run.Err();
            EXPECT_NE(run.Out().find("Total number of files secured: 2."), std::string::npos)
                << run.Out();
            std::vector<std::string> secured;
            for (const auto& input : inputs) {
                if (input != *paused) {
                    secured.push_back(fs::path(input).filename().string());
                }
            }
            EXPECT_EQ(Entries(output), secured);
            std::vector<std::string> recorded;
            for (const auto& record : FileRecords(passwords)) {
                recorded.push_back(fs::path(record.path).filename().string());
            }
            std::sort(recorded.begin(), recorded.end());
            EXPECT_EQ(recorded, secured);
            Ledger(output, passwords).Check("after the run");
        }
    }
}

// A damaged input that libqpdf or the page-tree repair could mend is secured with a line that
// says so, in input order also on several threads; one whose repairs lost a font its pages name
// fails with the reason. A sound file whose font reference dangles is secured without a word.
TEST_F(SecureFaultsTest, RepairedInputsAreNamedAndOnesThatLostWhatTheirPagesNameFail) {
    const std::string offsets = WriteDamagedXrefPdf(dir / "in/1-offsets.pdf");
    const std::string sound = WriteSimplePdf(dir / "in/2-sound.pdf");
    const std::string loop = WriteDamagedPdf(dir / "in/3-loop.pdf", PdfDamage::PageTreeLoop);
    const std::string lost =
        WriteDamagedPdf(dir / "in/4-lost.pdf", PdfDamage::UnreadableFontObject);
    const std::string dangling =
        WriteDamagedPdf(dir / "in/5-dangling.pdf", PdfDamage::DanglingFontReference);
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        const std::string output = dir / (std::string("out-") + jobs);
        const std::string passwords = dir / (std::string("records/") + jobs + ".csv");
        const CommandResult result = Secure(
            {offsets, sound, loop, lost, dangling, "-o", output, "-p", passwords, "-j", jobs});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        std::vector<std::size_t> noticesAt;
        for (const auto& repaired : {offsets, loop}) {
            const std::string start = "sealbatch: " + repaired + ": secured after repairs: ";
            const std::string line = LineWith(result.err, start);
            const std::string count = line.substr(std::min(line.size(), start.size()));
            EXPECT_TRUE(count == "1 warning" ||
                        (count.ends_with(" warnings") && std::stoi(count) > 1))
                << result.err;
            noticesAt.push_back(result.err.find(start));
        }
        EXPECT_LT(noticesAt[0], noticesAt[1]) << "not in input order: " << result.err;
        for (const auto& input : {sound, lost, dangling}) {
            EXPECT_EQ(result.err.find(input + ": secured after repairs"), std::string::npos)
                << result.err;
        }
        EXPECT_TRUE(LineWith(result.err, "sealbatch: " + lost + ": ")
                        .ends_with(": The document is damaged: 1 font, image or page "
                                   "content it names could not be read."))
            << result.err;
        EXPECT_EQ(Entries(output), (std::vector<std::string>{"1-offsets.pdf", "2-sound.pdf",
                                                             "3-loop.pdf", "5-dangling.pdf"}));
        EXPECT_EQ(FileRecords(passwords).size(), 4u);
        Ledger(output, passwords).Check("after the run");
    }
}

// With --overwrite a copy gets 0644 less the umask, whatever was at its name: a file of another
// mode, or a link to a set-user-ID program, which stays as it was while the link is replaced.
TEST_F(SecureFaultsTest, ACopyGetsItsOwnModeWhateverItReplaces) {
    const std::string input = WriteSimplePdf(dir / "in/doc.pdf");
    const std::string program = dir.WriteFile("elsewhere/program", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(program.c_str(), 06755), 0);
    const unsigned programMode = FileMode(program);
    ASSERT_EQ(programMode & 06000, 06000u);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> prepare;
    };
    const auto fileOfMode = [](mode_t mode) {
        return [mode](const std::string& target) {
            WriteSimplePdf(target);
            ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        };
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}},
        {"a file of mode 0600", fileOfMode(0600)},
        {"a file of mode 0755", fileOfMode(0755)},
        {"a link to a set-user-ID program",
         [&](const std::string& target) {
             fs::create_directories(fs::path(target).parent_path());
             ASSERT_EQ(::symlink(program.c_str(), target.c_str()), 0);
         }},
    };
    int index = 0;
    for (const mode_t mask : {022, 077}) {
        for (const auto& test : cases) {
            SCOPED_TRACE(std::string(test.name) + ", umask 0" + std::to_string(mask / 8) +
                         std::to_string(mask % 8));
            const std::string output = dir / ("out-" + std::to_string(index++));
            const std::string passwords = output + "-records.csv";
            test.prepare(output + "/doc.pdf");
            const mode_t previousMask = ::umask(mask);
            const CommandResult result =
                Secure({input, "-o", output, "-p", passwords, "--overwrite"});
            ::umask(previousMask);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            struct stat copy {};
            ASSERT_EQ(::lstat((output + "/doc.pdf").c_str(), &copy), 0);
            EXPECT_TRUE(S_ISREG(copy.st_mode));
            EXPECT_EQ(copy.st_mode & 07777, 0644u & ~mask);
            EXPECT_EQ(FileMode(program), programMode);
            EXPECT_EQ(ReadFileBytes(program), "#!/bin/sh\nexit 0\n");
            Ledger(output, passwords).Check("after the run");
        }
    }
}

// ---- journals that cannot be trusted, and names claimed by records ----

// The lines of a journal without their line ends; a last line without its end is kept as well.
std::vector<std::string> JournalLines(const std::string& journal) {
    std::vector<std::string> lines;
    const std::string bytes = ReadFileBytes(journal);
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto end = bytes.find('\n', start);
        lines.push_back(bytes.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? bytes.size() : end + 1;
    }
    return lines;
}

void WriteJournalLines(const std::string& journal, const std::vector<std::string>& lines,
                       bool lastEnded = true) {
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i] + (i + 1 < lines.size() || lastEnded ? "\n" : "");
    }
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
}

// Where field `index` of a tab-separated line starts.
std::size_t FieldStart(const std::string& line, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index; ++i) {
        at = line.find('\t', at) + 1;
    }
    return at;
}

std::string Field(const std::string& line, std::size_t index) {
    const std::size_t start = FieldStart(line, index);
    return line.substr(start, line.find('\t', start) - start);
}

std::string WithField(const std::string& line, std::size_t index, const std::string& value) {
    const std::size_t start = FieldStart(line, index);
    return line.substr(0, start) + value +
           line.substr(std::min(line.find('\t', start), line.size()));
}

// The copy a record line of a journal names.
std::string CopyOf(const std::string& line) {
    return Unescaped(Field(line, 2));
}

std::set<std::string> PdfsIn(const std::string& folder) {
    std::set<std::string> paths;
    for (const auto& name : Entries(folder)) {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".pdf") {
            paths.insert(folder + "/" + name);
        }
    }
    return paths;
}

std::string Notices(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += "sealbatch: " + line + "\n";
    }
    return text;
}

std::string RemovedNotice(const std::string& journal, int line, const std::string& copy,
                          const char* what = " is damaged") {
    return "Line " + std::to_string(line) + " of " + journal + what + "; " + copy +
           " does not open with the passwords it holds and was removed, as nobody could open it: "
           "secure its input again.";
}

// A run killed after it placed its fifth copy leaves five records in its journal, which is then
// damaged as disks and editors damage files. The next run recovers every record it can trust,
// checks the copy of every line it cannot, and names each such line. Afterwards the XML file
// parses and every copy in the output folder has a record that opens it.
TEST_F(SecureFaultsTest, ADamagedJournalIsRecoveredAsFarAsItCanBeTrusted) {
    for (int i = 0; i < 5; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"));
    }
    const std::string next = WriteSimplePdf(dir / "one/next.pdf");
    const std::string input = ReadFileBytes(dir / "in/doc0.pdf");
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> extra;  // of the run that is killed
        // Damages the journal's lines (the header first); returns what the notice says of it.
        std::function<Lines(Lines& lines, const std::string& journal)> damage;
        std::size_t recovered;
        std::size_t rescued;
        bool lastEnded = true;
        std::size_t unrecorded = 0;  // copies whose line the damage made unreadable
    };
    const Case cases[] = {
        {"a bad checksum",
         "P.xml",
         {},
         [](Lines& lines, const std::string& journal) -> Lines {
             lines[2].back() = lines[2].back() == '0' ? '1' : '0';
             return {"Line 3 of " + journal + " is damaged; its record of " + CopyOf(lines[2]) +
                     " was kept: the copy opens with the passwords it holds."};
         },
         5,
         0},
        {"a changed password",
         "P.xml",
         {},
         [](Lines& lines, const std::string& journal) -> Lines {
             lines[3] = WithField(lines[3], 3, "#" + Field(lines[3], 3));
             return {RemovedNotice(journal, 4, CopyOf(lines[3]))};
         },
         4,
         0},
        {"a line cut in its permissions password",
         "P.csv",
         {"--no-append"},
         [](Lines& lines, const std::string& journal) -> Lines {
             lines[2] = lines[2].substr(0, FieldStart(lines[2], 4) + 3);
             return {RemovedNotice(journal, 3, CopyOf(lines[2]))};
         },
         4,
         0},
        {"a path changed into that of another record",
         "P.xml",
         {},
         [](Lines& lines, const std::string& journal) -> Lines {
             lines[2] = WithField(lines[2], 2, Field(lines[3], 2));
             return {"Line 3 of " + journal + " is damaged; " + CopyOf(lines[3]) +
                     " does not open with the passwords it holds, but another record names it, "
                     "so it was left as it is."};
         },
         4,
         0,
         true,
         1},
        {"a path changed into that of an input",
         "P.xml",
         {},
         [this](Lines& lines, const std::string& journal) -> Lines {
             lines[2] = WithField(lines[2], 2, dir / "in/doc0.pdf");
             return {"Line 3 of " + journal + " is damaged; " + dir / "in/doc0.pdf" +
                     " does not open with the passwords it holds and has no record; it is not "
                     "where this run put its copies, so it was left as it is."};
         },
         4,
         0,
         true,
         1},
        {"a tail of zeros",
         "P.xml",
         {},
         [](Lines& lines, const std::string& journal) -> Lines {
             for (const std::size_t i : {4, 5}) {
                 const std::size_t passwords = FieldStart(lines[i], 3);
                 lines[i].replace(passwords, std::string::npos, lines[i].size() - passwords, '\0');
             }
             return {RemovedNotice(journal, 5, CopyOf(lines[4])),
                     RemovedNotice(journal, 6, CopyOf(lines[5]), " was cut short")};
         },
         3,
         0,
         false},
        {"control bytes in paths, in the format before checksums",
         "P.xml",
         {},
         [](Lines& lines, const std::string& journal) -> Lines {
             // Format 1 has neither the input fields nor the checksum.
             for (auto& line : lines) {
                 line = line.substr(0, FieldStart(line, 5) - 1);
             }
             lines[0] = "Sealbatch journal\t1\txml\tappend";
             std::string shown;
             for (const auto& [i, byte, escaped] :
                  {std::tuple<std::size_t, const char*, const char*>{1, "\x01", "\\x01"},
                   {2, "\xff", "\\xFF"}}) {
                 const std::string copy = CopyOf(lines[i]);
                 const std::string renamed = copy.substr(0, copy.size() - 4) + byte + ".pdf";
                 fs::rename(copy, renamed);
                 lines[i] = WithField(lines[i], 2, renamed);
                 shown += (shown.empty() ? "" : ", ") + copy.substr(0, copy.size() - 4) + escaped +
                          ".pdf";
             }
             return {"2 records of an interrupted run that an XML file cannot hold went into " +
                     journal.substr(0, journal.size() - 8) + ".rescued.csv instead: " + shown +
                     "."};
         },
         3,
         2},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Paths without commas, which the CSV reader of these tests does not unquote.
        const std::string folder = dir / ("damage" + std::to_string(index++));
        const std::string output = folder + "/out";
        const std::string passwords = folder + "/records/" + c.file;
        const std::string journal = passwords + ".journal";
        std::vector<std::string> arguments = {
            dir / "in", "-o", output, "-p", passwords, "-q", "--permissions-password"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        {
            SecureRun killed(arguments, {"SEALBATCH_TEST_KILL_AT=copy-placed:5"});
            ASSERT_EQ(killed.Wait(), 128 + SIGKILL) << killed.Err();
        }
        Lines lines = JournalLines(journal);
        ASSERT_EQ(lines.size(), 6u) << ReadFileBytes(journal);
        const Lines damage = c.damage(lines, journal);
        WriteJournalLines(journal, lines, c.lastEnded);

        const CommandResult result = Secure({next, "-o", output, "-p", passwords, "-q"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        Lines notice = {"Recovered " + std::to_string(c.recovered) +
                        " records of an interrupted run into " + passwords + "."};
        notice.insert(notice.end(), damage.begin(), damage.end());
        EXPECT_EQ(result.err, Notices(notice));
        EXPECT_FALSE(PathExists(journal));

        // Every copy has a record that opens it, in the file or in the rescue file.
        std::set<std::string> recorded;
        for (const auto& record : FileRecords(passwords)) {
            recorded.insert(record.path);
        }
        EXPECT_EQ(recorded.size(), c.recovered + 1);
        const CommandResult verified = Verify(passwords);
        EXPECT_EQ(verified.exitCode, 0) << verified.out;
        const std::string rescue = passwords + ".rescued.csv";
        EXPECT_EQ(PathExists(rescue), c.rescued > 0);
        if (c.rescued > 0) {
            EXPECT_EQ(FileMode(rescue), 0600u);
            EXPECT_EQ(ReadCsvPasswordRecords(rescue).size(), c.rescued);
            for (const auto& record : ReadCsvPasswordRecords(rescue)) {
                recorded.insert(record.path);
            }
            const CommandResult rescued = Verify(rescue);
            EXPECT_EQ(rescued.exitCode, 0) << rescued.out;
        }
        EXPECT_EQ(ReadFileBytes(dir / "in/doc0.pdf"), input);  // inputs are never touched
        const std::set<std::string> copies = PdfsIn(output);
        EXPECT_TRUE(std::includes(copies.begin(), copies.end(), recorded.begin(), recorded.end()));
        EXPECT_EQ(copies.size(), recorded.size() + c.unrecorded);
    }
}

// A run killed between writing a record and placing its copy: the next run withdraws that
// record before the name can go to another copy, and leaves a file that took the name alone.
// Afterwards every record opens its copy.
TEST_F(SecureFaultsTest, ARecordWhoseCopyWasNeverPlacedIsWithdrawnBeforeItsNameIsUsedAgain) {
    for (int i = 0; i < 5; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"));
    }
    struct Case {
        const char* file;
        std::vector<std::string> extra;  // of the run that is killed
        bool nameTaken;                  // another file has the name before the next run
    } cases[] = {
        {"P.csv", {}, false}, {"P.csv", {"--no-append"}, false},
        {"P.xml", {}, false}, {"P.xml", {"--no-append"}, false},
        {"P.csv", {}, true},  {"P.xml", {"--no-append"}, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string folder = dir / ("case" + std::to_string(index++));
        SCOPED_TRACE(folder + " " + c.file + (c.extra.empty() ? "" : " --no-append") +
                     (c.nameTaken ? ", name taken" : ""));
        const std::string output = folder + "/out";
        const std::string passwords = folder + "/" + c.file;
        std::vector<std::string> arguments = {dir / "in", "-o", output, "-p", passwords, "-q"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        {
            SecureRun killed(arguments, {"SEALBATCH_TEST_KILL_AT=record-written:3"});
            ASSERT_EQ(killed.Wait(), 128 + SIGKILL) << killed.Err();
        }
        const bool appendedCsv = c.extra.empty() && std::string(c.file) == "P.csv";
        const std::string withdrawn = appendedCsv ? ReadCsvPasswordRecords(passwords).back().path
                                                  : JournalRecords(passwords).back().path;
        EXPECT_FALSE(PathExists(withdrawn));
        std::string taken;
        if (c.nameTaken) {
            taken = ReadFileBytes(WriteSimplePdf(withdrawn));
        }

        const CommandResult next = Secure({dir / "in", "-o", output, "-p", passwords, "-q"});
        EXPECT_EQ(next.exitCode, 0) << next.err;
        std::vector<std::string> notice;
        if (!appendedCsv) {
            notice.push_back("Recovered 2 records of an interrupted run into " + passwords + ".");
        }
        notice.push_back("The record of " + withdrawn + " was withdrawn" +
                         (appendedCsv ? " from " + passwords : "") + ": " +
                         (c.nameTaken ? "the file there does not open with its passwords and "
                                        "was left as it is."
                                      : "its copy was never placed."));
        EXPECT_EQ(next.err, Notices(notice));

        const CommandResult verified = Verify(passwords);
        EXPECT_EQ(verified.exitCode, 0) << verified.out;
        EXPECT_NE(verified.out.find("Records checked: 7. Copies that hold: 7. Problems: 0."),
                  std::string::npos)
            << verified.out;
        std::set<std::string> recorded;
        for (const auto& record : FileRecords(passwords)) {
            recorded.insert(record.path);
        }
        if (c.nameTaken) {
            EXPECT_EQ(ReadFileBytes(withdrawn), taken);
            recorded.insert(withdrawn);
        }
        EXPECT_EQ(PdfsIn(output), recorded);
    }
}

// A symbolic link where the password file or its journal goes is refused before anything is
// written: whatever it points to stays as it was, and a link to nothing stays one.
TEST_F(SecureFaultsTest, APasswordFileOrJournalThatIsASymbolicLinkIsRefused) {
    const std::string document = WriteSimplePdf(dir / "in/a.pdf");
    const std::string shared = dir.WriteFile("elsewhere/shared.txt", "someone else's text\n");
    fs::permissions(shared, fs::perms(0644));
    const std::string missing = dir / "elsewhere/missing";
    struct Case {
        std::string passwordFile;
        std::string link;  // the path that is a link
        std::string target;
        std::vector<std::string> extra;
    } cases[] = {
        {dir / "records/a.csv", dir / "records/a.csv", shared, {}},
        {dir / "records/b.csv", dir / "records/b.csv", shared, {"--no-append"}},
        {dir / "records/c.xml", dir / "records/c.xml", shared, {}},
        {dir / "records/d.csv", dir / "records/d.csv", missing, {}},
        {dir / "records/e.xml", dir / "records/e.xml", missing, {"--no-append"}},
        {dir / "records/f.csv", dir / "records/f.csv.journal", shared, {}},
        {dir / "records/g.xml", dir / "records/g.xml.journal", missing, {}},
    };
    dir.MakeFolder("records");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link + " -> " + c.target);
        ASSERT_EQ(::symlink(c.target.c_str(), c.link.c_str()), 0);
        std::vector<std::string> arguments = {document, "-o", Output(), "-p", c.passwordFile};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const CommandResult result = Secure(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.starts_with("sealbatch: Can't use " + c.link +
                                           " as a password file: it is a symbolic link.\n"))
            << result.err;
        EXPECT_EQ(ReadFileBytes(shared), "someone else's text\n");
        EXPECT_EQ(FileMode(shared), 0644u);
        EXPECT_FALSE(PathExists(missing));
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_FALSE(PathExists(Output()));
    }
    EXPECT_EQ(Entries(dir / "records").size(), std::size(cases));  // nothing but the links
}

// `verify` on the password file of a run that died checks the records still in its journal,
// names a line that cannot be trusted, and refuses a journal that a live run holds.
TEST_F(SecureFaultsTest, VerifyChecksTheJournalOfARunThatDied) {
    for (int i = 0; i < 3; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"));
    }
    const std::string passwords = dir / "records/P.xml";
    const std::string journal = passwords + ".journal";
    {
        SecureRun killed({dir / "in", "-o", Output(), "-p", passwords},
                         {"SEALBATCH_TEST_KILL_AT=copy-placed:3"});
        ASSERT_EQ(killed.Wait(), 128 + SIGKILL) << killed.Err();
    }
    ASSERT_FALSE(PathExists(passwords));  // an XML file is written at the end only
    const std::string fromJournal = "Records from " + journal +
                                    ", the journal of an interrupted run: 3. The next run on "
                                    "this password file puts them into it.\n";
    CommandResult result = Verify(passwords);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, fromJournal + "Records checked: 3. Copies that hold: 3. Problems: 0.\n");

    std::vector<std::string> lines = JournalLines(journal);
    ASSERT_EQ(lines.size(), 4u);
    lines[2] = WithField(lines[2], 3, "#" + Field(lines[2], 3));
    WriteJournalLines(journal, lines);
    result = Verify(passwords);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, CopyOf(lines[2]) +
                              ": the journal line is damaged, so its passwords are unknown "
                              "(journal line 3)\n" +
                              fromJournal +
                              "Records checked: 3. Copies that hold: 2. Problems: 1.\n");

    // Held as a running batch holds it.
    const int held = ::open(journal.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    result = Verify(passwords);
    ::close(held);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "sealbatch: " + passwords + " is in use by another run.\n");
}

// Overwriting is for earlier runs' files: two inputs of one name in one run get two copies, each
// opening with its own record, and the next overwriting run replaces both instead of adding more.
TEST_F(SecureFaultsTest, AnOverwritingRunNeverReplacesItsOwnCopies) {
    const std::string first = WriteSimplePdf(dir / "in/a/report.pdf", 1, "First report");
    const std::string second = WriteSimplePdf(dir / "in/b/report.pdf", 2, "Second report");
    const std::string passwords = dir / "records/Passwords.csv";
    Ledger ledger(Output(), passwords);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const CommandResult result =
            Secure({first, second, "-o", Output(), "-p", passwords, "--overwrite", "-q"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(Entries(Output()), (std::vector<std::string>{"report.pdf", "report_1.pdf"}));
        const std::vector<Record> records = FileRecords(passwords);
        ASSERT_EQ(records.size(), 2u * static_cast<std::size_t>(run));
        // This run's records: each copy opens with its own, and holds its own input's pages.
        for (std::size_t i = records.size() - 2; i < records.size(); ++i) {
            const PopplerFacts facts = ReadWithPoppler(records[i].path, records[i].openPassword);
            EXPECT_TRUE(facts.opened) << records[i].path;
            EXPECT_EQ(facts.pages, i % 2 == 0 ? 1 : 2) << records[i].path;
        }
        ledger.Check("after the run");
        const CommandResult verified = Verify(passwords);
        EXPECT_EQ(verified.exitCode, 0) << verified.out;
        EXPECT_EQ(verified.out.find("superseded") != std::string::npos, run == 2) << verified.out;
    }
}

// ---- resuming an interrupted run ----

std::set<std::string> VisibleCopies(const std::string& folder) {
    std::set<std::string> copies;
    for (const auto& path : PdfsIn(folder)) {
        if (path[folder.size() + 1] != '.') {
            copies.insert(path);
        }
    }
    return copies;
}

// Returns once `output` holds at least `copies` copies, or the run ended.
void WaitForCopies(SecureRun& run, const std::string& output, std::size_t copies) {
    while (run.Running() && VisibleCopies(output).size() < copies) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<std::string> WriteDocuments(const std::string& folder, int count) {
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
        inputs.push_back(WriteSimplePdf(folder + "/doc" + std::to_string(i) + ".pdf", 1 + i % 3));
    }
    return inputs;
}

// The copies every input of `inputs` gets in `output` when each is secured exactly once.
std::set<std::string> OneCopyEach(const std::vector<std::string>& inputs,
                                  const std::string& output) {
    std::set<std::string> copies;
    for (const auto& input : inputs) {
        copies.insert(output + input.substr(input.rfind('/')));
    }
    return copies;
}

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// What users did: a large run killed (kill -9) at whatever moment, then the same command again.
// With --resume, what the killed run secured is skipped and the rest is secured: one record per
// input, the copies are the inputs' names (no numbered second copies), and each copy opens with
// its record. The moment is random; its seed is printed (SEALBATCH_TEST_SEED repeats it).
TEST_F(SecureFaultsTest, ARunKilledAtARandomMomentIsFinishedByResumeWithoutSecuringTwice) {
    const char* given = std::getenv("SEALBATCH_TEST_SEED");
    const unsigned seed =
        given != nullptr ? static_cast<unsigned>(std::stoul(given)) : std::random_device{}();
    std::cout << "SEALBATCH_TEST_SEED=" << seed << std::endl;
    SCOPED_TRACE("SEALBATCH_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const struct {
        const char* file;
        int documents;
    } cases[] = {{"Passwords.csv", 2000}, {"Passwords.xml", 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string output = dir / ("out-" + std::string(c.file));
        const std::string passwords = dir / ("records/" + std::string(c.file));
        const std::string input = dir / ("in-" + std::string(c.file));
        const std::vector<std::string> inputs = WriteDocuments(input, c.documents);
        const auto copies = std::uniform_int_distribution<std::size_t>(
            1, static_cast<std::size_t>(c.documents) * 2 / 3)(random);
        const auto laterMs = std::uniform_int_distribution<int>(0, 20)(random);
        {
            SecureRun run({input, "-o", output, "-p", passwords, "-q"});
            WaitForCopies(run, output, copies);
            std::this_thread::sleep_for(std::chrono::milliseconds(laterMs));
            run.Kill();
            ASSERT_EQ(run.Wait(), 128 + SIGKILL) << "the run ended before the kill: " << run.Err();
        }
        const std::size_t placed = VisibleCopies(output).size();
        ASSERT_GE(placed, copies);
        const std::string left = std::to_string(inputs.size() - placed);

        // A plan already counts what the next run recovers from the killed run's journal.
        const std::string journal = ReadFileBytes(passwords + ".journal");
        const CommandResult plan =
            Secure({input, "-o", output, "-p", passwords, "--resume", "--dry-run"});
        EXPECT_EQ(plan.exitCode, 0) << plan.err;
        EXPECT_NE(
            plan.out.find("Plan: " + left + " of " + std::to_string(c.documents) +
                          " documents would be secured with AES-128, " + std::to_string(placed) +
                          " skipped as secured by an interrupted run; nothing was "
                          "written.\n"),
            std::string::npos)
            << plan.out.substr(plan.out.size() - std::min<std::size_t>(plan.out.size(), 300));
        EXPECT_EQ(ReadFileBytes(passwords + ".journal"), journal);

        const CommandResult resumed = Secure({input, "-o", output, "-p", passwords, "--resume"});
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_NE(resumed.out.find("Skipped " + std::to_string(placed) +
                                   " documents secured by an interrupted run.\n"),
                  std::string::npos)
            << resumed.out;
        EXPECT_NE(resumed.out.find("Total number of files processed: " + left + "\n"),
                  std::string::npos)
            << resumed.out;

        const std::vector<Record> records = FileRecords(passwords);
        std::set<std::string> recorded;
        for (const auto& record : records) {
            recorded.insert(record.path);
        }
        EXPECT_EQ(records.size(), inputs.size());
        EXPECT_EQ(recorded, OneCopyEach(inputs, output));
        EXPECT_EQ(VisibleCopies(output), OneCopyEach(inputs, output));
        EXPECT_FALSE(PathExists(passwords + ".resume"));
        EXPECT_FALSE(PathExists(passwords + ".journal"));
        const CommandResult verified = Verify(passwords);
        EXPECT_EQ(verified.exitCode, 0) << verified.out;
        // A sample read by independent readers: the copy opens with its record's password and
        // has its input's pages.
        for (int sample = 0; sample < 8; ++sample) {
            const Record& record =
                records[std::uniform_int_distribution<std::size_t>(0, records.size() - 1)(random)];
            const std::string name = record.path.substr(record.path.rfind("/doc") + 4);
            const int pages = 1 + std::stoi(name) % 3;
            const PopplerFacts poppler = ReadWithPoppler(record.path, record.openPassword);
            EXPECT_TRUE(poppler.opened) << record.path << ": " << poppler.error;
            EXPECT_EQ(poppler.pages, pages) << record.path;
            const MupdfFacts mupdf = ReadWithMupdf(record.path, record.openPassword);
            EXPECT_TRUE(mupdf.authenticated) << record.path << ": " << mupdf.error;
            EXPECT_EQ(mupdf.pages, pages) << record.path;
        }
    }
}

// Ctrl-C ends a run early: its last lines say how to go on, the inputs it secured go on the list
// (no passwords, mode 0600), a dry run with --resume shows what would be skipped, and the resumed
// run reports those as already secured, with their copies and records.
TEST_F(SecureFaultsTest, ARunStoppedWithCtrlCSaysHowToGoOnAndResumeFinishesIt) {
    const std::vector<std::string> inputs = WriteDocuments(dir / "in", 400);
    const std::string passwords = dir / "records/Passwords.xml";
    const std::vector<std::string> arguments = {dir / "in", "-o", Output(), "-p", passwords};
    std::string out;
    {
        SecureRun run(arguments);
        WaitForCopies(run, Output(), 20);
        run.Send(SIGINT);
        ASSERT_EQ(run.Wait(), 1) << run.Err();
        out = run.Out();
    }
    const std::size_t secured = VisibleCopies(Output()).size();
    const std::size_t left = inputs.size() - secured;
    EXPECT_NE(out.find("Total number of files secured: " + std::to_string(secured) +
                       ".\nInterrupted: " + std::to_string(left) +
                       " of 400 documents were not processed.\nTo secure them, run the same "
                       "command with --resume.\n"),
              std::string::npos)
        << out;
    const std::string list = passwords + ".resume";
    EXPECT_EQ(FileMode(list), 0600u);
    EXPECT_EQ(Count(ReadFileBytes(list), "\n"), secured + 1);  // and a header
    for (const auto& record : FileRecords(passwords)) {
        EXPECT_EQ(ReadFileBytes(list).find(record.openPassword), std::string::npos);
    }

    std::vector<std::string> resumed = arguments;
    resumed.push_back("--resume");
    std::vector<std::string> planned = resumed;
    planned.push_back("--dry-run");
    const CommandResult plan = Secure(planned);
    EXPECT_EQ(plan.exitCode, 0) << plan.err;
    EXPECT_NE(plan.out.find("Plan: " + std::to_string(left) +
                            " of 400 documents would be secured with AES-128, " +
                            std::to_string(secured) +
                            " skipped as secured by an interrupted run; nothing was written.\n"),
              std::string::npos)
        << plan.out;
    EXPECT_EQ(Count(plan.out, "by an interrupted run; would be skipped\n"), secured);

    const std::string report = dir / "report.jsonl";
    resumed.insert(resumed.end(), {"--report", report});
    const CommandResult finished = Secure(resumed);
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_NE(finished.out.find("Skipped " + std::to_string(secured) +
                                " documents secured by an interrupted run.\n"),
              std::string::npos)
        << finished.out;
    const std::string lines = ReadFileBytes(report);
    EXPECT_EQ(Count(lines, "\"status\":\"already secured\""), secured);
    EXPECT_EQ(Count(lines, "\"status\":\"secured\""), left);
    EXPECT_EQ(Count(lines, "\"record\":\"record "), inputs.size());  // every one has its record
    EXPECT_EQ(VisibleCopies(Output()), OneCopyEach(inputs, Output()));
    EXPECT_EQ(FileRecords(passwords).size(), inputs.size());
    EXPECT_FALSE(PathExists(list));
}

// A run killed after its last document, while the XML file was being written: every input is
// secured and recovered, so the resumed run has nothing left to do and must still end well.
TEST_F(SecureFaultsTest, AResumeWithEveryInputSecuredEarlierSecuresNothingAndSucceeds) {
    const std::vector<std::string> inputs = WriteDocuments(dir / "in", 3);
    for (const char* jobs : {"1", "2"}) {
        const std::string output = dir / (std::string("out-") + jobs);
        const std::string passwords = output + "/Passwords.xml";
        const std::vector<std::string> arguments = {dir / "in", "-o",     output, "-p",
                                                    passwords,  "--jobs", jobs};
        {
            SecureRun killed(arguments,
                             {"SEALBATCH_TEST_KILL_AT=password-file-temporary-written:1"});
            ASSERT_EQ(killed.Wait(), 128 + SIGKILL) << killed.Err();
        }
        std::vector<std::string> resumed = arguments;
        resumed.push_back("--resume");
        const CommandResult finished = Secure(resumed);
        EXPECT_EQ(finished.exitCode, 0) << finished.err;
        EXPECT_NE(
            finished.out.find("Skipped 3 documents secured by an interrupted run.\nSecuring 0 "),
            std::string::npos)
            << finished.out;
        EXPECT_NE(finished.out.find("Total number of files processed: 0\n"), std::string::npos)
            << finished.out;
        EXPECT_EQ(FileRecords(passwords).size(), inputs.size()) << jobs;
        EXPECT_EQ(VisibleCopies(output), OneCopyEach(inputs, output)) << jobs;
        EXPECT_FALSE(PathExists(passwords + ".resume")) << jobs;
    }
}

// The list belongs to the password file, which several batches may share: a complete run takes
// only its own inputs off it, and a run without --resume changes nothing but says what it could
// skip.
TEST_F(SecureFaultsTest, ACompleteRunTakesOnlyItsOwnInputsOffTheResumeList) {
    const std::vector<std::string> first = WriteDocuments(dir / "a", 6);
    WriteDocuments(dir / "b", 3);
    const std::string passwords = dir / "records/Passwords.csv";
    const std::string list = passwords + ".resume";
    const std::vector<std::string> firstRun = {dir / "a", "-o", dir / "out-a", "-p", passwords,
                                               "--jobs",  "1"};
    {
        SecureRun killed(firstRun, {"SEALBATCH_TEST_KILL_AT=copy-placed:3"});
        ASSERT_EQ(killed.Wait(), 128 + SIGKILL) << killed.Err();
    }
    // Another batch on the same password file recovers the killed run and leaves its inputs.
    const CommandResult other = Secure({dir / "b", "-o", dir / "out-b", "-p", passwords});
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(other.out.find("interrupted run"), std::string::npos) << other.out;
    const std::string listed = ReadFileBytes(list);
    ASSERT_EQ(Count(listed, "\n"), 4u) << listed;
    EXPECT_EQ(Count(listed, dir / "a/doc"), 3u) << listed;

    // One of those inputs secured again without --resume: said once, and done as before.
    const std::size_t start = listed.find('\n') + 1;
    const std::string again = listed.substr(start, listed.find('\t', start) - start);
    const CommandResult plain = Secure({again, "-o", dir / "out-again", "-p", passwords});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("1 of these documents was secured by an interrupted run; add "
                             "--resume to skip them.\n"),
              std::string::npos)
        << plain.out;
    EXPECT_EQ(Count(ReadFileBytes(list), "\n"), 3u);  // that run tried its input

    std::vector<std::string> resumed = firstRun;
    resumed.push_back("--resume");
    const CommandResult finished = Secure(resumed);
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_NE(finished.out.find("Skipped 2 documents secured by an interrupted run.\n"),
              std::string::npos)
        << finished.out;
    EXPECT_FALSE(PathExists(list));
    EXPECT_EQ(VisibleCopies(dir / "out-a").size(), first.size() + 1);  // `again` was secured twice

    const CommandResult nothing = Secure(resumed);
    EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
    EXPECT_NE(nothing.out.find("Nothing to skip: no input was secured by an interrupted run; all "
                               "are secured.\n"),
              std::string::npos)
        << nothing.out;
    const CommandResult verified = Verify(passwords);
    EXPECT_EQ(verified.exitCode, 0) << verified.out;
}

// The disk fills (a file size limit, so that no test needs root): a copy larger than the limit
// fails alone, but once the journal or the password file can grow no more the run starts no new
// document, says so once, keeps every copy with its record and puts what it secured on the resume
// list; --resume with room again secures the rest, each input once.
TEST_F(SecureFaultsTest, AFullDiskStopsTheRunAndResumeSecuresTheRest) {
    constexpr rlim_t kLimit = 8 * 1024;
    // The big one first, so that it is tried before the disk is full.
    std::vector<std::string> inputs = {WriteLargePdf(dir / "in/a-big.pdf", 2 * kLimit, 2)};
    for (const auto& input : WriteDocuments(dir / "in", 150)) {
        inputs.push_back(input);
    }
    const struct {
        const char* file;
        const char* jobs;
    } cases[] = {{"Passwords.csv", "1"},
                 {"Passwords.csv", "2"},
                 {"Passwords.xml", "1"},
                 {"Passwords.xml", "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " --jobs " + c.jobs);
        const std::string output = dir / (std::string("out-") + c.jobs + "-" + c.file);
        const std::string passwords = output + "-records/" + c.file;
        std::vector<std::string> arguments = {"-o", output, "-p", passwords, "--jobs", c.jobs};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        SecureRun full(arguments, {}, kLimit);
        EXPECT_EQ(full.Wait(), 1) << full.Err();
        const std::string err = full.Err();
        const std::size_t copies = VisibleCopies(output).size();
        EXPECT_NE(err.find("sealbatch: " + dir / "in/a-big.pdf" + ": File too large.\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(Count(err, "The disk is full"), 1u) << err;
        EXPECT_NE(err.find("sealbatch: The disk is full after " + std::to_string(copies) +
                           " copies; free space and run again with --resume.\n"),
                  std::string::npos)
            << err;
        // The run stopped at the first document the journal or password file refused: besides
        // the big one, only the documents under way then failed. Those are at most one more than
        // the jobs, and with more than one job another may start while the refused one is being
        // recorded, before its failure is known.
        const std::size_t jobs = std::stoul(c.jobs);
        const std::size_t underWay = jobs + 1 + (jobs > 1 ? 1 : 0);
        const std::size_t failed = Count(err, ": File too large.\n");
        EXPECT_GE(copies, 20u);
        EXPECT_LE(failed, 1u + underWay) << err;
        EXPECT_NE(full.Out().find(
                      "Total number of files processed: " + std::to_string(copies + failed) + "\n"),
                  std::string::npos)
            << full.Out();
        EXPECT_EQ(full.Out().find("Interrupted"), std::string::npos) << full.Out();
        Ledger ledger(output, passwords);
        ledger.Check("after the full disk");
        EXPECT_EQ(ledger.CopiesChecked(), copies);

        std::vector<std::string> resumed = arguments;
        resumed.push_back("--resume");
        const CommandResult finished = Secure(resumed);
        EXPECT_EQ(finished.exitCode, 0) << finished.err;
        EXPECT_NE(finished.out.find("Skipped " + std::to_string(copies) +
                                    " documents secured by an interrupted run.\n"),
                  std::string::npos)
            << finished.out;
        ledger.Check("after the resumed run");
        std::multiset<std::string> recorded;
        for (const auto& record : FileRecords(passwords)) {
            recorded.insert(record.path);
        }
        const std::set<std::string> expected = OneCopyEach(inputs, output);
        EXPECT_EQ(recorded, std::multiset<std::string>(expected.begin(), expected.end()));
        EXPECT_EQ(VisibleCopies(output), expected);
        EXPECT_FALSE(PathExists(passwords + ".resume"));
    }
}

// A folder where a copy's name belongs is no file to replace and no end of the numbering: with
// and without overwriting, the copy takes the next free numbered name and opens with its record.
TEST_F(SecureFaultsTest, AFolderAtACopysNameGivesTheNextNumber) {
    const std::string input = WriteSimplePdf(dir / "in/report.pdf", 2, "Report");
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "--overwrite" : "--no-overwrite");
        const std::string output = dir / (overwrite ? "out-overwrite" : "out-numbered");
        const std::string passwords = output + "/Passwords.csv";
        std::filesystem::create_directories(output + "/report.pdf");
        const CommandResult result = Secure({input, "-o", output, "-p", passwords, "-q",
                                             overwrite ? "--overwrite" : "--no-overwrite"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::vector<Record> records = FileRecords(passwords);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].path, output + "/report_1.pdf");
        const PopplerFacts facts = ReadWithPoppler(records[0].path, records[0].openPassword);
        EXPECT_TRUE(facts.opened) << facts.error;
        EXPECT_EQ(facts.pages, 2);
        EXPECT_TRUE(std::filesystem::is_directory(output + "/report.pdf"));
    }
}

}  // namespace
