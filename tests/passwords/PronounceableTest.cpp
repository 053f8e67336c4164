/*
 * Checks the pronounceable-word generator and the tables it relies on. The first two tests check
 * the unit table, its flags, the frequency list and samples of the digram table. The remaining
 * tests generate words under seeded and system randomness and check letter rules, length bounds,
 * refused bounds, first-call seeding, carried-over units and exact outputs for fixed seeds. The
 * fixture saves the generator's state in SetUp and restores it, together with system randomness,
 * in TearDown, so no test sees another's leftovers.
 */
#include "passwords/Pronounceable.h"

#include "passwords/PronounceableTables.h"
#include "passwords/RandomSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace pronounceable;

// Linear search of kUnits by spelling. On a miss it records a non-fatal failure and returns 0, the
// index of "a" per the order checked below, so the calling test keeps running.
int UnitIndex(const std::string& letters) {
    for (int i = 0; i < kUnitCount; ++i) {
        if (letters == kUnits[i].letters) {
            return i;
        }
    }
    ADD_FAILURE() << "no unit " << letters;
    return 0;
}

// The first unit picks the row of kDigram and the second unit picks the column.
std::uint8_t DigramOf(const std::string& first, const std::string& second) {
    return kDigram[UnitIndex(first)][UnitIndex(second)];
}

class PronounceableTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = GetPronounceableStateForTesting(); }
    void TearDown() override {
        SetPronounceableStateForTesting(saved_);
        UseSystemRandomness();
    }

    // A fresh-process state with the sequence at `seed`.
    static void StartSeeded(std::int32_t seed, PronounceableState state = {}) {
        // Sets the sequence first and then the state. Passing the default `{}` gives a state whose
        // first call still reseeds. The tests here use a true fourth field for a state past that
        // first call.
        UseSeededSequence(seed);
        SetPronounceableStateForTesting(state);
    }

  private:
    PronounceableState saved_;
};

TEST_F(PronounceableTest, UnitTableAndFrequencyList) {
    std::string order;
    // Each unit's length field must match its spelling, so "ch" has length 2.
    for (const Unit& unit : kUnits) {
        EXPECT_EQ(std::string(unit.letters).size(), unit.length);
        order += std::string(unit.letters) + " ";
    }
    // The string fixes each unit's index as its position: 34 units, with "a" at 0 and "ck" last.
    EXPECT_EQ(order,
              "a b c d e f g h i j k l m n o p r s t u v w x y z ch gh ph rh sh th wh qu ck ");
    // Any unit missing from this map must have flags equal to 0.
    const std::map<std::string, int> expectedFlags = {
        {"a", kVowel},
        {"e", kVowel | kNoFinalSplit},
        {"i", kVowel},
        {"o", kVowel},
        {"u", kVowel},
        {"y", kVowel | kAlternateVowel},
        {"x", kNotBeginSyllable},
        {"ck", kNotBeginSyllable},
    };
    for (const Unit& unit : kUnits) {
        const auto found = expectedFlags.find(unit.letters);
        EXPECT_EQ(unit.flags, found == expectedFlags.end() ? 0 : found->second) << unit.letters;
    }

    const std::map<std::string, int> expectedCounts = {
        {"a", 10}, {"b", 8},  {"c", 12}, {"d", 12}, {"e", 12}, {"f", 8},  {"g", 8},
        {"h", 6},  {"i", 10}, {"j", 8},  {"k", 8},  {"l", 6},  {"m", 6},  {"n", 10},
        {"o", 10}, {"p", 6},  {"r", 10}, {"s", 8},  {"t", 10}, {"u", 6},  {"v", 8},
        {"w", 8},  {"x", 1},  {"y", 8},  {"z", 1},  {"ch", 1}, {"gh", 1}, {"ph", 1},
        {"rh", 1}, {"sh", 2}, {"th", 1}, {"wh", 1}, {"qu", 1}, {"ck", 1},
    };
    // The list is sorted by unit index and holds each index as often as expectedCounts says. Those
    // counts sum to 210 entries, so "c" fills 12 of them and "x" fills 1.
    EXPECT_TRUE(std::is_sorted(std::begin(kUnitFrequencyList), std::end(kUnitFrequencyList)));
    std::map<std::string, int> counts;
    for (std::uint8_t unit : kUnitFrequencyList) {
        // Fatal guard so an out-of-range entry stops the test before it indexes kUnits.
        ASSERT_LT(unit, kUnitCount);
        ++counts[kUnits[unit].letters];
    }
    EXPECT_EQ(counts, expectedCounts);
}

