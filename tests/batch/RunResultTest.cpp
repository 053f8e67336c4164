// What the result window of a run is told: counts, the cancel, each failure with its reason,
// where the results are, and the icon; and the pace both progress displays show.
#include "batch/RunResult.h"

#include "PdfFixtures.h"
#include "TestSupport.h"
#include "batch/ProgressPace.h"
#include "passwords/RandomSource.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace {

// Cancels once `cancelBefore` documents are done; counts what the batch reports.
class CancellingMonitor final : public CProgressMonitorWrapper {
  public:
    explicit CancellingMonitor(int cancelBefore) : cancelBefore_(cancelBefore) {}
    void CreateDialogWindow() override {}
    void Show() override {}
    void Hide() override {}
    void SetDetailText(const std::string&) override {}
    void SetStatusText(const std::string&) override {}
    void SetTotal(int) override {}
    void SetProgress(int done) override { lastProgress = done; }
    // The cancel holds once the last progress has reached cancelBefore_, and a negative
    // cancelBefore_ never cancels. With 3, progress 3 after the third document makes the next
    // check report a cancel.
    bool IsCancelled() override { return cancelBefore_ >= 0 && lastProgress >= cancelBefore_; }
    void DestroyDialogWindow() override {}

    // Stays -1 until SetProgress is first called; Run copies it out so tests can see where the
    // counter stopped.
    int lastProgress = -1;

  private:
    int cancelBefore_;
};

class RunResultTest : public ::testing::Test {
  protected:
    // A seeded random sequence makes the drawn values repeat between runs, and the destructor goes
    // back to system randomness so later tests are unaffected.
    RunResultTest() {
        UseSeededSequence(5);
        // The trailing separator stays in the result's outputFolder, as the first test checks.
        settings.OutputFolder = dir / "out/";
        settings.PasswordFile = dir / "records/Passwords.csv";
    }
    ~RunResultTest() override { UseSystemRandomness(); }

    // Secures the inputs through SecureBatch with a monitor that may cancel, then turns the
    // counts, errors, outcomes and notices it gathered into the window's RunResult with
    // SummarizeRun. SecureBatch is expected to return true even when documents fail or the run is
    // cancelled.
    RunResult Run(const PathList& inputs, int cancelBefore = -1) {
        CancellingMonitor monitor(cancelBefore);
        ErrorList errors;
        int secured = 0;
        std::vector<std::string> notices;
        std::vector<InputOutcome> outcomes;
        EXPECT_TRUE(
            SecureBatch(settings, inputs, errors, secured, monitor, &notices, 1, &outcomes, false));
        lastProgress = monitor.lastProgress;
        return SummarizeRun(settings, secured, errors, outcomes, notices);
    }

    BoundHost host;
    TempDir dir;
    BatchSettings settings;
    int lastProgress = -1;
};

TEST_F(RunResultTest, AFolderWithAProtectedADamagedAndAGoodDocument) {
    const PathList inputs = {WriteUserPasswordPdf(dir / "in/Locked.pdf"),
                             WriteTruncatedPdf(dir / "in/sub/Broken.pdf"),
                             WriteSimplePdf(dir / "in/Good.pdf")};
    const RunResult result = Run(inputs);

    EXPECT_EQ(result.total, 3);
    EXPECT_EQ(result.processed, 3);
    EXPECT_EQ(result.secured, 1);
    EXPECT_FALSE(result.cancelled);
    // Failures keep input order, each with the file's name and its folder split off the path; one
    // of three secured gives a warning.
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].input, inputs[0]);
    EXPECT_EQ(result.failures[0].name, "Locked.pdf");
    EXPECT_EQ(result.failures[0].folder, dir / "in");
    EXPECT_EQ(result.failures[0].reason, "The document needs a password to open.");
    EXPECT_EQ(result.failures[1].name, "Broken.pdf");
    EXPECT_EQ(result.failures[1].folder, dir / "in/sub");
    EXPECT_EQ(result.failures[1].reason, "The document is damaged beyond repair.");
    EXPECT_EQ(result.outputFolder, dir / "out/");
    EXPECT_EQ(result.passwordFile, dir / "records/Passwords.csv");
    EXPECT_EQ(result.severity, ResultSeverity::kWarning);
    EXPECT_EQ(ResultMessage(result),
              "Total number of files processed: 3\nTotal number of files secured: 1.");
    // One line per failure: the input path, a tab, then the reason.
    EXPECT_EQ(FailureListText(result), inputs[0] + "\tThe document needs a password to open.\n" +
                                           inputs[1] +
                                           "\tThe document is damaged beyond repair.\n");
}

