/*
 * Tests the password generator against the seeded draw sequence: a test seeds the sequence,
 * records the same draws again through DrawsFrom, and predicts each character from them with the
 * character sets below. The random source, the local clock hook and the pronounceable state are
 * all process-wide. SetUp and TearDown save and restore them, and a test that reads draws before
 * generating must seed the sequence again before the generator runs. Batch tests go through
 * GeneratePassword, which records every password it hands out in UsedPasswords. Those tests run
 * under both the system source and a clock-seeded one.
 */
#include "passwords/PasswordGenerator.h"

#include "passwords/Pronounceable.h"
#include "passwords/RandomSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Predicted characters are taken from these sets by index, draw % 26 or draw % 10, so their order
// must match the generator's.
const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kLower = "abcdefghijklmnopqrstuvwxyz";
const std::string kDigits = "0123456789";

class PasswordGeneratorTest : public ::testing::Test {
  protected:
    // The pronounceable state is saved because tests overwrite it with fixed values. Seeding 1
    // makes every test start from the same draws.
    void SetUp() override {
        saved_ = GetPronounceableStateForTesting();
        UseSeededSequence(1);
    }
    // Each global a test may have changed is put back, so that tests do not depend on their order.
    void TearDown() override {
        SetLocalClockForTesting({});
        SetPronounceableStateForTesting(saved_);
        UseSystemRandomness();
    }

    // The next draws of the sequence from `state` on.
    static std::vector<int> DrawsFrom(std::uint32_t state, int count) {
        SeedRandom(state);
        std::vector<int> draws;
        for (int i = 0; i < count; ++i) {
            draws.push_back(DrawRandom());
        }
        return draws;
    }

  private:
    PronounceableState saved_;
};

// The symbols are compared as byte codes in order, because a draw picks a symbol by its index, d %
// 31.
TEST_F(PasswordGeneratorTest, SymbolSet) {
    const std::vector<int> codes = {126, 96, 33, 64, 35, 36, 37,  94, 38,  42, 40,
                                    41,  45, 95, 61, 43, 91, 123, 93, 125, 92, 124,
                                    59,  58, 39, 44, 60, 46, 62,  47, 63};
    ASSERT_EQ(SymbolSet.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned char>(SymbolSet[i]), codes[i]) << i;
    }
}

TEST_F(PasswordGeneratorTest, PatternDrawOrder) {
    // Seeded with 1: the first draw gives the length, the next five the digits.
    SeedRandom(1);
    // On success the old contents must be replaced, not appended to.
    std::string out = "old";
    ASSERT_TRUE(GenerateFromPattern(out, "99999", 5, 5));
    const std::vector<int> draws = DrawsFrom(1, 6);
    EXPECT_EQ(draws[0], 41);
    std::string expected;
    for (int i = 1; i <= 5; ++i) {
        expected += static_cast<char>('0' + draws[static_cast<std::size_t>(i)] % 10);
    }
    EXPECT_EQ(out, expected);
}