TEST_F(PronounceableTest, DigramTableSamples) {
    for (const char* second : {"a", "e", "o", "gh", "rh", "wh"}) {
        EXPECT_EQ(DigramOf("a", second), kIllegalPair) << "a" << second;
    }
    EXPECT_EQ(DigramOf("a", "h"), kNotBegin | kBreak | kNotEnd);
    EXPECT_EQ(DigramOf("a", "qu"), kBreak | kNotEnd);
    EXPECT_EQ(DigramOf("b", "l"), kBegin | kSuffix | kNotEnd);
    EXPECT_EQ(DigramOf("w", "l"), kNotBegin | kPrefix | kSuffix);
    EXPECT_EQ(DigramOf("ck", "s"), kNotBegin);
    EXPECT_EQ(DigramOf("sh", "t"), kSuffix);
    // After qu only a, e, i and o; after rh only the vowels, each as the start of a syllable.
    for (int second = 0; second < kUnitCount; ++second) {
        const std::string letters = kUnits[second].letters;
        const bool afterQu = letters == "a" || letters == "e" || letters == "i" || letters == "o";
        EXPECT_EQ(DigramOf("qu", letters) == kIllegalPair, !afterQu) << "qu" << letters;
        const bool vowel = (kUnits[second].flags & kVowel) != 0;
        EXPECT_EQ(DigramOf("rh", letters), vowel ? kBegin | kNotEnd : kIllegalPair) << letters;
    }
}

