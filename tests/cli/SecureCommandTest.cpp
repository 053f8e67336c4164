// `sealbatch secure` run as a user would, with HOME in a temporary folder; every secured copy is
// checked with an independent reader.
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"
#include "platform/Files.h"
#include "settings/BatchSettings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// The advice on the default passwords: letters and digits, 10 to 14 characters.
const std::string kDefaultStrength =
    "Weak passwords: 58 bits at the shortest, 80 recommended for AES-128; use --min 14.\n";

std::string Header(int documents) {
    return "Securing " + std::to_string(documents) +
           " documents with AES-128 and an open password each; permissions: no restrictions.\n" +
           kDefaultStrength;
}

std::string Summary(int processed, int secured) {
    return "Total number of files processed: " + std::to_string(processed) +
           "\nTotal number of files secured: " + std::to_string(secured) + ".\n";
}

class SecureCommandTest : public ::testing::Test {
  protected:
    CommandResult Secure(std::vector<std::string> arguments) {
        std::vector<std::string> argv{SealbatchCommand(), "secure"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunCommand(argv);
    }
    std::string Output() const { return dir / "out"; }
    // Kept apart from the copies, as a password file in clear should be.
    std::string Passwords() const { return dir / "records/Passwords.csv"; }
    std::string Locations() const {
        return "Secured copies: " + Output() + "\nPassword file: " + Passwords() +
               "\nCheck them with: sealbatch verify " + Passwords() + "\n";
    }

    ScopedHome home;
    TempDir dir;
};

TEST_F(SecureCommandTest, SecuresAFolderAndReportsTheDocumentsItCouldNot) {
    WriteSimplePdf(dir / "in/a.pdf", 2, "alpha");
    WriteUserPasswordPdf(dir / "in/sub/locked.pdf");
    WriteDamagedXrefPdf(dir / "in/sub/deeper/damaged.pdf");
    const CommandResult result = Secure({dir / "in", "-o", Output(), "-p", Passwords()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, Header(3) + Summary(3, 2) +
                              "Not secured: 1 document (1 password-protected).\n" + Locations());
    // The failure as it came, then the repaired document.
    EXPECT_TRUE(result.err.starts_with("sealbatch: " + dir / "in/sub/locked.pdf" +
                                       ": The document needs a password to open.\n"))
        << result.err;
    EXPECT_NE(result.err.find("\nsealbatch: " + dir / "in/sub/deeper/damaged.pdf" +
                              ": secured after repairs: "),
              std::string::npos)
        << result.err;
    const auto records = ReadCsvPasswordRecords(Passwords());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, Output() + "/a.pdf");
    EXPECT_EQ(records[1].path, Output() + "/damaged.pdf");
    for (const auto& record : records) {
        EXPECT_TRUE(record.permissionsPassword.empty());
        const PopplerFacts opened = ReadWithPoppler(record.path, record.openPassword);
        EXPECT_TRUE(opened.opened) << record.path << ": " << opened.error;
        EXPECT_TRUE(opened.encrypted);
        EXPECT_FALSE(ReadWithPoppler(record.path).opened) << record.path;
    }
    EXPECT_NE(ReadWithPoppler(records[0].path, records[0].openPassword).text.find("alpha"),
              std::string::npos);
    // The run's options are not saved.
    EXPECT_FALSE(PathExists(home.ConfigFolder() + "/Quorvane/Sealbatch/Sealbatch.cfs"));
}

// Every failure line names the input once, as given, with the reason; the summary counts them
// by kind. --verbose adds the system's own message.
TEST_F(SecureCommandTest, FailureLinesSayWhichInputAndWhy) {
    WriteSimplePdf(dir / "in/good.pdf");
    WriteSignedPdf(dir / "in/signed.pdf");
    WriteOwnerPasswordOnlyPdf(dir / "in/restricted.pdf");
    WriteUserPasswordPdf(dir / "in/sub/locked.pdf");
    WriteNotAPdf(dir / "in/sub/notes.pdf");
    ASSERT_EQ(::symlink((dir / "in/removed.pdf").c_str(), (dir / "in/gone.pdf").c_str()), 0);
    struct Expected {
        std::string input;
        std::string message;  // the system's own, shown with --verbose
        std::regex reason;    // what the reason must say, case ignored
    } expected[] = {
        {"in/signed.pdf", "Error applying security settings for signed.pdf.",
         std::regex("signed", std::regex::icase)},
        {"in/restricted.pdf", "Error applying security settings for restricted.pdf.",
         std::regex("permissions password|owner password", std::regex::icase)},
        {"in/sub/locked.pdf", "Can't open input document: " + dir / "in/sub/locked.pdf.",
         std::regex("needs a password", std::regex::icase)},
        {"in/sub/notes.pdf", "Can't open input document: " + dir / "in/sub/notes.pdf.",
         std::regex("not a PDF", std::regex::icase)},
        {"in/gone.pdf", "Can't open input document: " + dir / "in/gone.pdf.",
         std::regex("no such file|does not exist|missing", std::regex::icase)},
    };
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "--verbose" : "");
        std::vector<std::string> arguments = {dir / "in", "-o",        Output(),
                                              "-p",       Passwords(), "--overwrite"};
        if (verbose) {
            arguments.push_back("--verbose");
        }
        const CommandResult result = Secure(arguments);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.out, Header(6) + Summary(6, 1) +
                                  "Not secured: 5 documents (1 missing, 1 not PDF, 1 "
                                  "password-protected, 1 restricted, 1 signed).\n" +
                                  Locations());
        std::istringstream lines(result.err);
        std::vector<std::string> failures;
        for (std::string line; std::getline(lines, line);) {
            failures.push_back(line);
        }
        ASSERT_EQ(failures.size(), std::size(expected)) << result.err;
        for (const auto& e : expected) {
            SCOPED_TRACE(e.input);
            const std::string start = "sealbatch: " + dir / e.input + ": " +
                                      (verbose ? e.message + " Reason: " : std::string());
            const auto line = std::find_if(failures.begin(), failures.end(), [&](const auto& text) {
                return text.starts_with(start);
            });
            ASSERT_NE(line, failures.end()) << result.err;
            const std::string reason = line->substr(start.size());
            EXPECT_TRUE(std::regex_search(reason, e.reason)) << *line;
            // The path once, unless the whole message is asked for.
            if (!verbose) {
                EXPECT_EQ(reason.find(dir.Path()), std::string::npos) << *line;
            }
        }
    }
}

