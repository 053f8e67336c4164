// `secure --keep-tree`, `--report` and `--json`, and `verify --json`, run as a user would: which
// copy belongs to which input, and where its record is, for a tree of same-named documents.
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"
#include "passwords/PasswordRecords.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kPayslip = "Gehaltsabrechnung März 2026.pdf";
const std::vector<std::string> kEmployees{"anna", "bert", "carl", "dora", "emil"};

std::vector<Json> ParseJsonLines(const std::string& text) {
    std::vector<Json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(Json::parse(text.substr(start, end - start)));
    }
    EXPECT_EQ(start, text.size()) << "the last line has no line end: " << text;
    return lines;
}

// A report as JSON objects: JSON Lines, or CSV whose header row gives the keys.
std::vector<Json> ReadReport(const std::string& path) {
    const std::string text = ReadFileBytes(path);
    if (path.ends_with(".jsonl")) {
        return ParseJsonLines(text);
    }
    std::vector<CsvRow> rows;
    std::string error;
    EXPECT_TRUE(ParseCsvRows(text, rows, error)) << error;
    std::vector<Json> lines;
    if (rows.empty()) {
        return lines;
    }
    std::vector<std::string> keys;
    for (const auto& field : rows.front().fields) {
        keys.push_back(field.value);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"input", "copy", "status", "reason", "record"}));
    for (std::size_t row = 1; row < rows.size(); ++row) {
        EXPECT_EQ(rows[row].fields.size(), keys.size()) << "line " << rows[row].line;
        Json line = Json::object();
        for (std::size_t i = 0; i < keys.size() && i < rows[row].fields.size(); ++i) {
            line[keys[i]] = rows[row].fields[i].value;
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<StoredPasswordRecord> RecordsOf(const std::string& passwordFile) {
    std::vector<StoredPasswordRecord> records;
    std::string error;
    EXPECT_TRUE(ReadPasswordRecords(passwordFile, records, error)) << error;
    return records;
}

const StoredPasswordRecord* RecordAt(const std::vector<StoredPasswordRecord>& records,
                                     const std::string& where) {
    for (const auto& record : records) {
        if (record.where == where) {
            return &record;
        }
    }
    return nullptr;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

class SecureReportTest : public ::testing::Test {
  protected:
    CommandResult Sealbatch(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), SealbatchCommand());
        return RunCommand(arguments);
    }

    // Five folders each holding the same file name, told apart by their page counts, and one
    // file that is no PDF document. Returns the page count of each payslip by input path.
    std::map<std::string, int> WritePayslips(const std::string& folder) {
        std::map<std::string, int> pages;
        for (std::size_t i = 0; i < kEmployees.size(); ++i) {
            const std::string path = dir / (folder + "/" + kEmployees[i] + "/" + kPayslip);
            WriteSimplePdf(path, static_cast<int>(i) + 1, kEmployees[i]);
            pages[path] = static_cast<int>(i) + 1;
        }
        dir.WriteFile(folder + "/emil/broken.pdf", "not a PDF document\n");
        return pages;
    }

    ScopedHome home;
    TempDir dir;
};

// Every input of the payslips tree is reported in input order (the order the plan shows): each
// payslip's copy is at its relative path below the output folder (numbered within its own
// subfolder when the name is taken there), has that payslip's pages, and its report line names
// the password file record that names that copy; the document that is no PDF fails with its
// reason. The report holds no password and has mode 0600.
TEST_F(SecureReportTest, KeepTreeAndReportMapEveryInputToItsCopyAndRecord) {
    const std::map<std::string, int> pages = WritePayslips("in");
    const struct {
        std::string report;
        std::string passwords;
        const char* jobs;
    } cases[] = {
        {"report.csv", "Passwords.csv", "1"},
        {"report.jsonl", "Passwords.xml", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report + " " + c.passwords + " jobs " + c.jobs);
        const std::string output = dir / ("out-" + c.report);
        const std::string passwords = output + "/" + c.passwords;
        const std::string report = dir / c.report;
        const std::string earlier = dir.WriteFile("out-" + c.report + "/anna/" + kPayslip, "x");
        auto expectedCopy = [&](const std::string& input) {
            const std::string sub = fs::path(input).parent_path().filename().string();
            return sub == "anna" ? output + "/anna/Gehaltsabrechnung März 2026_1.pdf"
                                 : output + "/" + sub + "/" + kPayslip;
        };
        const std::vector<std::string> common{"secure", dir / "in", "--keep-tree", "-o",  output,
                                              "-p",     passwords,  "-j",          c.jobs};

        std::vector<std::string> planned = common;
        planned.insert(planned.end(), {"--dry-run", "--json"});
        const CommandResult plan = Sealbatch(planned);
        EXPECT_EQ(plan.exitCode, 1) << plan.err;
        std::vector<std::string> order;
        for (const Json& line : ParseJsonLines(plan.out)) {
            const std::string input = line.at("input");
            order.push_back(input);
            if (pages.count(input) != 0) {
                EXPECT_EQ(line.at("status"), "would be secured") << line;
                EXPECT_EQ(line.at("copy"), expectedCopy(input)) << line;
            } else {
                EXPECT_EQ(line.at("status"), "would fail") << line;
            }
        }
        ASSERT_EQ(order.size(), pages.size() + 1);

        std::vector<std::string> run = common;
        run.insert(run.end(), {"--report", report});
        const CommandResult result = Sealbatch(run);
        EXPECT_EQ(result.exitCode, 1) << result.err;

        const auto records = RecordsOf(passwords);
        EXPECT_EQ(records.size(), pages.size());
        const std::vector<Json> lines = ReadReport(report);
        ASSERT_EQ(lines.size(), order.size());
        const std::string reportText = ReadFileBytes(report);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Json& line = lines[i];
            SCOPED_TRACE(line.dump());
            EXPECT_EQ(line.at("input"), order[i]);
            const auto payslip = pages.find(order[i]);
            if (payslip == pages.end()) {
                EXPECT_EQ(line.at("status"), "failed");
                EXPECT_EQ(line.at("reason"), "The file is not a PDF document.");
                EXPECT_EQ(line.at("copy"), "");
                EXPECT_EQ(line.at("record"), "");
                continue;
            }
            EXPECT_EQ(line.at("status"), "secured");
            EXPECT_EQ(line.at("reason"), "");
            const std::string copy = line.at("copy");
            EXPECT_EQ(copy, expectedCopy(order[i]));
            const StoredPasswordRecord* record = RecordAt(records, line.at("record"));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->path, copy);
            EXPECT_EQ(ReadWithQpdf(copy, record->openPassword).pages, payslip->second);
            EXPECT_EQ(reportText.find(record->openPassword), std::string::npos);
        }
        EXPECT_EQ(ReadFileBytes(earlier), "x");
        EXPECT_EQ(FileMode(report), 0600u);
        EXPECT_EQ(FileMode(output + "/bert"), 0755u & ~CurrentUmask());
    }
}

