// The list of last runs beside the settings file: the newest ten, newest first, and files that
// are not such a list named with the reason.
#include "TestSupport.h"
#include "batch/LastRuns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every field follows from number, so each run differs: 12 gives a time whose last digit is 2
// (number % 10 keeps the text one length), counts 12 and 11, and "/runs/12/Passwords.csv".
LastRun RunNumbered(int number) {
    return {"2026-05-04 14:0" + std::to_string(number % 10), number, number - 1,
            "/runs/" + std::to_string(number) + "/Passwords.csv"};
}

TEST(LastRunsTest, KeepsTheTenNewestNewestFirst) {
    TempDir folder;
    // The list lives in the settings file's folder under a fixed name.
    const std::string file = LastRunsFilePath(folder / "Sealbatch.cfs");
    EXPECT_EQ(file, folder / "LastRuns.json");
    std::vector<LastRun> runs;
    std::string error;
    ASSERT_TRUE(LoadLastRuns(file, runs, error)) << "a list not yet written holds no run";
    EXPECT_TRUE(runs.empty());

    // Twelve runs are more than kLastRunsKept, so the oldest fall away and the loop below expects
    // 12 first, then 11, and so on.
    for (int number = 1; number <= 12; ++number) {
        ASSERT_EQ(AddLastRun(file, RunNumbered(number)), "");
    }
    ASSERT_TRUE(LoadLastRuns(file, runs, error)) << error;
    ASSERT_EQ(runs.size(), kLastRunsKept);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i], RunNumbered(12 - static_cast<int>(i)));
    }
}

TEST(LastRunsTest, ARunIsTakenFromItsResult) {
    RunResult result;
    result.total = 7;
    result.secured = 5;
    result.passwordFile = "/out/Passwords.xml";
    const LastRun run = LastRunOf(result, 0);
    EXPECT_EQ(run.documents, 7);
    EXPECT_EQ(run.secured, 5);
    EXPECT_EQ(run.passwordFile, "/out/Passwords.xml");
    // LastRunOf fills in the time itself, so only its length is compared, against a sample of its
    // format.
    EXPECT_EQ(run.time.size(), std::string("2026-05-04 14:03").size()) << run.time;
}

// What is not a list of runs is refused with the file's name and why; the next run starts the
// list afresh instead of failing.
TEST(LastRunsTest, AFileThatIsNotAListOfRunsIsNamedAndReplacedByTheNextRun) {
    const struct {
        const char* name;
        const char* content;  // nullptr: a folder in the file's place
        const char* why;
    } cases[] = {
        {"not JSON", "{\"time\": ", "it is not a list of runs."},
        {"an object", "{\"time\": \"x\"}", "it is not a list of runs."},
        {"an entry without its password file",
         "[{\"time\": \"x\", \"documents\": 1, \"secured\": 1}]", "entry 1 is not a run."},
        {"a count that is text",
         "[{\"time\": \"x\", \"documents\": \"1\", \"secured\": 1, \"passwordFile\": \"/p\"}]",
         "entry 1 is not a run."},
        {"a folder", nullptr, "it is a folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::string file = folder / "LastRuns.json";
        if (c.content != nullptr) {
            folder.WriteFile("LastRuns.json", c.content);
        } else {
            folder.MakeFolder("LastRuns.json");
        }
        // The list is filled beforehand so that the check below proves a failed load empties it
        // instead of leaving old runs in place.
        std::vector<LastRun> runs = {RunNumbered(1)};
        std::string error;
        EXPECT_FALSE(LoadLastRuns(file, runs, error));
        EXPECT_TRUE(runs.empty());
        EXPECT_EQ(error, "Can't read the list of last runs " + file + ": " + c.why);
        // A bad file is simply overwritten by the next AddLastRun, which leaves only that run. A
        // folder in its place can't be written, and rfind(..., 0) == 0 checks that the error
        // starts with the named prefix.
        if (c.content != nullptr) {
            ASSERT_EQ(AddLastRun(file, RunNumbered(2)), "");
            ASSERT_TRUE(LoadLastRuns(file, runs, error)) << error;
            EXPECT_EQ(runs, std::vector<LastRun>{RunNumbered(2)});
        } else {
            EXPECT_EQ(AddLastRun(file, RunNumbered(2))
                          .rfind("Can't write the list of last runs " + file + ": ", 0),
                      0u);
        }
    }
}

}  // namespace
