// The progress line of secure: fitted to the terminal, the name shortened but never dropped,
// the bar full only when the last document is done.
#include "ProgressLine.h"

#include <gtest/gtest.h>

namespace {

// Counts UTF-8 characters rather than bytes: every byte whose top two bits are not 10 starts a
// character, so "ä" (two bytes) counts once.
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (const char c : text) {
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return columns;
}

TEST(ProgressLineTest, FitsTheWidthAndKeepsBothEndsOfTheName) {
    const std::string longName =
        "2026-quarterly-report-of-the-northern-region-with-all-appendices-final-v7.pdf";
    struct Case {
        std::string name;
        int width;
    } cases[] = {
        {longName, 80},
        {longName, 40},
        {longName, 21},
        {"a.pdf", 80},
        {"übersicht-der-verträge-für-das-jahr-zweitausendsechsundzwanzig-ärger.pdf", 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " in " + std::to_string(c.width));
        const std::string line = ProgressLine(3, 1200, c.name, c.width);
        // The line must stay at least one column short of the width, so at width 80 it may hold no
        // more than 79 columns.
        EXPECT_LE(Columns(line), static_cast<std::size_t>(c.width - 1)) << line;
        EXPECT_NE(line.find("3/1200 "), std::string::npos) << line;
        // 7 is the length of "3/1200 ", so shown is everything after the counter: the name as
        // drawn.
        const std::string shown = line.substr(line.find("3/1200 ") + 7);
        if (shown == c.name) {
            continue;
        }
        // Shortened in the middle: the start and the end (with the extension) are kept.
        EXPECT_EQ(shown.substr(0, 2), c.name.substr(0, 2)) << line;
        EXPECT_TRUE(c.name.ends_with(shown.substr(shown.find("...") + 3))) << line;
        // Even at width 21 the shortened name keeps at least 7 columns, the three dots included.
        EXPECT_GE(Columns(shown), 7u) << line;
    }
    // With nothing done the 20 cells between the brackets are all dots, and a short name is shown
    // whole after the counter.
    EXPECT_EQ(ProgressLine(0, 2, "a.pdf", 80), "[....................] 0/2 a.pdf");
}

TEST(ProgressLineTest, TheBarIsFullOnlyWhenTheLastDocumentIsDone) {
    struct Case {
        int done;
        int total;
        std::string bar;
    } cases[] = {
        {0, 4, "[....................]"},      {1, 4, "[#####...............]"},
        {3, 4, "[###############.....]"},      {4, 4, "[####################]"},
        {999, 1000, "[###################.]"}, {0, 0, "[....................]"},
    };
    // The first 22 bytes are the 20 cells and their two brackets; 1 of 4 fills 5 cells, 999 of
    // 1000 fills only 19, and 0 of 0 shows an empty bar.
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressLine(c.done, c.total, "x.pdf", 80).substr(0, 22), c.bar)
            << c.done << "/" << c.total;
    }
}

TEST(ProgressLineTest, ShortenInTheMiddleCutsWholeCharacters) {
    EXPECT_EQ(ShortenInTheMiddle("abcdefghij", 10), "abcdefghij");
    // Of 9 columns the dots take 3, leaving 3 characters from the start and 3 from the end.
    EXPECT_EQ(ShortenInTheMiddle("abcdefghijk", 9), "abc...ijk");
    // Each umlaut is two bytes but one column: 8 columns minus the dots leave 5 characters, 3
    // before and 2 after, and no character is split.
    EXPECT_EQ(ShortenInTheMiddle("äöüäöüäöüäöü", 8), "äöü...öü");
}

}  // namespace