TEST_F(SecureCommandTest, PermissionsOnlyWithChosenRights) {
    const std::string first = WriteSimplePdf(dir / "in/b.pdf");
    const std::string second = WriteSimplePdf(dir / "elsewhere/a.pdf");
    const CommandResult result = Secure({first, second, "-o", Output(), "-p", Passwords(),
                                         "--no-open-password", "--allow", "print,notes"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "Securing 2 documents with AES-128 and a permissions password each; permissions: "
              "allows print, notes; denies edit, forms, templates, assembly, copy.\n" +
                  kDefaultStrength + Summary(2, 2) + Locations());
    const auto records = ReadCsvPasswordRecords(Passwords());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, Output() + "/b.pdf");  // in the order given
    for (const auto& record : records) {
        EXPECT_TRUE(record.openPassword.empty());
        EXPECT_FALSE(record.permissionsPassword.empty());
        const PopplerFacts restricted = ReadWithPoppler(record.path);
        ASSERT_TRUE(restricted.opened) << restricted.error;
        EXPECT_TRUE(restricted.print);
        EXPECT_TRUE(restricted.addNotes);
        EXPECT_FALSE(restricted.copy);
        EXPECT_FALSE(restricted.change);
        const MupdfFacts owner = ReadWithMupdf(record.path, record.permissionsPassword);
        EXPECT_TRUE(owner.opened && owner.authenticated) << owner.error;
    }
}

