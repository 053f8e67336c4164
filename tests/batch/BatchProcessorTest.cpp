/*
 * Runs SecureBatch on real PDF documents in temporary folders, with passwords drawn from a seeded
 * sequence and a ScriptedMonitor in place of the progress dialog. The fixture points the output
 * folder and password file into its TempDir, and Run passes its errors, secured count and monitor
 * to each batch. The monitor turns every call into a string, so a test can compare the whole
 * sequence of calls, cancel once the counter reaches a chosen value, or act on the disk at a given
 * counter through onProgress. Tests check the error lines, the secured count, the records read
 * back from the password file, and that inputs stay byte for byte the same and no copy is left
 * behind when its record fails.
 */
#include "batch/BatchProcessor.h"

#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"
#include "passwords/PasswordFile.h"
#include "passwords/RandomSource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace {

using Texts = std::vector<std::string>;

// Keeps only each error's message, so that error lists can be compared as plain texts.
Texts Messages(const ErrorList& errors) {
    Texts messages;
    for (const auto& error : errors) {
        messages.push_back(error.message);
    }
    return messages;
}

// Records every call the batch makes and cancels or acts on cue.
class ScriptedMonitor final : public CProgressMonitorWrapper {
  public:
    // Every override appends one string to `calls`; the tests compare these sequences entry by
    // entry.
    void CreateDialogWindow() override { calls.push_back("Create"); }
    void Show() override { calls.push_back("Show"); }
    void Hide() override { calls.push_back("Hide"); }
    void SetDetailText(const std::string& text) override { calls.push_back("Detail " + text); }
    void SetStatusText(const std::string& text) override { calls.push_back("Status " + text); }
    void SetTotal(int total) override { calls.push_back("Total " + std::to_string(total)); }
    // The hook runs after the call is recorded, so at each counter value it sees the disk exactly
    // as the batch left it then.
    void SetProgress(int done) override {
        calls.push_back("Progress " + std::to_string(done));
        if (onProgress) {
            onProgress(done);
        }
    }
    bool IsCancelled() override {
        // Cancelling is driven by the last recorded counter: with cancelBefore 2, IsCancelled
        // answers Running after Progress 0 and 1 and Cancelled after Progress 2. The default of -1
        // never cancels.
        const bool cancelled = cancelBefore >= 0 && lastProgress() >= cancelBefore;
        calls.push_back(cancelled ? "Cancelled" : "Running");
        return cancelled;
    }
    void DestroyDialogWindow() override { calls.push_back("Destroy"); }

    // Searches backwards for the latest "Progress " entry; 9 is that prefix's length. Gives -1
    // before any progress was reported.
    int lastProgress() const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->rfind("Progress ", 0) == 0) {
                return std::stoi(it->substr(9));
            }
        }
        return -1;
    }

    std::vector<std::string> calls;
    int cancelBefore = -1;  // the batch sees a cancel before this document index
    std::function<void(int)> onProgress;
};

class BatchProcessorTest : public ::testing::Test {
  protected:
    BatchProcessorTest() {
        // A fixed seed makes the passwords repeatable; the destructor goes back to system
        // randomness so that other tests are not affected.
        UseSeededSequence(126);
        settings.OutputFolder = dir / "out";
        settings.PasswordFile = dir / "records/Passwords.csv";
    }
    ~BatchProcessorTest() override { UseSystemRandomness(); }

    bool Run(const PathList& inputs) {
        return SecureBatch(settings, inputs, errors, secured, monitor);
    }

    // Declared first, so it is constructed before all the other members and destroyed after them.
    BoundHost host;
    TempDir dir;
    BatchSettings settings;
    ScriptedMonitor monitor;
    ErrorList errors;
    // -1 shows whether SecureBatch set the count at all.
    int secured = -1;
};

TEST_F(BatchProcessorTest, AnEmptyListStartsNothing) {
    // A stale error is put in first, to show that the run replaces the list instead of appending
    // to it.
    errors = {{"stale"}};
    EXPECT_FALSE(Run({}));
    EXPECT_EQ(Messages(errors), Texts{"No PDF files selected."});
    EXPECT_EQ(secured, 0);
    // Nothing started: not a single monitor call, and no password folder was made.
    EXPECT_TRUE(monitor.calls.empty());
    EXPECT_FALSE(PathExists(dir / "records"));
}