// A cancel seen before the fourth of ten documents: three were tried, and the rest are not
// listed one by one.
TEST_F(RunResultTest, ACancelCountsTheDocumentsTriedAndSaysSo) {
    PathList inputs;
    for (int i = 0; i < 10; ++i) {
        inputs.push_back(WriteSimplePdf(dir / ("in/Doc" + std::to_string(i) + ".pdf")));
    }
    // Doc1 is swapped for a file that is not a PDF, so of the three tried (Doc0 to Doc2) two are
    // secured and one fails; the seven untried give no failures.
    inputs[1] = WriteNotAPdf(dir / "in/Doc1.pdf");
    const RunResult result = Run(inputs, 3);

    EXPECT_EQ(result.total, 10);
    EXPECT_EQ(result.processed, 3);
    EXPECT_EQ(result.secured, 2);
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].input, inputs[1]);
    EXPECT_EQ(result.severity, ResultSeverity::kWarning);
    EXPECT_EQ(ResultMessage(result),
              "Total number of files processed: 3\nTotal number of files secured: 2.\n"
              "Cancelled after 3 of 10 documents.");
    EXPECT_EQ(lastProgress, 3) << "the counter of a cancelled run stays where it stopped";
}

// A run without a cancel ends its counter at "N of N".
TEST_F(RunResultTest, TheCounterReachesTheTotalWhenEveryDocumentWasTried) {
    // The failing b.pdf still counts as tried.
    const PathList inputs = {WriteSimplePdf(dir / "in/a.pdf"), WriteNotAPdf(dir / "in/b.pdf")};
    const RunResult result = Run(inputs);
    EXPECT_EQ(lastProgress, 2);
    EXPECT_FALSE(result.cancelled);
}

// Failures of the whole run come after the counts, the notices apart; a run that saves no copies
// names no output folder.
TEST_F(RunResultTest, NoticesAndRunProblemsFollowTheCounts) {
    settings.SaveFile = false;
    // These outcomes and errors go to SummarizeRun directly, without a batch, and SaveFile off
    // leaves outputFolder empty.
    const std::vector<InputOutcome> outcomes = {{"/in/a.pdf", InputStatus::kSecured, "a.pdf"},
                                                {"/in/b.pdf", InputStatus::kSecured, "b.pdf"}};
    // The message and the detail are joined with a space. Two outcomes, both secured, still give a
    // warning because of this run problem.
    const ErrorList errors = {{"Error closing password file.", "", "No space left on device."}};
    const RunResult result =
        SummarizeRun(settings, 2, errors, outcomes, {"3 records were recovered."});
    EXPECT_EQ(result.outputFolder, "");
    EXPECT_EQ(result.severity, ResultSeverity::kWarning);
    EXPECT_EQ(ResultMessage(result),
              "Total number of files processed: 2\nTotal number of files secured: 2.\n"
              "Error closing password file. No space left on device.");
    EXPECT_EQ(result.notices, std::vector<std::string>{"3 records were recovered."});
    EXPECT_EQ(FailureListText(result), "Error closing password file. No space left on device.\n");
}