// The process's exit status and streams for a run that cannot start; every such case is in
// CommandLineTest.
TEST_F(SecureCommandTest, ARunThatCannotStartExitsWithTwo) {
    const CommandResult result = Secure({dir / "Contrcts", "-o", Output(), "-p", Passwords()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "sealbatch: the input " + dir / "Contrcts" +
                              " does not exist: No such file or directory.\n");
    EXPECT_FALSE(PathExists(Output()));
}

// A run that is refused makes nothing: not the default folders under the documents folder, not
// a journal, and it leaves a file at the password file's name as it was.
TEST_F(SecureCommandTest, ARefusedRunCreatesNoFolderAndNoJournal) {
    const std::string input = WriteSimplePdf(dir / "in/a.pdf");
    const std::string ledger = dir.WriteFile("ledger.csv", "name,amount\r\nann,12\r\n");
    const std::string foreignXml = dir.WriteFile("notes.xml", "<notes><note>x</note></notes>");
    struct Case {
        std::vector<std::string> arguments;
        bool saveFile;
        std::string message;
    };
    const Case cases[] = {
        {{dir / "Contrcts"}, true, "the input " + dir / "Contrcts" + " does not exist"},
        {{input, "-p", ledger},
         true,
         "Can't use " + ledger +
             " as a password file: its line 1 is not a password record (time as MM/DD/YY "
             "HH:MM:SS, path, open password, permissions password)."},
        {{input, "-p", foreignXml, "--no-append"},
         true,
         "Can't use " + foreignXml + " as a password file: its root element <notes> holds <note>"},
        {{input},
         false,
         "SaveFile is false: no secured copy would be made, yet every document would be counted "
         "as secured and recorded."},
    };
    const std::string settingsFile = home.ConfigFolder() + "/Quorvane/Sealbatch/Sealbatch.cfs";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove_all(home.ConfigFolder());
        if (!c.saveFile) {
            BoundHost host;
            BatchSettings settings;
            settings.SaveFile = false;  // only a file written by hand holds it
            std::filesystem::create_directories(ParentFolder(settingsFile));
            ASSERT_TRUE(settings.Save(settingsFile));
        }
        const CommandResult result = Secure(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        const std::vector<std::string> settingsOnly = {".config", ".config/Quorvane",
                                                       ".config/Quorvane/Sealbatch",
                                                       ".config/Quorvane/Sealbatch/Sealbatch.cfs"};
        EXPECT_EQ(FilesBelow(home.Path()), c.saveFile ? std::vector<std::string>{} : settingsOnly);
        EXPECT_EQ(FilesBelow(dir.Path()),
                  (std::vector<std::string>{"in", "in/a.pdf", "ledger.csv", "notes.xml"}));
        EXPECT_EQ(ReadFileBytes(ledger), "name,amount\r\nann,12\r\n");
    }
}

// Replacing the password file (--no-append, or AppendPasswords false as the settings sheet's
// box stores it) keeps the previous file under the first free number, for the owner only and
// never through a link placed at a numbered name, and says where.
TEST_F(SecureCommandTest, ReplacingAPasswordFileKeepsThePreviousOne) {
    const std::string input = WriteSimplePdf(dir / "in/a.pdf");
    const std::string target = dir.WriteFile("elsewhere.txt", "not a password file");
    for (const std::string& name : {std::string("P.csv"), std::string("P.xml")}) {
        SCOPED_TRACE(name);
        const std::string file = dir / ("records/" + name);
        const auto run = [&](const std::string& output, std::vector<std::string> extra) {
            std::vector<std::string> arguments{input, "-o", dir / output, "-p", file};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            const CommandResult result = Secure(arguments);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            return result;
        };
        run(name + "-1", {});
        const std::string first = ReadFileBytes(file);
        const CommandResult second = run(name + "-2", {"--no-append"});
        EXPECT_EQ(second.err,
                  "sealbatch: The previous password file was kept as " + file + ".1.\n");
        EXPECT_EQ(ReadFileBytes(file + ".1"), first);
        EXPECT_EQ(FileMode(file + ".1"), 0600u);
        const std::string secondBytes = ReadFileBytes(file);
        EXPECT_EQ(secondBytes.find(dir / (name + "-1")), std::string::npos) << secondBytes;
        EXPECT_NE(secondBytes.find(dir / (name + "-2/a.pdf")), std::string::npos) << secondBytes;

        // The stored setting: a link at the next number is passed over and left alone.
        std::filesystem::create_symlink(target, file + ".2");
        ASSERT_EQ(RunCommand({SealbatchCommand(), "settings", "set", "AppendPasswords", "false"})
                      .exitCode,
                  0);
        const CommandResult third = run(name + "-3", {});
        EXPECT_EQ(third.err, "sealbatch: The previous password file was kept as " + file + ".3.\n");
        EXPECT_EQ(ReadFileBytes(file + ".3"), secondBytes);
        EXPECT_EQ(ReadFileBytes(file + ".1"), first);
        EXPECT_TRUE(std::filesystem::is_symlink(file + ".2"));
        EXPECT_EQ(ReadFileBytes(target), "not a password file");
        for (const std::string& kept : {file + ".1", file + ".3", file}) {
            const CommandResult verified = RunCommand({SealbatchCommand(), "verify", kept});
            EXPECT_EQ(verified.exitCode, 0) << kept << ": " << verified.out;
        }
        ASSERT_EQ(RunCommand({SealbatchCommand(), "settings", "reset"}).exitCode, 0);
    }
}

TEST_F(SecureCommandTest, XmlRecordsAccumulateWhenAppendingAndSeededRunsRepeat) {
    const std::string document = WriteSimplePdf(dir / "in/a.pdf");
    const std::string xml = dir / "records/Passwords.xml";
    const std::vector<std::string> seeded = {
        document, "-o", Output(), "-p", xml, "--seed", "126", "--method", "pronounceable", "-q"};
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = seeded;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const CommandResult result = Secure(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(result.out.empty());  // quiet
        return ReadFileBytes(xml);
    };
    const std::string first = run({"--no-append"});
    const std::string again = run({"--no-append", "--overwrite"});
    auto password = [](const std::string& text, std::size_t from = 0) {
        const auto start = text.find("<password_open>", from) + 15;
        return text.substr(start, text.find('<', start) - start);
    };
    EXPECT_EQ(password(first), password(again));
    EXPECT_TRUE(ReadWithQpdf(Output() + "/a.pdf", password(again)).opened);
    const std::string appended = run({"--append"});
    EXPECT_EQ(appended.find("<?xml"), appended.rfind("<?xml"));
    std::size_t count = 0;
    for (auto at = appended.find("<record>"); at != std::string::npos;
         at = appended.find("<record>", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(PathExists(Output() + "/a_1.pdf"));  // not overwriting by default
}

// Starts `sealbatch` with `arguments` in the background, standard output into `stdoutPath`
// when one is given; the child's pid, or 0 when it could not start.
pid_t StartSealbatch(std::vector<std::string> arguments, const std::string& stdoutPath = {}) {
    arguments.insert(arguments.begin(), SealbatchCommand());
    std::vector<char*> raw;
    for (auto& argument : arguments) {
        raw.push_back(argument.data());
    }
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT, 0600);
    }
    pid_t child = 0;
    if (posix_spawn(&child, raw[0], &actions, nullptr, raw.data(), environ) != 0) {
        child = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Ctrl-C lets the current document finish, starts no further one and keeps the records so far.
TEST_F(SecureCommandTest, AnInterruptEndsTheRunWithTheRecordsSoFar) {
    for (int i = 0; i < 300; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(1000 + i) + ".pdf"), 3);
    }
    const std::string outPath = dir / "stdout";
    const pid_t child = StartSealbatch(
        {"secure", dir / "in", "-o", Output(), "-p", Passwords(), "--linearize"}, outPath);
    ASSERT_NE(child, 0);
    while (ReadCsvPasswordRecords(Passwords()).size() < 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto records = ReadCsvPasswordRecords(Passwords());
    ASSERT_LT(records.size(), 300u);
    // The summary, counting as processed only the documents tried (all of which were secured
    // here), then the documents never touched and how to secure them, then where the results are.
    const int secured = static_cast<int>(records.size());
    EXPECT_EQ(ReadFileBytes(outPath),
              Header(300) + Summary(secured, secured) +
                  "Interrupted: " + std::to_string(300 - secured) +
                  " of 300 documents were not processed.\nTo secure them, run the same command "
                  "with --resume.\n" +
                  Locations());
    for (const auto& record : records) {
        EXPECT_TRUE(ReadWithQpdf(record.path, record.openPassword).opened) << record.path;
    }
}

// A second Ctrl-C abandons the document under way, yet the XML file gets the records of the
// finished ones, and no copy is left without its record.
TEST_F(SecureCommandTest, ASecondInterruptAbandonsTheDocumentButKeepsTheRecords) {
    for (int i = 0; i < 300; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(1000 + i) + ".pdf"), 3);
    }
    const std::string xml = dir / "records/Passwords.xml";
    const pid_t child =
        StartSealbatch({"secure", dir / "in", "-o", Output(), "-p", xml, "--linearize"});
    ASSERT_NE(child, 0);
    // Three documents placed: the journal holds their records.
    auto journalLines = [&] {
        const std::string journal = ReadFileBytes(xml + ".journal");
        return std::count(journal.begin(), journal.end(), '\n');
    };
    while (journalLines() < 4) {  // the header and three records
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGINT);
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(PathExists(xml + ".journal"));
    const std::string records = ReadFileBytes(xml);
    std::size_t copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Output())) {
        const std::string path = entry.path().string();
        EXPECT_NE(entry.path().filename().string()[0], '.') << path;
        EXPECT_NE(records.find("<filepath>" + path + "</filepath>"), std::string::npos) << path;
        ++copies;
    }
    EXPECT_GE(copies, 3u);
    EXPECT_LT(copies, 300u);
}