// Letter-level properties every word must have. The u of qu is part of a consonant unit.
::testing::AssertionResult WellFormed(const std::string& word) {
    // `rfind(s, 0) == 0` is a prefix test, so this rejects words starting with x or ck.
    if (word.rfind("x", 0) == 0 || word.rfind("ck", 0) == 0) {
        return ::testing::AssertionFailure() << word << " begins with x or ck";
    }
    if (word.find("aa") != std::string::npos) {
        return ::testing::AssertionFailure() << word << " contains aa";
    }
    std::string vowelMap;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (c < 'a' || c > 'z') {
            return ::testing::AssertionFailure() << word << " has a character other than a-z";
        }
        // A q must have a following u, including when q is the last letter.
        if (c == 'q' && (i + 1 == word.size() || word[i + 1] != 'u')) {
            return ::testing::AssertionFailure() << word << " has a q without u";
        }
        // The u after a q maps to '-'. For "queue" the map is "--vvv", and the run at position 2
        // starts with e, so the word fails.
        const bool quU = c == 'u' && i > 0 && word[i - 1] == 'q';
        vowelMap += std::string("aeiouy").find(c) != std::string::npos && !quU ? 'v' : '-';
    }
    for (std::size_t i = 0; i + 2 < word.size(); ++i) {
        // A run that starts with y is allowed. For "yea" the map is "vvv", but word[0] is 'y', so
        // the word passes.
        if (vowelMap.compare(i, 3, "vvv") == 0 && word[i] != 'y') {
            return ::testing::AssertionFailure() << word << " has three vowels in a row";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(PronounceableTest, WordsAreWellFormedAndWithinBounds) {
    struct Bounds {
        int min, max;
    };
    // The bounds cover a single length, a normal range, very short words and very long words.
    for (const Bounds bounds : {Bounds{5, 5}, Bounds{10, 14}, Bounds{1, 3}, Bounds{60, 64}}) {
        for (bool seeded : {true, false}) {
            if (seeded) {
                StartSeeded(4711);
            } else {
                UseSystemRandomness();
            }
            std::set<std::size_t> lengths;
            std::set<std::string> distinct;
            // 4000 words per bounds and randomness pair.
            for (int i = 0; i < 4000; ++i) {
                std::string word;
                ASSERT_TRUE(GeneratePronounceable(bounds.min, bounds.max, word));
                ASSERT_TRUE(WellFormed(word));
                ASSERT_GE(word.size(), static_cast<std::size_t>(bounds.min));
                ASSERT_LE(word.size(), static_cast<std::size_t>(bounds.max));
                lengths.insert(word.size());
                distinct.insert(word);
            }
            // Every length in range must occur. For {10, 14} that is five lengths, and for {5, 5}
            // it is one.
            EXPECT_EQ(lengths.size(), static_cast<std::size_t>(bounds.max - bounds.min + 1));
            // Almost all words must be distinct when the maximum is at least 5. Words of length 1
            // to 3 allow far fewer, so only more than 20 are required there.
            EXPECT_GT(distinct.size(), bounds.max >= 5 ? 3900u : 20u);
        }
    }
}

TEST_F(PronounceableTest, LongestWords) {
    StartSeeded(99);
    std::string word;
    // Both bounds are set to the longest length the generator offers.
    ASSERT_TRUE(
        GeneratePronounceable(kLongestPronounceableLength, kLongestPronounceableLength, word));
    EXPECT_EQ(word.size(), static_cast<std::size_t>(kLongestPronounceableLength));
    EXPECT_TRUE(WellFormed(word));
}

TEST_F(PronounceableTest, RefusedBoundsLeaveTheOutputAndTheSequenceAlone) {
    struct Bounds {
        int min, max;
    };
    // The refused bounds are min above max, zero, negative, and maximums of 256 and larger. A
    // maximum of 64 is accepted in the test above.
    for (const Bounds bounds : {Bounds{14, 10}, Bounds{0, 0}, Bounds{-1, 10}, Bounds{5, 256},
                                Bounds{300, 400}, Bounds{5, 1 << 30}}) {
        // The state's true fourth field keeps the first-call reseeding from drawing.
        StartSeeded(3, {0, 0, 0, true});
        std::string word = "unchanged";
        EXPECT_FALSE(GeneratePronounceable(bounds.min, bounds.max, word));
        EXPECT_EQ(word, "unchanged");
        // Reseeds to 3 and records the next draw, then reseeds again. If the refused call drew
        // anything, the following draw would differ.
        SeedRandom(3);
        const int expectedNext = DrawRandom();
        SeedRandom(3);
        EXPECT_FALSE(GeneratePronounceable(bounds.min, bounds.max, word));
        EXPECT_EQ(DrawRandom(), expectedNext) << "a refused call drew from the sequence";
    }
}

TEST_F(PronounceableTest, FirstCallSeedsFromLastSeedOnce) {
    // A fresh process: the first call puts the sequence back to the last clock seed.
    StartSeeded(126);
    // These 7 draws are discarded by the first call's reseeding, so the word equals the one made
    // without them.
    for (int i = 0; i < 7; ++i) {
        DrawRandom();
    }
    std::string first;
    ASSERT_TRUE(GeneratePronounceable(10, 14, first));
    StartSeeded(126);
    std::string again;
    ASSERT_TRUE(GeneratePronounceable(10, 14, again));
    EXPECT_EQ(first, again);

    // The length is the first draw after that seeding.
    SeedRandom(126);
    // With bounds 10 to 14 there are five lengths, so the length is 10 plus the draw mod 5. A draw
    // of 7 gives 12.
    EXPECT_EQ(first.size(), static_cast<std::size_t>(10 + DrawRandom() % 5));

    // Later calls do not seed: different sequence states give different words.
    std::set<std::string> words;
    // Each state is marked as past its first call. Four different seeds must give four different
    // words.
    for (std::uint32_t state : {1u, 2u, 3u, 4u}) {
        SetPronounceableStateForTesting({0, 0, 0, true});
        SeedRandom(state);
        std::string word;
        ASSERT_TRUE(GeneratePronounceable(10, 14, word));
        words.insert(word);
    }
    EXPECT_EQ(words.size(), 4u);
}

TEST_F(PronounceableTest, PendingUnitsOpenTheNextWord) {
    // "th" held over from an earlier word starts the next one unless that syllable is rejected.
    const int th = UnitIndex("th");
    int startsWithTh = 0;
    for (std::int32_t seed = 0; seed < 200; ++seed) {
        // State {1, th, 0, true} holds one pending unit, "th", for the next word.
        StartSeeded(seed, {1, th, 0, true});
        std::string word;
        ASSERT_TRUE(GeneratePronounceable(10, 14, word));
        startsWithTh += word.rfind("th", 0) == 0 ? 1 : 0;
    }
    // More than 150 of the 200 seeds must open with "th". The rest are seeds where that syllable
    // was rejected.
    EXPECT_GT(startsWithTh, 150);
}

TEST_F(PronounceableTest, PendingPairLongerThanTheWordDoesNotHang) {
    // A held pair whose opening unit fills the whole word could never be completed.
    const int a = UnitIndex("a");
    for (const char* opening : {"ch", "b", "th"}) {
        for (int length : {1, 2}) {
            // Two pending units, with `opening` before "a", while the word length is only 1 or 2.
            // The call must still return a well-formed word of exactly that length.
            StartSeeded(length, {2, a, UnitIndex(opening), true});
            std::string word;
            ASSERT_TRUE(GeneratePronounceable(length, length, word));
            EXPECT_EQ(word.size(), static_cast<std::size_t>(length));
            EXPECT_TRUE(WellFormed(word));
        }
    }
}

// Fixed words for a few seeds: every draw, check and carried unit of the syllable routine shows
// in them, so a rework of that routine must leave them exactly as they are.
TEST_F(PronounceableTest, FixedWordsForFixedSeeds) {
    struct Case {
        std::int32_t seed;
        int minLength;
        int maxLength;
        // Six words from consecutive calls after one StartSeeded, so the first call reseeds and
        // each later call continues the sequence.
        std::vector<std::string> words;  // consecutive words of one fresh process
    } cases[] = {
        {126,
         10,
         14,
         {"eacjudeoju", "nornoswockoycs", "almijmitdeb", "aphipsosamcout", "isyuforilini",
          "tanrejrydgirfa"}},
        {1, 5, 5, {"yuild", "iphcy", "hywue", "cridd", "cremi", "ribna"}},
        {20261212,
         8,
         40,
         {"voksalpa", "drunpishyookjeosuglobevpadcumoafo", "cyavwivjiafvaurthya", "tebocijetsyako",
          "zuneogreosloocenquavikfobsijsoadondi", "radfemyogniuzkophomogy"}},
        {7, 1, 3, {"ka", "daw", "o", "o", "a", "efy"}},
        {99,
         30,
         60,
         {"pawbidetjawwyhochiregfegivyedsodcevavdomridjozdyfr",
          "pifeskovdicknadwymbonyevfaivwalsibavi",
          "ockethsirdiofwebrafipnitukigmuceccithavteefowbyo",
          "celvyeadrohocitiphlymiltejebimtatbodbyomkecastiocyesh",
          "miheicnojboictabtejfijathshackwojiliji",
          "pobfomsymmegnarwyfriwywinthedkotpoawrufwoikbodphiftonajbyd"}},
    };
    // Each case starts from the default state, so every case's first call goes through the
    // reseeding.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        StartSeeded(c.seed);
        std::vector<std::string> words;
        for (int i = 0; i < 6; ++i) {
            std::string word;
            ASSERT_TRUE(GeneratePronounceable(c.minLength, c.maxLength, word));
            words.push_back(word);
        }
        EXPECT_EQ(words, c.words);
    }
}

}  // namespace