TEST_F(PasswordGeneratorTest, EveryClassDrawsAsDocumented) {
    const std::string symbols(SymbolSet);
    // The character each key makes from its draws (one or two).
    struct KeyCase {
        char key;
        int draws;
        std::function<char(int, int)> expected;
    };
    // The first draw % 8 picks the class: 0 or 4 upper case, 1 or 6 lower case, 2 or 5 a digit,
    // otherwise a symbol. For example, first 13 gives 5, a digit, which is kDigits[second % 10].
    const auto anyCharacter = [&](int first, int second) {
        switch (first % 8) {
            case 0:
            case 4:
                return kUpper[static_cast<std::size_t>(second % 26)];
            case 1:
            case 6:
                return kLower[static_cast<std::size_t>(second % 26)];
            case 2:
            case 5:
                return kDigits[static_cast<std::size_t>(second % 10)];
            default:
                return symbols[static_cast<std::size_t>(second % 31)];
        }
    };
    const KeyCase cases[] = {
        {'9', 1, [](int d, int) { return kDigits[static_cast<std::size_t>(d % 10)]; }},
        {'L', 1, [](int d, int) { return kLower[static_cast<std::size_t>(d % 26)]; }},
        {'U', 1, [](int d, int) { return kUpper[static_cast<std::size_t>(d % 26)]; }},
        {'S', 1, [&](int d, int) { return symbols[static_cast<std::size_t>(d % 31)]; }},
        {'C', 2,
         [](int first, int second) {
             // An even first draw picks lower case and an odd one upper case; the second draw
             // picks the letter.
             return (first % 2 == 0 ? kLower : kUpper)[static_cast<std::size_t>(second % 26)];
         }},
        {'N', 2,
         [](int first, int second) {
             // The first draw % 6 picks the class: 0 or 3 upper case, 1 or 5 lower case, 2 or 4 a
             // digit. For example, first 8 gives 2, so kDigits[second % 10].
             switch (first % 6) {
                 case 0:
                 case 3:
                     return kUpper[static_cast<std::size_t>(second % 26)];
                 case 1:
                 case 5:
                     return kLower[static_cast<std::size_t>(second % 26)];
                 default:
                     return kDigits[static_cast<std::size_t>(second % 10)];
             }
         }},
        {'A', 2, anyCharacter},
        // Keys are case-sensitive; lower-case letters and everything else mean any character.
        {'l', 2, anyCharacter},
        {'c', 2, anyCharacter},
        {' ', 2, anyCharacter},
        {'\xE9', 2, anyCharacter},
    };
    for (const KeyCase& c : cases) {
        for (std::uint32_t state : {1u, 7u, 0xDEADBEEFu}) {
            // One length draw, at most two draws for each of 40 characters, and one more for the
            // check after the loop: 82 in all.
            const std::vector<int> draws = DrawsFrom(state, 1 + 2 * 40 + 1);
            SeedRandom(state);
            std::string out;
            // A pattern of five copies of the key repeats to 40 characters, so every position uses
            // the same class.
            ASSERT_TRUE(GenerateFromPattern(out, std::string(5, c.key), 40, 40));
            ASSERT_EQ(out.size(), 40u);
            for (std::size_t i = 0; i < out.size(); ++i) {
                // Character i starts at draw 1 + i × (draws per key). For a two-draw key at i = 3
                // that is draws 7 and 8.
                const std::size_t first = 1 + i * static_cast<std::size_t>(c.draws);
                EXPECT_EQ(out[i], c.expected(draws[first], draws[first + 1]))
                    << "key '" << c.key << "' position " << i;
            }
            // Exactly one length draw and the class's draws per character were used.
            EXPECT_EQ(DrawRandom(), draws[1 + 40 * static_cast<std::size_t>(c.draws)])
                << "key '" << c.key << "'";
        }
    }
}

TEST_F(PasswordGeneratorTest, PatternRepeatsAndTruncates) {
    // Maps a character back to the key that could make it, with '?' for any character outside the
    // four sets.
    const auto classOf = [](char c) {
        if (kDigits.find(c) != std::string::npos) {
            return '9';
        }
        if (kLower.find(c) != std::string::npos) {
            return 'L';
        }
        if (kUpper.find(c) != std::string::npos) {
            return 'U';
        }
        return SymbolSet.find(c) != std::string_view::npos ? 'S' : '?';
    };
    struct Case {
        std::string pattern;
        int length;
        std::string classes;
    };
    // The pattern is repeated from its start when shorter than the length, and cut when longer.
    const Case cases[] = {
        {"9LUS", 10, "9LUS9LUS9L"},  // repeated from the start
        {"99999LLLLL", 5, "99999"},  // the tail is not used
        {"SU9L9", 5, "SU9L9"},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 50; ++i) {
            std::string out;
            ASSERT_TRUE(GenerateFromPattern(out, c.pattern, c.length, c.length));
            std::string classes;
            for (char ch : out) {
                classes += classOf(ch);
            }
            EXPECT_EQ(classes, c.classes) << out;
        }
    }
    // The default pattern at length 12 uses the keys C A 9 S C C 9 N C A 9 S: positions 2 and
    // 10 are digits, 3 and 11 symbols, 0, 4, 5 and 8 letters.
    for (int i = 0; i < 200; ++i) {
        std::string out;
        ASSERT_TRUE(GenerateFromPattern(out, "CA9SCC9N", 12, 12));
        // Position 6 is the pattern's third '9', so it is a digit too.
        for (std::size_t position : {2u, 6u, 10u}) {
            EXPECT_EQ(classOf(out[position]), '9') << out;
        }
        for (std::size_t position : {3u, 11u}) {
            EXPECT_EQ(classOf(out[position]), 'S') << out;
        }
        for (std::size_t position : {0u, 4u, 5u, 8u}) {
            EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(out[position]))) << out;
        }
        // Position 7 comes from key N, which may give a letter or a digit.
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(out[7]))) << out;
    }
}