// Passwords, names, records and failure lines follow the input order whatever the number of
// jobs: seeded runs with one job and with four give the same results, times aside.
TEST_F(SecureCommandTest, SeededRunsGiveTheSameResultsForAnyNumberOfJobs) {
    for (int i = 0; i < 16; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"), 1 + i % 3);
        WriteSimplePdf(dir / ("in/sub/doc" + std::to_string(i) + ".pdf"));  // numbered names
    }
    WriteUserPasswordPdf(dir / "in/doc3a-locked.pdf");
    WriteSignedPdf(dir / "in/doc5a-signed.pdf");
    WriteNotAPdf(dir / "in/sub/doc7a-notes.pdf");
    WriteOwnerPasswordOnlyPdf(dir / "in/sub/doc9a-restricted.pdf");
    const std::regex recordTime(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
    for (const char* kind : {"csv", "xml"}) {
        SCOPED_TRACE(kind);
        struct Run {
            std::string file;
            CommandResult result;
        };
        std::vector<Run> runs;
        for (const char* jobs : {"1", "4"}) {
            const std::string out = dir / (std::string("out-") + kind + "-" + jobs);
            const std::string file = out + "/Passwords." + kind;
            runs.push_back({file, Secure({dir / "in", "-o", out, "-p", file, "--seed", "77",
                                          "--allow", "print", "--jobs", jobs})});
            EXPECT_EQ(runs.back().result.exitCode, 1) << runs.back().result.err;
        }
        auto comparable = [&](const Run& run, const std::string& text) {
            const std::string out = run.file.substr(0, run.file.rfind('/'));
            return std::regex_replace(std::regex_replace(text, recordTime, "TIME"), std::regex(out),
                                      "OUT");
        };
        EXPECT_EQ(comparable(runs[0], runs[0].result.err), comparable(runs[1], runs[1].result.err));
        EXPECT_NE(runs[0].result.err.find("doc5a-signed.pdf"), std::string::npos);
        EXPECT_EQ(comparable(runs[0], runs[0].result.out), comparable(runs[1], runs[1].result.out));
        const std::string records = ReadFileBytes(runs[0].file);
        EXPECT_EQ(comparable(runs[0], records), comparable(runs[1], ReadFileBytes(runs[1].file)));
        EXPECT_NE(records.find("doc3_1.pdf"), std::string::npos) << records;
    }
    // Every copy of the parallel run opens with the password its record gives.
    const auto records = ReadCsvPasswordRecords(dir / "out-csv-4/Passwords.csv");
    ASSERT_EQ(records.size(), 32u);
    for (const auto& record : records) {
        EXPECT_TRUE(ReadWithQpdf(record.path, record.openPassword).opened) << record.path;
    }
}

// Ctrl-C during a parallel run: the documents under way are finished and recorded, no further
// one is started, and every copy has its record. Under way are at most the window of documents
// (one more than the jobs) and the one taken out of it whose record is being written.
TEST_F(SecureCommandTest, AnInterruptOfAParallelRunStartsNoFurtherDocument) {
    constexpr int kJobs = 3;
    for (int i = 0; i < 400; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(1000 + i) + ".pdf"), 3);
    }
    const pid_t child =
        StartSealbatch({"secure", dir / "in", "-o", Output(), "-p", Passwords(), "--linearize",
                        "-q", "--no-append", "--jobs", std::to_string(kJobs)});
    ASSERT_NE(child, 0);
    // A replaced CSV file gets its records at the end: the journal shows them while it runs.
    auto journalRecords = [&] {
        const std::string journal = ReadFileBytes(Passwords() + ".journal");
        return static_cast<int>(std::count(journal.begin(), journal.end(), '\n')) - 1;
    };
    while (journalRecords() < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stopped, the run records nothing more until the interrupt is on its way. SIGSTOP takes
    // effect some time after kill() returns: wait until the child has really stopped.
    ::kill(child, SIGSTOP);
    int stopStatus = 0;
    ASSERT_EQ(::waitpid(child, &stopStatus, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(stopStatus));
    const int recordedBefore = journalRecords();
    ::kill(child, SIGINT);
    ::kill(child, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto records = ReadCsvPasswordRecords(Passwords());
    EXPECT_GE(static_cast<int>(records.size()), recordedBefore);
    EXPECT_LE(static_cast<int>(records.size()), recordedBefore + kJobs + 2);
    std::set<std::string> recorded;
    for (const auto& record : records) {
        recorded.insert(record.path);
        EXPECT_TRUE(ReadWithQpdf(record.path, record.openPassword).opened) << record.path;
    }
    std::size_t copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Output())) {
        const std::string path = entry.path().string();
        // The interrupted run lists its inputs beside the password file.
        if (path != Passwords() && path != Passwords() + ".resume") {
            EXPECT_EQ(recorded.count(path), 1u) << path;  // no copy without its record
            ++copies;
        }
    }
    EXPECT_EQ(copies, records.size());
}