TEST_F(BatchProcessorTest, AStartFailureGivesOneReasonAndNoDocumentIsTouched) {
    const std::string input = WriteSimplePdf(dir / "in/a.pdf");
    // A plain file used as a folder in the password file's path makes that file impossible to
    // create.
    const std::string blocker = dir.WriteFile("blocker", "x");
    settings.PasswordFile = blocker + "/Passwords.csv";
    EXPECT_FALSE(Run({input}));
    EXPECT_EQ(Messages(errors), Texts{"Can't create output file for storing passwords."});

    settings.PasswordFile = dir / "records/broken.xml";
    // A cut-off XML file, so that loading the existing records fails.
    dir.WriteFile("records/broken.xml", "<records><record>");
    EXPECT_FALSE(Run({input}));
    EXPECT_EQ(Messages(errors), Texts{"Can't load password file: " + dir / "records/broken.xml" +
                                      ": Error reading Element value."});
    // Neither failing start reached the monitor or made the output folder.
    EXPECT_TRUE(monitor.calls.empty());
    EXPECT_FALSE(PathExists(dir / "out"));
}

// Three documents, the second of which needs a password to open: the others are secured,
// saved and recorded; the monitor sees the counter before each document and the names.
TEST_F(BatchProcessorTest, AFailingDocumentBecomesOneErrorLineAndTheBatchGoesOn) {
    const PathList inputs = {WriteSimplePdf(dir / "in/a.pdf", 2),
                             WriteUserPasswordPdf(dir / "in/locked.pdf"),
                             WriteSimplePdf(dir / "in/c.pdf")};
    ASSERT_TRUE(Run(inputs));
    EXPECT_EQ(secured, 2);
    EXPECT_EQ(Messages(errors), Texts{"Can't open input document: " + inputs[1] + "."});
    // The counter is set before each document, followed by a cancel check; the locked document
    // gets no Detail line, and no check follows the last counter.
    EXPECT_EQ(
        monitor.calls,
        (std::vector<std::string>{
            "Create", "Show", "Status Securing documents...", "Total 3", "Progress 0", "Running",
            "Detail Securing and saving a.pdf...", "Progress 1", "Running", "Progress 2", "Running",
            "Detail Securing and saving c.pdf...", "Progress 3", "Hide", "Destroy"}));
    const auto records = ReadCsvPasswordRecords(settings.PasswordFile);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, dir / "out/a.pdf");
    EXPECT_EQ(records[1].path, dir / "out/c.pdf");
    for (const auto& record : records) {
        EXPECT_TRUE(record.endsWithCrLf);
        // Seventeen characters, the length of a time such as "12/09/26 14:03:07".
        EXPECT_EQ(record.time.size(), 17u) << record.time;
        EXPECT_FALSE(record.openPassword.empty());
        // By default only an open password is set.
        EXPECT_TRUE(record.permissionsPassword.empty());
        EXPECT_TRUE(ReadWithQpdf(record.path, record.openPassword).opened) << record.path;
        // Without its password the copy does not open.
        EXPECT_FALSE(ReadWithQpdf(record.path).opened) << record.path;
    }
    EXPECT_NE(records[0].openPassword, records[1].openPassword);
    EXPECT_FALSE(PathExists(dir / "out/locked.pdf"));
    // The passwords of the batch are not left in the settings.
    EXPECT_TRUE(settings.Password.UsedPasswords.empty());
}

TEST_F(BatchProcessorTest, ACancelFinishesTheCurrentDocumentAndKeepsItsRecord) {
    PathList inputs;
    for (int i = 0; i < 5; ++i) {
        inputs.push_back(WriteSimplePdf(dir / ("in/doc" + std::to_string(i) + ".pdf")));
    }
    // The counter reaches 2 after doc0 and doc1, so these two are secured and recorded and doc2 is
    // never started.
    monitor.cancelBefore = 2;  // pressed while the second document was being saved
    ASSERT_TRUE(Run(inputs));
    EXPECT_EQ(secured, 2);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ReadCsvPasswordRecords(settings.PasswordFile).size(), 2u);
    EXPECT_FALSE(PathExists(dir / "out/doc2.pdf"));
    EXPECT_EQ(monitor.calls.back(), "Destroy");
}

// Overwriting is for earlier runs' files: a run never replaces a copy it placed itself.
TEST_F(BatchProcessorTest, SameNamesFromTwoFoldersAreNumberedAlsoWhenOverwriting) {
    const PathList inputs = {WriteSimplePdf(dir / "in/A/report.pdf", 1, "first"),
                             WriteSimplePdf(dir / "in/B/report.pdf", 1, "second")};
    for (bool overwrite : {false, true}) {
        TempDir out;
        // The trailing slash checks that a folder given with one gives the same names.
        settings.OutputFolder = out.Path() + "/";
        settings.DoNotOverwrite = !overwrite;
        // A fresh password file for each round, so each round's two records are read alone.
        settings.AppendPasswords = false;
        ASSERT_TRUE(Run(inputs));
        EXPECT_EQ(secured, 2);
        const auto records = ReadCsvPasswordRecords(settings.PasswordFile);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].path, out / "report.pdf");
        EXPECT_EQ(records[1].path, out / "report_1.pdf");
        EXPECT_TRUE(PathExists(out / "report_1.pdf"));
    }
}