// An empty pattern, a minimum above the maximum, a negative minimum, or a maximum past the longest
// pattern password must each be refused.
TEST_F(PasswordGeneratorTest, RefusedPatternBoundsLeaveTheOutput) {
    struct Case {
        std::string pattern;
        int min, max;
    };
    const Case cases[] = {
        {"", 5, 5}, {"A", 14, 10}, {"A", -3, 5}, {"A", 5, kLongestPatternPassword + 1}};
    for (const Case& c : cases) {
        // The first draw of seed 9 is taken first and the sequence is seeded again, so the check
        // after the call shows the refusal drew nothing.
        const int firstDraw = DrawsFrom(9, 1)[0];
        std::string out = "unchanged";
        SeedRandom(9);
        EXPECT_FALSE(GenerateFromPattern(out, c.pattern, c.min, c.max));
        EXPECT_EQ(out, "unchanged");
        EXPECT_EQ(DrawRandom(), firstDraw);
    }
}

// Methods 2 and 3 must match the pattern "A" or "N" after one draw thrown away, and they ignore
// the pattern in the settings.
TEST_F(PasswordGeneratorTest, MethodsTwoAndThreeDiscardOneDraw) {
    struct Case {
        std::int32_t method;
        const char* key;
    };
    for (const Case c : {Case{kMethodLettersDigitsSymbols, "A"}, Case{kMethodLettersDigits, "N"}}) {
        SeedRandom(5);
        std::string out;
        ASSERT_TRUE(GenerateCandidate(c.method, "ignored", 10, 14, out));
        SeedRandom(5);
        // This skips the draw the method discards, so both generators start from the same point.
        DrawRandom();
        std::string expected;
        ASSERT_TRUE(GenerateFromPattern(expected, c.key, 10, 14));
        EXPECT_EQ(out, expected);
    }
}

