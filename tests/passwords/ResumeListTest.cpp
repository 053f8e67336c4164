// The inputs behind the records: the journal keeps each record's input and copy, recovery of a
// killed run and a run that ends early put them on the resume list, a run that tried every input
// takes its own off it, and journals of the format before inputs still recover.
#include "passwords/PasswordFile.h"
#include "passwords/PasswordRecords.h"
#include "passwords/ResumeList.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// For messages of failed checks.
void PrintTo(const ResumeEntry& entry, std::ostream* out) {
    *out << "{" << entry.input.path << " " << entry.input.size << " " << entry.input.modifiedNs
         << " -> " << entry.copy << "}";
}

namespace {

// Inputs whose paths hold every byte the journal and the list escape.
const std::vector<ResumeEntry> kSecured = {
    {{"/in/plain.pdf", 1234, 1797148361642029106}, "/out/plain.pdf"},
    {{"/in/tab\there 100%.pdf", 0, 1}, "/out/tab\there 100%.pdf"},
    {{"/in/line\r\nend.pdf", 987654321, 1700000000000000000}, "/out/line\r\nend_1.pdf"},
};

std::vector<ResumeEntry> ListOf(const std::string& passwordFile) {
    std::vector<ResumeEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadResumeList(passwordFile, entries, error)) << error;
    return entries;
}

