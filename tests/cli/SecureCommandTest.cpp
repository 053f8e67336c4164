// `sealbatch secure` run as a user would, with HOME in a temporary folder; every secured copy is
// checked with an independent reader.
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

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
    std::string Passwords() const { return dir / "out/Passwords.csv"; }

    ScopedHome home;
    TempDir dir;
};

TEST_F(SecureCommandTest, SecuresAFolderAndReportsTheDocumentsItCouldNot) {
    WriteSimplePdf(dir / "in/a.pdf", 2, "alpha");
    WriteUserPasswordPdf(dir / "in/sub/locked.pdf");
    WriteDamagedXrefPdf(dir / "in/sub/deeper/damaged.pdf");
    const CommandResult result = Secure({dir / "in", "-o", Output(), "-p", Passwords()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, Summary(3, 2));
    EXPECT_EQ(result.err, "Can't open input document: " + dir / "in/sub/locked.pdf.\n");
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

TEST_F(SecureCommandTest, PermissionsOnlyWithChosenRights) {
    const std::string first = WriteSimplePdf(dir / "in/b.pdf");
    const std::string second = WriteSimplePdf(dir / "elsewhere/a.pdf");
    const CommandResult result = Secure({first, second, "-o", Output(), "-p", Passwords(),
                                         "--no-open-password", "--allow", "print,notes"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, Summary(2, 2));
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

TEST_F(SecureCommandTest, RunsThatDoNotStartExitWithTwoAndSayWhy) {
    dir.WriteFile("empty/notes.txt", "no documents here");
    const std::string document = WriteSimplePdf(dir / "in/a.pdf");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;  // the whole of stderr, or a part of it when `partial`
        bool partial = false;
    } cases[] = {
        {{dir / "empty", "-o", Output(), "-p", Passwords()},
         "Operation did not complete sucessefully:\nNo PDF files selected.\n"},
        {{document, "--min", "4"},
         "Password length is too short. Increase password length and try again.\n"},
        {{document, "--no-open-password"},
         "No security settings are selected. Please specify what kind of password you want to "
         "add to input files.\n"},
        {{document, "-p", document + "/Passwords.csv"},
         "Invalid path for a password file: " + document +
             "/Passwords.csv.\nPlease select a different location and try again.\n"},
        {{dir / "in", document}, "give either one folder or one or more PDF files", true},
        {{document, "--allow", "print,fly"}, "Unknown permission \"fly\"", true},
        {{document, "--allow", "print", "--no-permissions-password"}, "cannot go with", true},
        {{document, "--min", "12", "--max", "10"}, "greater than the maximum length", true},
        {{document, "--method", "7"}, "unknown password type", true},
        {{}, "INPUT is required", true},
    };
    for (const auto& c : cases) {
        const CommandResult result = Secure(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.err;
        if (c.partial) {
            EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err);
        }
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    EXPECT_FALSE(PathExists(Output() + "/a.pdf"));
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

// Ctrl-C lets the current document finish, starts no further one and keeps the records so far.
TEST_F(SecureCommandTest, AnInterruptEndsTheRunWithTheRecordsSoFar) {
    for (int i = 0; i < 300; ++i) {
        WriteSimplePdf(dir / ("in/doc" + std::to_string(1000 + i) + ".pdf"), 3);
    }
    const std::string outPath = dir / "stdout";
    std::vector<std::string> argv = {SealbatchCommand(), "secure", dir / "in",  "-o",
                                     Output(),           "-p",     Passwords(), "--linearize"};
    std::vector<char*> raw;
    for (auto& argument : argv) {
        raw.push_back(argument.data());
    }
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, raw[0], &actions, nullptr, raw.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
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
    EXPECT_EQ(ReadFileBytes(outPath), Summary(300, static_cast<int>(records.size())));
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
    std::vector<std::string> argv = {SealbatchCommand(), "secure", dir / "in", "-o",
                                     Output(),           "-p",     xml,        "--linearize"};
    std::vector<char*> raw;
    for (auto& argument : argv) {
        raw.push_back(argument.data());
    }
    raw.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, raw[0], nullptr, nullptr, raw.data(), environ), 0);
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

}  // namespace