TEST_F(BatchProcessorTest, BothPasswordsAreUniqueAcrossTheBatch) {
    settings.Policy.HasPermissionPassword = true;
    settings.Policy.Security.CanCopy = false;
    settings.Password.Method = kMethodCustomPattern;
    settings.Password.Pattern = "99999";
    settings.Password.MinLength = settings.Password.MaxLength = 5;
    PathList inputs;
    for (int i = 0; i < 20; ++i) {
        inputs.push_back(WriteSimplePdf(dir / ("in/d" + std::to_string(i) + ".pdf")));
    }
    // Twenty documents with two passwords each must give 40 distinct values, so no password
    // repeats within a kind or across the two kinds.
    ASSERT_TRUE(Run(inputs));
    EXPECT_EQ(secured, 20);
    std::set<std::string> seen;
    for (const auto& record : ReadCsvPasswordRecords(settings.PasswordFile)) {
        EXPECT_TRUE(seen.insert(record.openPassword).second) << record.openPassword;
        EXPECT_TRUE(seen.insert(record.permissionsPassword).second) << record.permissionsPassword;
    }
    EXPECT_EQ(seen.size(), 40u);
}

TEST_F(BatchProcessorTest, LinearizedSavesAndRecordsWithoutSaving) {
    const std::string input = WriteSimplePdf(dir / "in/a.pdf", 3);
    // Kept to show afterwards that the input was only read.
    const std::string inputBytes = ReadFileBytes(input);
    settings.SaveLinearized = true;
    ASSERT_TRUE(Run({input}));
    EXPECT_TRUE(ReadWithQpdf(dir / "out/a.pdf",
                             ReadCsvPasswordRecords(settings.PasswordFile)[0].openPassword)
                    .linearized);

    TempDir out;
    settings.OutputFolder = out.Path();
    // With saving off the output folder stays empty, but the document is still counted and its
    // record holds only the file name.
    settings.SaveFile = false;
    settings.AppendPasswords = false;
    ASSERT_TRUE(Run({input}));
    EXPECT_EQ(secured, 1);
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
    const auto records = ReadCsvPasswordRecords(settings.PasswordFile);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path, "a.pdf");
    EXPECT_EQ(ReadFileBytes(input), inputBytes);  // the input is only read
}

