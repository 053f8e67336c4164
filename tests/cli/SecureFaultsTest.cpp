// `sealbatch secure` when things go wrong for real: the process is killed at any moment, the disk
// fills, two runs meet, the password file is an input, a folder or a pipe, and names cannot go
// into XML. Whatever happens, no copy exists without its record and every record stays readable.
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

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

// Records a run that died left in the journal ("R\t<time>\t<path>\t<open>\t<perms>" lines, %XX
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
            EXPECT_EQ(fields.size(), 5u) << bytes;
            if (fields.size() == 5) {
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
    void Kill() { ::kill(pid_, SIGKILL); }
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

// What the tests know of the copies and records so far in one output folder.
class Ledger {
  public:
    Ledger(std::string output, std::string passwordFile)
        : output_(std::move(output)), passwordFile_(std::move(passwordFile)) {}

    // Every visible PDF in the output folder opens in poppler with the open password its record
    // names, every record parses, no hidden file is left, no earlier record is gone. The
    // journal's records count while a run that died has not been followed by another.
    void Check(const std::string& when) {
        SCOPED_TRACE(when);
        std::vector<Record> records = FileRecords(passwordFile_);
        for (const auto& record : JournalRecords(passwordFile_)) {
            records.push_back(record);
        }
        const std::set<Record> now(records.begin(), records.end());
        for (const auto& earlier : seen_) {
            EXPECT_EQ(now.count(earlier), 1u) << "lost the record of " << earlier.path;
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
}

TEST_F(SecureFaultsTest, KilledAtTwentyMomentsWithACsvFile) {
    KillAtTwentyMoments(dir, dir / "records/Passwords.csv");
}

TEST_F(SecureFaultsTest, KilledAtTwentyMomentsWithAnXmlFile) {
    KillAtTwentyMoments(dir, dir / "records/Passwords.xml");
}

// The disk fills: documents larger than what is left fail with the reason, and once the password
// file is full every further record fails; the run still ends with its summary.
TEST_F(SecureFaultsTest, AFullDiskFailsDocumentsNotTheRun) {
    constexpr rlim_t kLimit = 96 * 1024;
    for (int i = 0; i < 40; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"));
    }
    WriteLargePdf(dir / "in/big1.pdf", 2 * kLimit, 2);
    WriteLargePdf(dir / "in/doc20-big.pdf", 2 * kLimit, 2);
    const std::string csv = dir / "records/Passwords.csv";
    // Room for about 25 more records.
    dir.WriteFile("records/Passwords.csv", std::string(kLimit - 25 * 66 - 2, 'x') + "\r\n");
    SecureRun run({dir / "in", "-o", Output(), "-p", csv}, {}, kLimit);
    const int status = run.Wait();
    EXPECT_EQ(status, 1) << run.Err();
    EXPECT_NE(run.Out().find("Total number of files processed: 42\n"), std::string::npos)
        << run.Out();
    const std::string err = run.Err();
    EXPECT_NE(err.find("Error saving output document: " + Output() + "/big1.pdf."),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Error writing password record for"), std::string::npos) << err;
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;

    // Every line but the filler parses, and every copy has its record.
    std::string bytes = ReadFileBytes(csv);
    const auto firstRecord = bytes.find("\r\n") + 2;
    const std::string records = dir.WriteFile("records-only.csv", bytes.substr(firstRecord));
    std::set<std::string> recorded;
    for (const auto& record : ReadCsvPasswordRecords(records)) {
        EXPECT_TRUE(record.endsWithCrLf);
        EXPECT_TRUE(ReadWithPoppler(record.path, record.openPassword).opened) << record.path;
        recorded.insert(record.path);
    }
    EXPECT_GT(recorded.size(), 10u);
    for (const auto& name : Entries(Output())) {
        EXPECT_EQ(recorded.count(Output() + "/" + name), 1u) << name;
    }
    EXPECT_LT(Entries(Output()).size(), 42u);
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
        const CommandResult result = Secure({dir / "in", "-o", output, "-p", passwords});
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

}  // namespace
