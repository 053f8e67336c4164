/*
 * Tests how output paths are formed. CFilename::SplitPath cuts a path into drive, directory, name
 * and extension. MakeOutputPath joins an output folder with a name, and in its longer form also
 * keeps the input's subfolder below a tree folder. MakeUniqueOutputPath numbers a taken name in
 * place, and ChooseOutputPath decides which name a copy may take, given whether overwriting is on
 * and a predicate telling which paths this run already placed. The fixture gives each numbering
 * test a bound host and an empty output folder.
 */
#include "batch/OutputNaming.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

namespace {

TEST(OutputNamingTest, SplitPathTakesTheLastSeparatorAndTheLastFullStop) {
    struct Case {
        const char* path;
        CFilename::Parts expected;
    } cases[] = {
        {"/out/report.pdf", {"", "/out/", "report", ".pdf"}},
        {"/out/archive.2008.pdf", {"", "/out/", "archive.2008", ".pdf"}},
        {"/out/README", {"", "/out/", "README", ""}},
        {"/out.d/README", {"", "/out.d/", "README", ""}},
        {"REPORT.PDF", {"", "", "REPORT", ".PDF"}},
        {"/out/.hidden", {"", "/out/", "", ".hidden"}},
        {"C:/x/y.pdf", {"", "C:/x/", "y", ".pdf"}},
    };
    // Only the last "/" and the last full stop after it count. The dot in "/out.d/" is ignored,
    // "archive.2008" keeps its inner dot, ".hidden" is all extension with an empty name, and the
    // drive stays empty even for "C:".
    for (const auto& c : cases) {
        const CFilename::Parts parts = CFilename(c.path).SplitPath();
        EXPECT_EQ(parts.drive, c.expected.drive) << c.path;
        EXPECT_EQ(parts.directory, c.expected.directory) << c.path;
        EXPECT_EQ(parts.name, c.expected.name) << c.path;
        EXPECT_EQ(parts.extension, c.expected.extension) << c.path;
    }
    // A name of 256 bytes plus ".pdf" is too long, and SplitPath then returns the directory, name
    // and extension all empty.
    const CFilename::Parts tooLong =
        CFilename("/out/" + std::string(256, 'n') + ".pdf").SplitPath();
    EXPECT_TRUE(tooLong.directory.empty() && tooLong.name.empty() && tooLong.extension.empty());
}

TEST(OutputNamingTest, MakeOutputPathAddsOneSeparator) {
    EXPECT_EQ(MakeOutputPath("/out", "report.pdf"), "/out/report.pdf");
    EXPECT_EQ(MakeOutputPath("/out/", "report.pdf"), "/out/report.pdf");
    // A backslash is not taken as a separator, so "/" is still added after it.
    EXPECT_EQ(MakeOutputPath("/out\\", "report.pdf"), "/out\\/report.pdf");
}

// A copy keeps its input's subfolder below the tree folder only when the input really lies
// below it: a folder whose name merely starts the same is not below it.
TEST(OutputNamingTest, TreeOutputPathKeepsTheSubfolderBelowTheTreeFolder) {
    const struct {
        const char* tree;
        const char* input;
        const char* expected;
    } cases[] = {
        {"/in", "/in/a/b/x.pdf", "/out/a/b/x.pdf"}, {"/in/", "/in/a/x.pdf", "/out/a/x.pdf"},
        {"in", "in/a/x.pdf", "/out/a/x.pdf"},       {"/in", "/in/x.pdf", "/out/x.pdf"},
        {"/in", "/inbox/a/x.pdf", "/out/x.pdf"},    {"/in", "/elsewhere/a/x.pdf", "/out/x.pdf"},
        {"", "/in/a/x.pdf", "/out/x.pdf"},
    };
    // "/inbox" merely starts like "/in", so its subfolder a is dropped. An empty tree folder, or
    // an input outside it, puts the copy straight into the output folder.
    for (const auto& c : cases) {
        EXPECT_EQ(MakeOutputPath("/out", c.tree, c.input, "x.pdf"), c.expected)
            << c.tree << " " << c.input;
    }
}

class UniqueOutputPathTest : public ::testing::Test {
  protected:
    BoundHost host;
    TempDir out;
};

TEST_F(UniqueOutputPathTest, NumbersFromOneAndKeepsTheExtensionsCase) {
    // Numbering starts at _1 and takes the first free number, so report_1 is used when only
    // report_2 exists. The suffix goes before the last extension, whose case is kept, or at the
    // end when there is no extension.
    struct Case {
        std::vector<std::string> present;
        std::string requested;
        std::string expected;
    } cases[] = {
        {{}, "report.pdf", "report.pdf"},
        {{"report.pdf"}, "report.pdf", "report_1.pdf"},
        {{"report.pdf", "report_1.pdf"}, "report.pdf", "report_2.pdf"},
        {{"report.pdf", "report_2.pdf"}, "report.pdf", "report_1.pdf"},
        {{"archive.2008.pdf"}, "archive.2008.pdf", "archive.2008_1.pdf"},
        {{"README"}, "README", "README_1"},
        {{"REPORT.PDF"}, "REPORT.PDF", "REPORT_1.PDF"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& name : c.present) {
            dir.WriteFile(name, "x");
        }
        std::string path = dir / c.requested;
        EXPECT_TRUE(MakeUniqueOutputPath(path));
        EXPECT_EQ(path, dir / c.expected) << c.requested;
    }
}

TEST_F(UniqueOutputPathTest, ANumberedLongNameStaysWithinTheNameLimit) {
    // 251 bytes: the longest name whose ".pdf" form exists; "_1" must fit by shortening it.
    const std::string name = std::string(249, 'a') + "\xc3\xa9";  // ends in a two-byte character
    out.WriteFile(name + ".pdf", "x");
    std::string path = out / (name + ".pdf");
    EXPECT_TRUE(MakeUniqueOutputPath(path));
    // The part after the output folder and its separator: 249 bytes plus "_1.pdf" makes 255 bytes,
    // the limit checked below.
    const std::string component = path.substr(out.Path().size() + 1);
    EXPECT_LE(component.size(), 255u);
    EXPECT_EQ(component, std::string(249, 'a') + "_1.pdf");  // the cut character is whole
    // The numbered name is free and, as the write below shows, short enough to create.
    EXPECT_FALSE(PathExists(path));
    out.WriteFile(component, "x");  // the path can really be created
    EXPECT_TRUE(PathExists(path));
}

// What sits at a name decides whether a copy may take it: without overwriting nothing is taken
// over; with it, an earlier run's file or link is replaced, but never a copy this run placed, nor
// a folder or a pipe. Numbering goes on past all of them to the first name that may be taken.
TEST_F(UniqueOutputPathTest, ChoosesTheFirstNameThatMayBeTaken) {
    // kPlacedByThisRun is written as an ordinary file and is also entered in placed, which is the
    // only thing that tells it apart.
    enum class Thing { kFile, kFolder, kPipe, kDanglingLink, kPlacedByThisRun };
    const auto make = [](TempDir& dir, const std::string& name, Thing thing) {
        const std::string path = dir / name;
        switch (thing) {
            case Thing::kFile:
            case Thing::kPlacedByThisRun:
                dir.WriteFile(name, "x");
                break;
            case Thing::kFolder:
                std::filesystem::create_directory(path);
                break;
            case Thing::kPipe:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case Thing::kDanglingLink:
                std::filesystem::create_symlink("nowhere.pdf", path);
                break;
        }
    };
    const struct {
        const char* name;
        std::vector<Thing> atNames;  // at a.pdf, a_1.pdf, ...
        bool replace;
        const char* expected;
    } cases[] = {
        {"free name", {}, true, "a.pdf"},
        {"earlier run's file, overwriting", {Thing::kFile}, true, "a.pdf"},
        {"earlier run's file, numbering", {Thing::kFile}, false, "a_1.pdf"},
        {"folder, overwriting", {Thing::kFolder}, true, "a_1.pdf"},
        {"folder, numbering", {Thing::kFolder}, false, "a_1.pdf"},
        {"pipe, overwriting", {Thing::kPipe}, true, "a_1.pdf"},
        {"link to nowhere, numbering", {Thing::kDanglingLink}, false, "a_1.pdf"},
        {"link to nowhere, overwriting (the link is replaced)",
         {Thing::kDanglingLink},
         true,
         "a.pdf"},
        {"this run's copy, overwriting", {Thing::kPlacedByThisRun}, true, "a_1.pdf"},
        {"this run's copy, then a folder, then an earlier file",
         {Thing::kPlacedByThisRun, Thing::kFolder, Thing::kFile},
         true,
         "a_2.pdf"},
        {"folder, then this run's copy, numbering",
         {Thing::kFolder, Thing::kPlacedByThisRun},
         false,
         "a_2.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::set<std::string> placed;
        for (std::size_t i = 0; i < c.atNames.size(); ++i) {
            // Index 0 is a.pdf and index i is a_i.pdf, the order in which the expected results
            // show names being tried.
            const std::string name = i == 0 ? "a.pdf" : "a_" + std::to_string(i) + ".pdf";
            make(dir, name, c.atNames[i]);
            if (c.atNames[i] == Thing::kPlacedByThisRun) {
                placed.insert(dir / name);
            }
        }
        // In the three-thing case with overwriting, a.pdf is this run's copy and a_1.pdf is a
        // folder, so both are passed over, and a_2.pdf, an earlier run's file, is taken.
        const std::string chosen = ChooseOutputPath(
            dir / "a.pdf", c.replace,
            [&placed](const std::string& path) { return placed.count(path) != 0; });
        EXPECT_EQ(chosen, dir / c.expected);
    }
}

}  // namespace