// --json prints on standard output what --report writes, line for line; verify --json then
// gives one line per record, with the place the report named, and says which copy is gone.
TEST_F(SecureReportTest, JsonLinesOfARunAndOfItsCheck) {
    WritePayslips("in");
    const std::string output = dir / "out";
    const std::string passwords = dir / "out/Passwords.csv";
    const std::string report = dir / "report.jsonl";
    const CommandResult result = Sealbatch({"secure", dir / "in", "--keep-tree", "-o", output, "-p",
                                            passwords, "--report", report, "--json"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, ReadFileBytes(report));
    EXPECT_NE(result.err.find("broken.pdf"), std::string::npos) << result.err;

    std::map<std::string, std::string> recordOfCopy;
    for (const Json& line : ParseJsonLines(result.out)) {
        if (line.at("status") == "secured") {
            recordOfCopy[line.at("copy")] = line.at("record");
        }
    }
    ASSERT_EQ(recordOfCopy.size(), kEmployees.size());
    const std::string gone = output + "/bert/" + kPayslip;
    ASSERT_TRUE(fs::remove(gone));

    const CommandResult check = Sealbatch({"verify", passwords, "--json"});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    const std::vector<Json> checked = ParseJsonLines(check.out);
    ASSERT_EQ(checked.size(), recordOfCopy.size());
    for (const Json& line : checked) {
        SCOPED_TRACE(line.dump());
        const std::string copy = line.at("copy");
        ASSERT_EQ(recordOfCopy.count(copy), 1u);
        EXPECT_EQ(line.at("record"), recordOfCopy[copy]);
        EXPECT_EQ(line.at("status"), copy == gone ? "problem" : "sound");
        EXPECT_EQ(line.at("reason"), copy == gone ? "the copy is missing" : "");
    }
}

// What cannot work is refused before anything is written, naming the reason; a report path that
// is a symbolic link leaves the link's target alone. A resumed run adds to the password file that
// holds the records of what it skips, so it is never told to replace it.
TEST_F(SecureReportTest, RefusesAReportOrTreeThatCannotWorkBeforeWritingAnything) {
    WritePayslips("in");
    const std::string single = dir / ("in/anna/" + kPayslip);
    const std::string passwords = dir / "records/Passwords.csv";
    const std::string target = dir.WriteFile("elsewhere/kept.txt", "kept");
    fs::create_symlink(target, dir / "link.csv");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{single, "--keep-tree"}, "--keep-tree goes with one input folder"},
        {{dir / "in", "--report", single}, "it is one of the input documents."},
        {{dir / "in", "--report", passwords}, "it is the password file of the run"},
        {{dir / "in", "--report", passwords + ".journal"}, "it is the password file of the run"},
        {{dir / "in", "--report", passwords + ".resume"}, "it is the password file of the run"},
        {{dir / "in", "--report", dir / "link.csv"}, "it is a symbolic link."},
        {{dir / "in", "--report", dir / "in"}, "it is a folder."},
        {{dir / "in", "--report", dir / "r.csv", "--dry-run"}, "--report goes with a run"},
        {{dir / "in", "--resume", "--no-append"}, "it does not go with --no-append."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"secure"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        arguments.insert(arguments.end(), {"-o", dir / "out", "-p", passwords});
        SCOPED_TRACE(c.message);
        const CommandResult result = Sealbatch(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(PathExists(dir / "out"));
        EXPECT_FALSE(PathExists(passwords));
        EXPECT_FALSE(PathExists(dir / "r.csv"));
        EXPECT_EQ(ReadFileBytes(target), "kept");
    }
}

// A subfolder of the output folder that is a symbolic link is never followed: that payslip fails
// with the reason and nothing reaches the link's target; the others are secured.
TEST_F(SecureReportTest, KeepTreeNeverPlacesACopyThroughASymbolicLink) {
    WritePayslips("in");
    const std::string output = dir.MakeFolder("out");
    const std::string elsewhere = dir.MakeFolder("elsewhere");
    fs::create_symlink(elsewhere, output + "/carl");
    const std::string report = dir / "report.csv";
    const CommandResult result = Sealbatch({"secure", dir / "in", "--keep-tree", "-o", output, "-p",
                                            dir / "Passwords.csv", "--report", report});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(FilesBelow(elsewhere).empty());
    int secured = 0;
    for (const Json& line : ReadReport(report)) {
        const std::string input = line.at("input");
        if (input == dir / ("in/carl/" + kPayslip)) {
            EXPECT_EQ(line.at("status"), "failed");
            EXPECT_EQ(line.at("reason"),
                      "A folder on the way is a symbolic link, which is never followed.");
        }
        secured += line.at("status") == "secured" ? 1 : 0;
    }
    EXPECT_EQ(secured, 4);
    EXPECT_EQ(RecordsOf(dir / "Passwords.csv").size(), 4u);
}

// Ctrl-C while the second document is under way: it is finished, and the report names the
// documents never started as not processed.
TEST_F(SecureReportTest, AnInterruptedRunReportsTheRestAsNotProcessed) {
    std::vector<std::string> inputs;
    for (int i = 1; i <= 4; ++i) {
        inputs.push_back(WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf")));
    }
    const std::string pauseFile = dir / "paused";
    const std::string report = dir / "report.csv";
    std::vector<std::string> argv{SealbatchCommand(), "secure"};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    argv.insert(argv.end(), {"-o", dir / "out", "-p", dir / "Passwords.csv", "-j", "1", "-q",
                             "--report", report});
    std::vector<std::string> environment{"SEALBATCH_TEST_PAUSE_AT=input-opened:2",
                                         "SEALBATCH_TEST_PAUSE_FILE=" + pauseFile};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    auto raw = [](std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (auto& text : texts) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    };
    std::vector<char*> rawArgv = raw(argv);
    std::vector<char*> rawEnvironment = raw(environment);
    pid_t child = 0;
    ASSERT_EQ(
        ::posix_spawn(&child, rawArgv[0], nullptr, nullptr, rawArgv.data(), rawEnvironment.data()),
        0);
    int status = 0;
    while (!PathExists(pauseFile)) {
        ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the run ended before the pause";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGINT);
    fs::remove(pauseFile);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    const std::vector<Json> lines = ReadReport(report);
    ASSERT_EQ(lines.size(), inputs.size());
    const auto records = RecordsOf(dir / "Passwords.csv");
    ASSERT_EQ(records.size(), 2u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].dump());
        EXPECT_EQ(lines[i].at("input"), inputs[i]);
        if (i < 2) {
            EXPECT_EQ(lines[i].at("status"), "secured");
            EXPECT_EQ(lines[i].at("copy"), records[i].path);
            EXPECT_EQ(lines[i].at("record"), records[i].where);
        } else {
            EXPECT_EQ(lines[i].at("status"), "not processed");
            EXPECT_EQ(lines[i].at("copy"), "");
            EXPECT_FALSE(PathExists(dir / ("out/doc" + std::to_string(i + 1) + ".pdf")));
        }
    }
}

}  // namespace