// A full disk stopped the run: the window says so in one line instead of calling it cancelled,
// and the untouched inputs are not counted as processed or failed.
TEST_F(RunResultTest, AFullDiskIsNoCancel) {
    const std::vector<InputOutcome> outcomes = {
        {"/in/a.pdf", InputStatus::kSecured, "/out/a.pdf"},
        {"/in/b.pdf", InputStatus::kFailed, {}, "No space left on device."},
        {"/in/c.pdf", InputStatus::kNotProcessed, {}, kReasonStoppedDiskFull},
        {"/in/d.pdf", InputStatus::kNotProcessed, {}, kReasonStoppedDiskFull}};
    // The processed count covers a and b, one secured and one failed, but not the two stopped by
    // the full disk. Only b is a failure, and "1 copy" is the secured count.
    const RunResult result = SummarizeRun(settings, 1, {}, outcomes, {});
    EXPECT_TRUE(result.diskFull);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(ResultMessage(result),
              "Total number of files processed: 2\nTotal number of files secured: 1.\n"
              "The disk is full after 1 copy; free space and secure the documents that were not "
              "processed.");
}

TEST(ResultSeverity, FollowsWhatWasSecured) {
    const struct {
        int secured;
        int total;
        bool runProblems;
        ResultSeverity severity;
    } cases[] = {
        {0, 5, false, ResultSeverity::kError},       {0, 0, false, ResultSeverity::kError},
        {3, 5, false, ResultSeverity::kWarning},     {5, 5, true, ResultSeverity::kWarning},
        {5, 5, false, ResultSeverity::kInformation}, {1, 1, false, ResultSeverity::kInformation},
    };
    // None secured gives an error, even out of none. Some secured, or all secured with a run
    // problem, gives a warning. Only all secured without problems gives information.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.secured) + " of " + std::to_string(c.total));
        EXPECT_EQ(SeverityOf(c.secured, c.total, c.runProblems), c.severity);
    }
}