// A plan names every copy as the run would (numbered names included) and every document that
// would fail, and writes nothing.
TEST_F(SecureCommandTest, ADryRunPlansNamesAndFailuresAndWritesNothing) {
    WriteSimplePdf(dir / "in/a/report.pdf");
    WriteSimplePdf(dir / "in/b/report.pdf");
    WriteSimplePdf(dir / "out/report.pdf");  // already there: the plan numbers past it
    WriteSignedPdf(dir / "in/signed.pdf");
    WriteUserPasswordPdf(dir / "in/locked.pdf");
    const auto before = [&] {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
            files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
        return files;
    }();
    const CommandResult result =
        Secure({dir / "in", "-o", Output(), "-p", Passwords(), "--dry-run"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, "");
    // In the order of the run, which is the folder's order: find each input's line.
    std::istringstream lines(result.out);
    std::vector<std::string> planned;
    for (std::string line; std::getline(lines, line);) {
        planned.push_back(line);
    }
    ASSERT_EQ(planned.size(), 5u) << result.out;
    auto lineOf = [&](const std::string& start) {
        const auto line = std::find_if(planned.begin(), planned.end() - 1,
                                       [&](const auto& text) { return text.starts_with(start); });
        return line == planned.end() - 1 ? std::string() : *line;
    };
    const std::set<std::string> copies = {
        lineOf(dir / "in/a/report.pdf -> ").substr((dir / "in/a/report.pdf -> ").size()),
        lineOf(dir / "in/b/report.pdf -> ").substr((dir / "in/b/report.pdf -> ").size())};
    EXPECT_EQ(copies,
              (std::set<std::string>{Output() + "/report_1.pdf", Output() + "/report_2.pdf"}))
        << result.out;
    EXPECT_EQ(lineOf(dir / "in/locked.pdf: would fail: "),
              dir / "in/locked.pdf: would fail: The document needs a password to open.")
        << result.out;
    const std::string signedLine = lineOf(dir / "in/signed.pdf: would fail: The document is");
    EXPECT_NE(signedLine.find("signed"), std::string::npos) << result.out;
    EXPECT_EQ(planned.back(),
              "Plan: 2 of 4 documents would be secured with AES-128; nothing was written.");
    // The system's whole message with --verbose.
    const CommandResult verbose =
        Secure({dir / "in", "-o", Output(), "-p", Passwords(), "--dry-run", "-v", "--aes256"});
    EXPECT_NE(verbose.out.find(dir / "in/locked.pdf: would fail: Can't open input document: " +
                               dir / "in/locked.pdf. Reason: The document needs a password"),
              std::string::npos)
        << verbose.out;
    EXPECT_TRUE(verbose.out.ends_with(
        "\nPlan: 2 of 4 documents would be secured with AES-256; nothing was written.\n"))
        << verbose.out;
    const auto after = [&] {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
            files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
        return files;
    }();
    EXPECT_EQ(after, before);

    // Every document would be secured: exit status 0; the list may come from a file.
    const std::string list = dir.WriteFile(
        "list", dir / "in/a/report.pdf" + std::string(1, '\0') + dir / "in/b/report.pdf");
    const CommandResult good = Secure({"--files-from", list, "-0", "-o", Output(), "-p",
                                       Passwords(), "--dry-run", "--overwrite"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.out, dir / "in/a/report.pdf -> " + Output() +
                            "/report.pdf (replaces the file there)\n" +
                            dir / "in/b/report.pdf -> " + Output() +
                            "/report_1.pdf\nPlan: 2 of 2 documents would be secured with AES-128; "
                            "nothing was written.\n");
}

// --files-from gives the inputs, one a line; the run secures them in that order.
TEST_F(SecureCommandTest, InputsFromAListFile) {
    WriteSimplePdf(dir / "in/x.pdf");
    WriteSimplePdf(dir / "in/my file.pdf");
    const std::string list =
        dir.WriteFile("list.txt", dir / "in/x.pdf\r\n\n" + dir / "in/my file.pdf\n");
    const CommandResult result =
        Secure({"--files-from", list, "-o", Output(), "-p", Passwords(), "-q"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto records = ReadCsvPasswordRecords(Passwords());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, Output() + "/x.pdf");
    EXPECT_EQ(records[1].path, Output() + "/my file.pdf");
    const CommandResult missing = Secure({"--files-from", dir / "nolist", "-o", Output()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "sealbatch: can't read the input list " + dir / "nolist" +
                               ": No such file or directory.\n");
}

// A list that is no file or pipe, or holds an entry no path could be, stops the run before
// anything is written; a pipe without a writer reads as an empty list instead of blocking.
TEST_F(SecureCommandTest, HostileInputListsStopTheRunWithTheReason) {
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string list;
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {dir.MakeFolder("folder"),
         {},
         "can't read the input list " + dir / "folder: it is a folder."},
        {"/dev/zero", {}, "can't read the input list /dev/zero: it is not a regular file or pipe."},
        {dir.WriteFile("long", "a.pdf\n" + std::string(5000, 'x') + ".pdf\n"),
         {},
         "the input list " + dir / "long, line 2 is longer than 4096 bytes; no path is that long."},
        {dir.WriteFile("long0", std::string(5000, 'x') + ".pdf"),
         {"-0"},
         "the input list " + dir / "long0, entry 1 is longer than 4096 bytes"},
        {fifo, {}, "the input list " + fifo + " names no file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<std::string> argv{SealbatchCommand(), "secure", "--files-from", c.list, "-o",
                                      Output(),           "-p",     Passwords()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const CommandResult result = RunCommand(argv, {}, {}, 60);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(PathExists(Output()));
    }
}

// An XML password file too deep to parse safely is refused before any copy is made, and is left
// as it was.
TEST_F(SecureCommandTest, AppendingToAnXmlFileNestedTooDeepIsRefusedBeforeAnythingIsWritten) {
    const std::string input = WriteSimplePdf(dir / "in/a.pdf");
    const std::string deep = Repeated("<a>", 100000) + Repeated("</a>", 100000);
    const std::string passwords = dir.WriteFile("records/Passwords.xml", deep);
    const CommandResult result =
        Secure({input, "-o", Output(), "-p", passwords, "--append", "--permissions-password"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Can't load password file: " + passwords +
                              ": it nests elements deeper than 64 levels."),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(PathExists(Output()));
    EXPECT_TRUE(ReadFileBytes(passwords) == deep);
}

// Runs secure with stderr on a terminal of `columns` columns and TERM=`term`; returns what the
// terminal received.
std::string SecureOnATerminal(const std::vector<std::string>& arguments, const char* term,
                              unsigned short columns, int expectedStatus = 0) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no terminal for the test";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(slave, STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::close(master);
        ::setenv("TERM", term, 1);
        std::vector<std::string> argv = {SealbatchCommand(), "secure"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> raw;
        for (auto& argument : argv) {
            raw.push_back(argument.data());
        }
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(slave);
    std::string received;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // EIO once the child has closed the terminal
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expectedStatus) << received;
    return received;
}

TEST_F(SecureCommandTest, TheProgressLineFitsTheTerminalAndStaysOffOnADumbOne) {
    const std::string longName =
        "a-rather-long-document-name-that-would-never-fit-beside-the-bar-and-counter.pdf";
    WriteSimplePdf(dir / ("in/" + longName));
    WriteSimplePdf(dir / "in/b.pdf");
    const std::vector<std::string> arguments = {dir / "in", "-o",        Output(),
                                                "-p",       Passwords(), "--overwrite"};
    const std::string drawn = SecureOnATerminal(arguments, "xterm", 60);
    ASSERT_NE(drawn.find("\r\033[K["), std::string::npos) << drawn;
    std::size_t lines = 0;
    for (auto at = drawn.find("\r\033[K["); at != std::string::npos;
         at = drawn.find("\r\033[K[", at + 1)) {
        const auto end = drawn.find('\r', at + 1);
        const std::string line = drawn.substr(at + 4, end - at - 4);
        EXPECT_LE(line.size(), 59u) << line;
        if (line.find("a-rather") != std::string::npos) {
            EXPECT_NE(line.find("..."), std::string::npos) << line;
            EXPECT_TRUE(line.ends_with("counter.pdf")) << line;
            ++lines;
        }
    }
    EXPECT_GT(lines, 0u) << drawn;
    EXPECT_EQ(drawn.find("[####################]"), std::string::npos)
        << "the bar is full before the last document is done: " << drawn;

    const std::string dumb = SecureOnATerminal(arguments, "dumb", 60);
    EXPECT_EQ(dumb.find('\r'), std::string::npos) << dumb;
    EXPECT_EQ(dumb.find('['), std::string::npos) << dumb;
}

// A failure is reported as soon as its document is done, in input order, above the progress
// line, which is drawn again below it; with one job or several.
TEST_F(SecureCommandTest, FailuresAppearAsTheyHappenAboveTheProgressLine) {
    const std::string broken = WriteNotAPdf(dir / "in/broken.pdf");
    std::vector<std::string> arguments = {broken};
    for (int i = 0; i < 6; ++i) {
        arguments.push_back(WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf"), 3));
    }
    arguments.push_back(WriteNotAPdf(dir / "in/last.pdf"));
    arguments.insert(arguments.end(), {"-o", Output(), "-p", Passwords(), "--overwrite"});
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        std::vector<std::string> run = arguments;
        run.insert(run.end(), {"--jobs", jobs});
        const std::string drawn = SecureOnATerminal(run, "xterm", 80, 1);
        const std::string first =
            "\r\033[Ksealbatch: " + broken + ": The file is not a PDF document.\r\n";
        const std::size_t failure = drawn.find(first);
        ASSERT_NE(failure, std::string::npos) << drawn;
        // The progress line goes on below the failure while the other documents are secured.
        EXPECT_NE(drawn.find("\r\033[K[", failure), std::string::npos) << drawn;
        EXPECT_LT(failure, drawn.find("sealbatch: " + dir / "in/last.pdf: ")) << drawn;
    }
}

}  // namespace