TEST_F(PasswordGeneratorTest, PronounceableMethods) {
    // Every candidate starts from the same pronounceable state and seed 77, so methods differ only
    // in how they treat the word.
    const PronounceableState state{0, 0, 0, true};
    const auto candidate = [&](std::int32_t method) {
        SetPronounceableStateForTesting(state);
        SeedRandom(77);
        std::string out;
        EXPECT_TRUE(GenerateCandidate(method, "", 10, 14, out));
        return out;
    };
    const std::string word = candidate(kMethodPronounceable);
    // Every method other than 1 to 4 generates as 0.
    EXPECT_EQ(candidate(7), word);
    EXPECT_EQ(candidate(-1), word);

    // Method 1: the same word, then one draw per character: even upper case, odd lower case.
    const std::string mixed = candidate(kMethodPronounceableMixedCase);
    // This rebuilds the mixed-case word by hand: the same word, then one draw per character, where
    // an even draw upper-cases it.
    SetPronounceableStateForTesting(state);
    SeedRandom(77);
    std::string again;
    ASSERT_TRUE(GeneratePronounceable(10, 14, again));
    std::string expected = again;
    for (char& c : expected) {
        if (DrawRandom() % 2 == 0) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    EXPECT_EQ(mixed, expected);
    EXPECT_NE(mixed, word);
}

TEST_F(PasswordGeneratorTest, RefusedSettingsDrawNothing) {
    struct Case {
        std::int32_t method;
        std::string pattern;
        int min, max;
        bool accepted;
    };
    // Refused cases must leave the output, UsedPasswords and the sequence untouched. Method 9
    // generates as method 0, so the pronounceable length limit refuses it; method 2 accepts a
    // length of 1000 because its limit is the pattern one.
    const Case cases[] = {
        {kMethodLettersDigits, "", 5, 5, true},  // methods 0 to 3 ignore the pattern
        {kMethodPronounceable, "", 5, 5, true},
        {kMethodCustomPattern, "ABCDE", 5, 5, true},
        {kMethodCustomPattern, "ABCD", 10, 14, false},  // pattern too short
        {kMethodLettersDigits, "CA9SCC9N", 4, 10, false},
        {kMethodLettersDigits, "CA9SCC9N", 10, 4, false},
        {kMethodLettersDigits, "CA9SCC9N", 14, 10, false},  // reversed bounds
        {kMethodPronounceable, "", 10, kLongestPronounceableLength + 1, false},
        {kMethodPronounceableMixedCase, "", 10, 1000, false},
        {9, "", 10, 1000, false},
        {kMethodLettersDigitsSymbols, "", 10, 1000, true},
        {kMethodLettersDigitsSymbols, "", 10, kLongestPatternPassword + 1, false},
    };
    for (const Case& c : cases) {
        PasswordGeneratorSettings settings;
        settings.Method = c.method;
        settings.Pattern = c.pattern;
        settings.MinLength = c.min;
        settings.MaxLength = c.max;
        const int firstDraw = DrawsFrom(11, 1)[0];
        SetPronounceableStateForTesting({0, 0, 0, true});
        SeedRandom(11);
        std::string out = "unchanged";
        EXPECT_EQ(GeneratePassword(settings, out), c.accepted)
            << c.method << " " << c.pattern << " " << c.min << "-" << c.max;
        if (!c.accepted) {
            EXPECT_EQ(out, "unchanged");
            EXPECT_TRUE(settings.UsedPasswords.empty());
            EXPECT_EQ(DrawRandom(), firstDraw);
        } else {
            EXPECT_GE(out.size(), static_cast<std::size_t>(c.min));
            EXPECT_LE(out.size(), static_cast<std::size_t>(c.max));
            // Each accepted password is recorded exactly once in UsedPasswords.
            EXPECT_EQ(settings.UsedPasswords.count(out), 1u);
        }
    }
}

TEST_F(PasswordGeneratorTest, SeedForBatchSkipsOneThrowAwayPassword) {
    // The last seed is set to 321. The test then reproduces what SeedForBatch is expected to do
    // from it: seed 321 and throw away one method 2 candidate of 5 to 128 characters.
    UseSeededSequence(321);
    SeedRandom(321);
    std::string scratch;
    ASSERT_TRUE(GenerateCandidate(kMethodLettersDigitsSymbols, "", 5, 128, scratch));
    const int expectedNext = DrawRandom();
    // Seeding 99 first shows that SeedForBatch seeds again from the last seed instead of going on
    // from the current state.
    SeedRandom(99);
    SeedForBatch();
    EXPECT_EQ(LastSeed(), 321);
    EXPECT_EQ(DrawRandom(), expectedNext);
}

// How the sequence is drawn in a batch test.
enum class Source { kSystem, kTickingClock };

// The tick count goes into the caller's variable. The day, hour, minute and second follow from it:
// tick 90061 gives day 2, 01:01:01. The day wraps after 28 days.
void UseSource(Source source, int& clockReads) {
    clockReads = 0;
    if (source == Source::kSystem) {
        SetLocalClockForTesting({});
        UseSystemRandomness();
        return;
    }
    // Clock seeding as designed, with a clock that moves on one second per reading.
    SetLocalClockForTesting([&clockReads]() -> std::optional<std::tm> {
        const int tick = clockReads++;
        std::tm t{};
        t.tm_mday = 1 + tick / 86400 % 28;
        t.tm_hour = tick / 3600 % 24;
        t.tm_min = tick / 60 % 60;
        t.tm_sec = tick % 60;
        return t;
    });
    UseClockSeededSequence();
}

// 3000 documents with two passwords each is 6000 five-character words, enough for pronounceable
// candidates to collide and force retries under both sources.
TEST_F(PasswordGeneratorTest, NoRepeatsWithinABatch) {
    // Short pronounceable words repeat often as candidates; both passwords of every document and
    // all of the batch stay distinct, mixed-case ones compared after their case was drawn.
    for (std::int32_t method : {kMethodPronounceable, kMethodPronounceableMixedCase}) {
        for (Source source : {Source::kSystem, Source::kTickingClock}) {
            int clockReads = 0;
            UseSource(source, clockReads);
            PasswordGeneratorSettings settings;
            settings.Method = method;
            settings.MinLength = 5;
            settings.MaxLength = 5;
            constexpr std::size_t kDocuments = 3000;
            SeedForBatch();
            // The used set is cleared and sized for the batch before the first document.
            ResetUsedPasswords(settings, kDocuments);
            std::set<std::string> handedOut;
            for (std::size_t document = 0; document < kDocuments; ++document) {
                std::string open;
                std::string permissions;
                ASSERT_TRUE(GeneratePassword(settings, open));
                ASSERT_TRUE(GeneratePassword(settings, permissions));
                EXPECT_NE(open, permissions);
                EXPECT_TRUE(handedOut.insert(open).second) << open;
                EXPECT_TRUE(handedOut.insert(permissions).second) << permissions;
            }
            EXPECT_EQ(settings.UsedPasswords.size(), handedOut.size());
            if (source == Source::kTickingClock) {
                EXPECT_GT(clockReads, 2) << "no candidate repeated, the retries went untested";
            }
            // A new batch may hand out the same passwords again.
            ResetUsedPasswords(settings, kDocuments);
            EXPECT_TRUE(settings.UsedPasswords.empty());
        }
    }
}

// Marks every five-digit password as used. "%05d" pads with zeros (17 gives "00017"), and the
// 6-byte buffer holds five digits and the terminating NUL.
PasswordGeneratorSettings AllFiveDigitPasswordsUsed() {
    PasswordGeneratorSettings settings;
    settings.Method = kMethodCustomPattern;
    settings.Pattern = "99999";
    settings.MinLength = 5;
    settings.MaxLength = 5;
    ResetUsedPasswords(settings, 100000);
    for (int n = 0; n < 100000; ++n) {
        char digits[6];
        std::snprintf(digits, sizeof(digits), "%05d", n);
        settings.UsedPasswords.insert(digits);
    }
    return settings;
}

// All but three five-digit passwords are used: whatever the sequence, a call either hands out
// one of the three (five digits, as asked) or fails with a repeated candidate in `out`; it never
// widens the lengths past the maximum. With a fixed clock seed every retry restarts the sequence,
// so the space runs dry at once.
TEST_F(PasswordGeneratorTest, AUsedUpSpaceFailsAndNeverExceedsTheMaximum) {
    // Fixed seed runs on the ticking clock source, then switches to a seeded sequence with seed
    // 126.
    const struct {
        const char* name;
        Source source;
        bool fixedSeed;
    } cases[] = {{"system random", Source::kSystem, false},
                 {"clock-seeded sequence", Source::kTickingClock, false},
                 {"fixed seed", Source::kTickingClock, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int clockReads = 0;
        UseSource(c.source, clockReads);
        if (c.fixedSeed) {
            UseSeededSequence(126);
        }
        PasswordGeneratorSettings settings = AllFiveDigitPasswordsUsed();
        for (const char* left : {"00017", "50000", "99999"}) {
            settings.UsedPasswords.erase(left);
        }
        int failures = 0;
        for (int call = 0; call < 20; ++call) {
            std::string out;
            const std::size_t usedBefore = settings.UsedPasswords.size();
            const bool found = GeneratePassword(settings, out);
            // Even a failed call leaves a five-digit candidate in out.
            ASSERT_EQ(out.size(), 5u) << out;
            EXPECT_EQ(out.find_first_not_of(kDigits), std::string::npos) << out;
            // The used set grows by one only on success, yet out is in it either way: a fresh
            // password has just been added, and a failed one repeats a used one.
            EXPECT_EQ(settings.UsedPasswords.size(), usedBefore + (found ? 1u : 0u));
            EXPECT_EQ(settings.UsedPasswords.count(out), 1u);
            failures += found ? 0 : 1;
        }
        // Only three passwords are left, so at most 3 of the 20 calls can succeed, which means 17
        // or more fail.
        EXPECT_GE(failures, 17);
        // MaxLength must stay 5; failing must not widen the settings.
        EXPECT_EQ(settings.MaxLength, 5);
    }
}

// With both bounds at the longest pronounceable length, generation must still succeed at exactly
// that length.
TEST_F(PasswordGeneratorTest, LengtheningStopsAtTheLongestPronounceableWord) {
    PasswordGeneratorSettings settings;
    settings.Method = kMethodPronounceable;
    settings.MinLength = kLongestPronounceableLength;
    settings.MaxLength = kLongestPronounceableLength;
    std::string out;
    ASSERT_TRUE(GeneratePassword(settings, out));
    EXPECT_EQ(out.size(), static_cast<std::size_t>(kLongestPronounceableLength));
}

TEST_F(PasswordGeneratorTest, UsedPasswordsSizedOnceForTheBatch) {
    PasswordGeneratorSettings settings;
    // A leftover entry shows that the reset clears the set as well as sizing it.
    settings.UsedPasswords = {"left over"};
    ResetUsedPasswords(settings, 1000);
    EXPECT_TRUE(settings.UsedPasswords.empty());
    const std::size_t buckets = settings.UsedPasswords.bucket_count();
    // The bucket count is read once after the reset. If 2000 insertions leave it unchanged, the
    // table was sized for two passwords per document at the start.
    EXPECT_GE(buckets, 1200u);
    // Two passwords for each of the 1000 documents fit without rehashing.
    for (int i = 0; i < 2000; ++i) {
        settings.UsedPasswords.insert(std::to_string(i));
    }
    EXPECT_EQ(settings.UsedPasswords.bucket_count(), buckets);
}

}  // namespace