TEST_F(BatchProcessorTest, AnXmlFileReachesTheDiskOnlyAtTheEndAlsoAfterACancel) {
    settings.PasswordFile = dir / "records/Passwords.xml";
    const PathList inputs = {WriteSimplePdf(dir / "in/a.pdf"), WriteSimplePdf(dir / "in/b.pdf"),
                             WriteSimplePdf(dir / "in/c.pdf")};
    bool existedDuringTheLoop = false;
    // Records whether the XML file existed at any counter value during the loop.
    monitor.onProgress = [&](int) { existedDuringTheLoop |= PathExists(settings.PasswordFile); };
    monitor.cancelBefore = 2;
    ASSERT_TRUE(Run(inputs));
    EXPECT_FALSE(existedDuringTheLoop);
    const std::string xml = ReadFileBytes(settings.PasswordFile);
    // With the cancel after a.pdf and b.pdf, b.pdf is recorded at the end and c.pdf appears
    // nowhere.
    EXPECT_NE(xml.find("<filepath>" + dir / "out/b.pdf</filepath>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("c.pdf"), std::string::npos);
}

// A secured copy whose passwords could not be recorded could never be opened: it is never put
// in place, and the document fails with the reason.
TEST_F(BatchProcessorTest, NoCopyIsPlacedWhoseRecordCouldNotBeWritten) {
    const PathList inputs = {WriteSimplePdf(dir / "in/a.pdf"), WriteSimplePdf(dir / "in/b.pdf")};
    // The password file is already larger than this process may now write; the copies are not.
    dir.WriteFile("records/Passwords.csv",
                  "12/09/26 14:03:07,/" + std::string(64 * 1024, '#') + ".pdf,\"\",\"\"\r\n");
    {
        // The limit holds only inside this scope.
        FileSizeLimit limit(32 * 1024);
        ASSERT_TRUE(Run(inputs));
    }
    EXPECT_EQ(secured, 0);
    // A password file that may grow no more is a full disk: the run stops, b.pdf is not tried.
    EXPECT_EQ(
        errors,
        (ErrorList{{"Error writing password record for a.pdf.", inputs[0], "File too large."}}));
    EXPECT_FALSE(PathExists(dir / "out/a.pdf"));
    EXPECT_FALSE(PathExists(dir / "out/b.pdf"));
    // An empty folder shows that no temporary copy was left behind either.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));  // no hidden copy either
    // The XML file is written at the end; when that fails every copy of the batch goes.
    settings.PasswordFile = dir / "records/Passwords.xml";
    // At counter 1, after a.pdf, the records folder becomes a file, so the XML file cannot be
    // saved at the end.
    monitor.onProgress = [&](int done) {
        if (done == 1) {
            std::filesystem::remove_all(dir / "records");
            dir.WriteFile("records", "a file now stands where the folder was");
        }
    };
    ASSERT_TRUE(Run(inputs));
    EXPECT_EQ(secured, 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "Can't save password file: " + dir / "records/Passwords.xml.");
    EXPECT_FALSE(PathExists(dir / "out/a.pdf"));
    EXPECT_FALSE(PathExists(dir / "out/b.pdf"));
}

}  // namespace

namespace {

// A copy never takes the place of an input or of the run's own password file, whatever its name.
TEST_F(BatchProcessorTest, CopiesNeverReplaceAnInputOrThePasswordFile) {
    // Each case sets where the password file is, whether it already exists, the overwrite setting,
    // and the input's name and place, and expects either a reason or the name the copy got.
    struct Case {
        const char* passwordFile;  // in the output folder
        bool passwordFileExists;
        bool overwrite;
        const char* input;   // a PDF document of that name, in "in/" unless it says "out/"
        std::string reason;  // empty: secured
        const char* copy;    // where the secured copy went
    } cases[] = {
        {"Passwords.csv", true, true, "in/Passwords.csv", kReasonTargetIsPasswordFile, nullptr},
        {"Passwords.csv", true, false, "in/Passwords.csv", "", "Passwords_1.csv"},
        {"Passwords.xml", false, false, "in/Passwords.xml", kReasonTargetIsPasswordFile, nullptr},
        {"Passwords.csv", false, false, "out/a.pdf", "", "a_1.pdf"},
    };
    // Overwriting a password file that exists, or writing an XML one that does not yet exist,
    // under an input's name is refused; without overwriting the copy is numbered, and an input
    // lying in the output folder gets a numbered copy too.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.passwordFile) + " " + c.input + (c.overwrite ? " over" : ""));
        TempDir run;
        settings.OutputFolder = run / "out";
        settings.PasswordFile = run / "out/" + c.passwordFile;
        settings.DoNotOverwrite = !c.overwrite;
        // The old contents are kept to show that a refused document leaves the password file as it
        // was.
        const std::string old =
            c.passwordFileExists ? "01/02/03 04:05:06,old.pdf,\"Old1\",\"\"\r\n" : std::string();
        if (c.passwordFileExists) {
            run.WriteFile(std::string("out/") + c.passwordFile, old);
        }
        const std::string input = WriteSimplePdf(run / c.input);
        const std::string inputBytes = ReadFileBytes(input);
        ASSERT_TRUE(Run({input}));
        EXPECT_EQ(ReadFileBytes(input), inputBytes);
        if (c.reason.empty()) {
            // The streamed text is only evaluated when the expectation fails.
            EXPECT_TRUE(errors.empty()) << errors[0].message << " " << errors[0].reason;
            EXPECT_EQ(secured, 1);
            EXPECT_TRUE(PathExists(run / "out/" + c.copy));
            continue;
        }
        EXPECT_EQ(secured, 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].reason, c.reason);
        EXPECT_EQ(errors[0].input, input);
        const std::string passwords = ReadFileBytes(settings.PasswordFile);
        // No document bytes and no XML record went into the password file.
        EXPECT_EQ(passwords.find("%PDF"), std::string::npos);
        EXPECT_EQ(passwords.find("<record>"), std::string::npos);  // nothing recorded
        if (c.passwordFileExists) {
            EXPECT_EQ(passwords, old);
        }
    }
}