// The reason of a failure names no path: the host's reason as it is, else the system's message
// with the input (or its file name) taken out.
TEST(FailureTexts, ShortReasonsNameNoPath) {
    struct Case {
        std::string message;
        std::string reason;
        std::string expected;
    };
    // The path holds non-ASCII bytes and blanks, and two of the messages name only its file name.
    const std::string input = "in/Vertr\xC3\xA4ge 2026/html page.pdf";
    const Case cases[] = {
        {"Can't open input document: " + input + ".", "The file is not a PDF document.",
         "The file is not a PDF document."},
        {"Error applying security settings for html page.pdf.", "",
         "Error applying security "
         "settings."},
        {"Error saving output document: out/html page.pdf.", "", "Error saving output document."},
        {"The password data source s.csv has no passwords for " + input + ".", "",
         "The password data source s.csv has no passwords."},
        {"The open password of " + input + " holds the control character 0x00.", "",
         "The open password holds the control character 0x00."},
        {"Error securing " + input + ".", "", "Error securing."},
        {"Error getting open password for a document.", "",
         "Error getting open password for a document."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A given reason is returned unchanged. Otherwise the input, its file name, or a path
        // ending in it is cut from the message along with the words joining it, so "Error securing
        // " + input + "." becomes "Error securing."; a message without a path stays as it is.
        EXPECT_EQ(ShortReason(input, c.message, c.reason), c.expected);
    }
}

// The documents not secured, counted by kind, most frequent first, then by name; nothing when
// every document tried was secured.
TEST(FailureTexts, NotSecuredCountsTheFailuresByKind) {
    // A failed outcome for x.pdf with only the given reason set.
    const auto failed = [](const std::string& reason) {
        return InputOutcome{"x.pdf", InputStatus::kFailed, {}, reason};
    };
    std::vector<InputOutcome> outcomes = {
        {"a.pdf", InputStatus::kSecured},
        failed("The file is not a PDF document."),
        failed("The document's security cannot be changed without its permissions password."),
        failed("The document is damaged beyond repair."),
        failed("The document's security cannot be changed without its permissions password."),
        failed("The document is digitally signed; changing its security would invalidate the "
               "signature."),
        failed("Something nobody foresaw."),
        failed("The document is damaged: 1 font, image or page content it names could not be "
               "read."),
        {"b.pdf", InputStatus::kNotProcessed, {}, "The run was interrupted before this document."},
    };
    // The seven failed entries are counted, but not the secured a.pdf nor the unprocessed b.pdf.
    // Among the counts of two, damaged sorts before restricted; the counts of one run not PDF,
    // other, signed by name, and the unforeseen reason falls under other.
    EXPECT_EQ(NotSecuredLine(outcomes),
              "Not secured: 7 documents (2 damaged, 2 restricted, 1 not PDF, 1 other, 1 signed).");
    // Leaves only a.pdf and b.pdf, so nothing failed.
    outcomes.erase(outcomes.begin() + 1, outcomes.end() - 1);
    EXPECT_EQ(NotSecuredLine(outcomes), "");
    // A single failure uses the singular "document".
    outcomes.push_back(failed("No space left on device."));
    EXPECT_EQ(NotSecuredLine(outcomes), "Not secured: 1 document (1 disk full).");
}

// The system words its messages in the user's language: a reason holding one is still counted
// by its kind (the German locale comes with scripts/install-deps.sh).
TEST(FailureTexts, SystemMessagesInTheUsersLanguageKeepTheirKind) {
    // The previous locale is saved so it can be set back at the end. The strerror check makes sure
    // the messages really changed language, or the test would prove nothing.
    const std::string previous = std::setlocale(LC_MESSAGES, nullptr);
    ASSERT_NE(std::setlocale(LC_MESSAGES, "de_DE.UTF-8"), nullptr) << "no German locale";
    ASSERT_STRNE(std::strerror(ENOSPC), "No space left on device") << "no German messages";
    const struct {
        int error;
        const char* kind;
    } cases[] = {
        {ENOSPC, "disk full"},         {EDQUOT, "disk full"},  {EFBIG, "disk full"},
        {EACCES, "permission denied"}, {EINTR, "interrupted"}, {ENOENT, "missing"},
    };
    for (const auto& c : cases) {
        const std::string reason =
            std::string("Error saving output document: ") + std::strerror(c.error) + ".";
        SCOPED_TRACE(reason);
        // FailureKind must find each kind from the translated message; three different errors
        // share "disk full".
        EXPECT_EQ(FailureKind(reason), c.kind);
    }
    std::setlocale(LC_MESSAGES, previous.c_str());
}

TEST(ProgressPace, ElapsedRateAndTimeLeft) {
    const struct {
        int done;
        int total;
        double seconds;
        const char* text;
    } cases[] = {
        {0, 10, 5.4, "Elapsed 0:05"},
        {4, 10, 2.0, "Elapsed 0:02, 2.0/s, 0:03 left"},
        {120, 381, 10.0, "Elapsed 0:10, 12/s, 0:22 left"},
        {1, 3, 3600.0, "Elapsed 1:00:00, 0.0/s, 2:00:00 left"},
        {10, 10, 75.0, "Elapsed 1:15, 0.1/s, 0:00 left"},
    };
    // The rate is done over seconds, and the time left is what remains at that rate: 4 in 2 s is
    // 2.0/s, and the 6 left take 3 s; 120 in 10 s is 12/s, and the 261 left take 21.75 s, shown as
    // 0:22. With nothing done only the elapsed time shows. In the hour case the 2 left take 7200 s
    // at 1/3600 per second, though the rate shows 0.0, so the time left follows the exact rate.
    for (const auto& c : cases) {
        EXPECT_EQ(ElapsedAndPaceText(c.done, c.total, c.seconds), c.text);
    }
}

}  // namespace
