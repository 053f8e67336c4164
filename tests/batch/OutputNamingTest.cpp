#include "batch/OutputNaming.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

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
    for (const auto& c : cases) {
        const CFilename::Parts parts = CFilename(c.path).SplitPath();
        EXPECT_EQ(parts.drive, c.expected.drive) << c.path;
        EXPECT_EQ(parts.directory, c.expected.directory) << c.path;
        EXPECT_EQ(parts.name, c.expected.name) << c.path;
        EXPECT_EQ(parts.extension, c.expected.extension) << c.path;
    }
    const CFilename::Parts tooLong =
        CFilename("/out/" + std::string(256, 'n') + ".pdf").SplitPath();
    EXPECT_TRUE(tooLong.directory.empty() && tooLong.name.empty() && tooLong.extension.empty());
}

TEST(OutputNamingTest, MakeOutputPathAddsOneSeparator) {
    EXPECT_EQ(MakeOutputPath("/out", "report.pdf"), "/out/report.pdf");
    EXPECT_EQ(MakeOutputPath("/out/", "report.pdf"), "/out/report.pdf");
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
    const std::string component = path.substr(out.Path().size() + 1);
    EXPECT_LE(component.size(), 255u);
    EXPECT_EQ(component, std::string(249, 'a') + "_1.pdf");  // the cut character is whole
    EXPECT_FALSE(PathExists(path));
    out.WriteFile(component, "x");  // the path can really be created
    EXPECT_TRUE(PathExists(path));
}

}  // namespace