// A run whose password file, journal or copies would take the place of an input, or whose password
// file is a document, does not start, and writes nothing.
TEST_F(BatchProcessorTest, ARunThatWouldWriteOverAnInputDoesNotStart) {
    // Each case sets the inputs, the password file, an optional hard link to the first input, an
    // optional document that is not an input, the overwrite setting, and the single expected
    // message.
    struct Case {
        const char* name;
        Texts inputs;               // PDF documents; "out/" is the output folder
        const char* passwordFile;   // in the run's folder
        const char* linkedPdf;      // when set, a hard link to the first input at this name
        const char* otherDocument;  // when set, a PDF document at this name, not an input
        bool overwrite;
        std::string message;  // %s: the run's folder
    } cases[] = {
        {"copy in place of its own input",
         {"out/a.pdf", "in/b.pdf"},
         "Passwords.csv",
         nullptr,
         nullptr,
         true,
         "The copy of %s/out/a.pdf would replace the input document %s/out/a.pdf; inputs "
         "are never replaced."},
        {"copy in place of another input",
         {"in/b.pdf", "in/a.pdf"},
         "Passwords.csv",
         "out/a.pdf",
         nullptr,
         true,
         "The copy of %s/in/a.pdf would replace the input document %s/out/a.pdf; inputs are "
         "never replaced."},
        {"journal is an input",
         {"in/a.pdf", "Passwords.xml.journal"},
         "Passwords.xml",
         nullptr,
         nullptr,
         false,
         "Can't use %s/Passwords.xml.journal as a password file: it is one of the input "
         "documents."},
        {"rescued records are an input",
         {"in/a.pdf", "Passwords.xml.rescued.csv"},
         "Passwords.xml",
         nullptr,
         nullptr,
         false,
         "Can't use %s/Passwords.xml.rescued.csv as a password file: it is one of the input "
         "documents."},
        {"the resume list is an input",
         {"in/a.pdf", "Passwords.xml.resume"},
         "Passwords.xml",
         nullptr,
         nullptr,
         false,
         "Can't use %s/Passwords.xml.resume as a password file: it is one of the input "
         "documents."},
        {"an input has the name of a temporary file of the resume list",
         {"in/a.pdf", "Passwords.csv.resume.tmp-Ab12Cd"},
         "Passwords.csv",
         nullptr,
         nullptr,
         false,
         "Can't use %s/Passwords.csv as a password file: one of the input documents has the name "
         "of a temporary file of it, which a run removes: %s/Passwords.csv.resume.tmp-Ab12Cd."},
        {"an input has the name of a temporary file",
         {"in/a.pdf", "Passwords.csv.tmp-Ab12Cd"},
         "Passwords.csv",
         nullptr,
         nullptr,
         false,
         "Can't use %s/Passwords.csv as a password file: one of the input documents has the name "
         "of a temporary file of it, which a run removes: %s/Passwords.csv.tmp-Ab12Cd."},
        {"password file is a document",
         {"in/a.pdf"},
         "other.pdf",
         nullptr,
         "other.pdf",
         false,
         "Can't use %s/other.pdf as a password file: it is a PDF document."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir run;
        // The output folder exists beforehand, so its being made is not what the snapshot would
        // catch.
        settings.OutputFolder = run.MakeFolder("out");
        settings.PasswordFile = run / c.passwordFile;
        settings.DoNotOverwrite = !c.overwrite;
        PathList inputs;
        for (const auto& input : c.inputs) {
            inputs.push_back(WriteSimplePdf(run / input));
        }
        if (c.linkedPdf != nullptr) {
            // The link makes that name the same file as the first input, so a copy written there
            // would change that input.
            ASSERT_EQ(::link(inputs[0].c_str(), (run / c.linkedPdf).c_str()), 0);
        }
        if (c.otherDocument != nullptr) {
            WriteSimplePdf(run / c.otherDocument);
        }
        // A snapshot of every path under the run's folder, with the contents of each regular file.
        std::map<std::string, std::string> before;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(run.Path())) {
            before[entry.path()] = entry.is_regular_file() ? ReadFileBytes(entry.path()) : "";
        }
        EXPECT_FALSE(Run(inputs));
        std::string message = c.message;
        // Every %s in the message becomes the run's folder.
        for (auto at = message.find("%s"); at != std::string::npos; at = message.find("%s")) {
            message.replace(at, 2, run.Path());
        }
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message, message);
        std::map<std::string, std::string> after;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(run.Path())) {
            after[entry.path()] = entry.is_regular_file() ? ReadFileBytes(entry.path()) : "";
        }
        // The same paths with the same contents: nothing was written, made or removed.
        EXPECT_EQ(after, before);  // nothing written, made or removed
    }
}

}  // namespace