class ResumeListTest : public ::testing::Test {
  protected:
    bool Open(const std::string& name, bool append) {
        settings.PasswordFile = dir / name;
        settings.AppendPasswords = append;
        std::string error;
        const bool opened = OpenPasswordFile(settings, error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }
    bool Write(const ResumeEntry& entry) {
        return WritePasswordRecord(settings, entry.copy, "Open1", "Perm1", nullptr, entry.input);
    }

    BoundHost host;
    TempDir dir;
    BatchSettings settings;
};

// A run killed after three records (and a fourth it took back): whichever way the file keeps its
// records, the next run finds each record's input and copy in the journal exactly as written and
// puts them on the list.
TEST_F(ResumeListTest, TheRecordsOfAKilledRunPutTheirInputsOnTheList) {
    struct Case {
        const char* name;
        bool append;
    } cases[] = {{"a.xml", true}, {"a.csv", true}, {"r.csv", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(KilledAfter([&] {
            BatchSettings dying;
            dying.PasswordFile = dir / c.name;
            dying.AppendPasswords = c.append;
            std::string error;
            bool written = OpenPasswordFile(dying, error);
            for (const auto& entry : kSecured) {
                written = written && WritePasswordRecord(dying, entry.copy, "Open1", "Perm1",
                                                         nullptr, entry.input);
            }
            return written &&
                   WritePasswordRecord(dying, "/out/withdrawn.pdf", "x", "y", nullptr,
                                       {"/in/withdrawn.pdf", 1, 1}) &&
                   WithdrawLastPasswordRecord(dying);
        })) << "the child could not write its records";
        EXPECT_EQ(ListOf(dir / c.name), std::vector<ResumeEntry>{});  // only the next run adds

        ASSERT_TRUE(Open(c.name, true));
        EXPECT_EQ(ListOf(dir / c.name), kSecured);
        EXPECT_EQ(FileMode(ResumeListPath(dir / c.name)), 0600u);
        ClosePasswordFile(settings);
        std::vector<StoredPasswordRecord> records;
        std::string error;
        ASSERT_TRUE(ReadPasswordRecords(dir / c.name, records, error)) << error;
        EXPECT_EQ(records.size(), kSecured.size());
    }
}

// Journals that an earlier build wrote (format 2, no inputs; from the fuzz corpus) are recovered
// as before; their records go into the file, and nothing goes on the list.
TEST_F(ResumeListTest, AJournalOfTheFormatBeforeInputsStillRecovers) {
    struct Case {
        const char* seed;
        const char* name;
        std::size_t records;
    } cases[] = {{"v2-xml-append-killed", "P.xml", 3}, {"v2-csv-replace-killed", "P.csv", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        // A fuzz input's first byte chooses the password file's kind; the journal follows.
        const std::string seed =
            ReadFileBytes(std::string(SEALBATCH_FUZZ_CORPUS) + "/FuzzJournal/" + c.seed);
        ASSERT_GT(seed.size(), 1u);
        dir.WriteFile(std::string(c.name) + ".journal", seed.substr(1));
        ASSERT_TRUE(Open(c.name, true));
        const std::string recovered = "Recovered " + std::to_string(c.records) +
                                      " records of an interrupted run into " + (dir / c.name) + ".";
        EXPECT_EQ(PasswordFileNotice(settings).substr(0, recovered.size()), recovered);
        ClosePasswordFile(settings);
        std::vector<StoredPasswordRecord> records;
        std::string error;
        ASSERT_TRUE(ReadPasswordRecords(dir / c.name, records, error)) << error;
        EXPECT_EQ(records.size(), c.records);
        EXPECT_FALSE(PathExists(ResumeListPath(dir / c.name)));
        EXPECT_FALSE(PathExists(PasswordJournalPath(dir / c.name)));
    }
}

// A run that ends early adds what it secured beside what another batch left; a run that tried
// every input takes only its own inputs off; the last one removes the list.
TEST_F(ResumeListTest, RunsThatEndEarlyAddTheirInputsAndCompleteRunsTakeTheirOwnOff) {
    const ResumeEntry other{{"/elsewhere/other.pdf", 5, 6}, "/out/other.pdf"};
    std::string error;
    ASSERT_TRUE(ChangeResumeList(dir / "P.xml", {other}, {}, error)) << error;

    for (const bool xml : {true, false}) {
        SCOPED_TRACE(xml ? "XML" : "CSV");
        const std::string name = xml ? "P.xml" : "P.csv";
        if (!xml) {
            ASSERT_TRUE(ChangeResumeList(dir / name, {other}, {}, error)) << error;
        }
        ASSERT_TRUE(Open(name, true));
        ASSERT_TRUE(Write(kSecured[0]) && Write(kSecured[1]));
        ASSERT_TRUE(PutRunOnResumeList(settings, error)) << error;
        ClosePasswordFile(settings);
        EXPECT_EQ(ListOf(dir / name), (std::vector<ResumeEntry>{other, kSecured[0], kSecured[1]}));

        // A later copy of the same input stands in the place of the earlier one.
        ResumeEntry again = kSecured[1];
        again.copy = "/out/again.pdf";
        ASSERT_TRUE(Open(name, true));
        ASSERT_TRUE(Write(again));
        ASSERT_TRUE(PutRunOnResumeList(settings, error)) << error;
        ASSERT_TRUE(TakeOffResumeList(settings, {kSecured[0].input.path, "/in/never.pdf"}, error))
            << error;
        ClosePasswordFile(settings);
        EXPECT_EQ(ListOf(dir / name), (std::vector<ResumeEntry>{other, again}));

        ASSERT_TRUE(Open(name, true));
        ASSERT_TRUE(TakeOffResumeList(settings, {again.input.path, other.input.path}, error))
            << error;
        ClosePasswordFile(settings);
        EXPECT_FALSE(PathExists(ResumeListPath(dir / name)));
    }
}

// The list is never written through a symbolic link, and the failure names it and why.
TEST_F(ResumeListTest, AListThatIsASymbolicLinkIsLeftAlone) {
    const std::string target = dir.WriteFile("target", "kept");
    std::filesystem::create_symlink(target, ResumeListPath(dir / "P.csv"));
    ASSERT_TRUE(Open("P.csv", true));
    ASSERT_TRUE(Write(kSecured[0]));
    std::string error;
    EXPECT_FALSE(PutRunOnResumeList(settings, error));
    EXPECT_EQ(error, "Can't read " + ResumeListPath(dir / "P.csv") + ": it is a symbolic link.");
    ClosePasswordFile(settings);
    EXPECT_EQ(ReadFileBytes(target), "kept");
}

}  // namespace
