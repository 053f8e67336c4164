#include "passwords/PasswordStrength.h"

#include "passwords/PasswordGenerator.h"
#include "passwords/RandomSource.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

PasswordGeneratorSettings Generator(std::int32_t method, int minLength, int maxLength,
                                    const std::string& pattern = "CA9SCC9N") {
    PasswordGeneratorSettings generator;
    generator.Method = method;
    generator.MinLength = minLength;
    generator.MaxLength = maxLength;
    generator.Pattern = pattern;
    return generator;
}

// Per character, worked by hand from the alphabets: digit log2 10, letter log2 26, symbol
// log2 31; 'C' one fair bit plus a letter; 'N' a third each of upper, lower, digit; 'A' a quarter
// each of upper, lower, digit, symbol.
const double kDigit = std::log2(10.0);
const double kLetter = std::log2(26.0);
const double kSymbol = std::log2(31.0);
const double kEitherCase = 1.0 + kLetter;
const double kLetterOrDigit = std::log2(3.0) + (2 * kLetter + kDigit) / 3;
const double kAnyCharacter = 2.0 + (2 * kLetter + kDigit + kSymbol) / 4;

TEST(PasswordStrengthTest, CharacterTypesAndPatternsMatchHandComputedBits) {
    struct Case {
        const char* what;
        PasswordGeneratorSettings generator;
        double bits;
        double shortestBits;
    };
    const Case cases[] = {
        // Pattern keys used at length 12: C A 9 S C C 9 N C A 9 S.
        {"pattern CA9SCC9N, 12 characters", Generator(kMethodCustomPattern, 12, 12),
         4 * kEitherCase + 2 * kAnyCharacter + 3 * kDigit + 2 * kSymbol + kLetterOrDigit,
         4 * kEitherCase + 2 * kAnyCharacter + 3 * kDigit + 2 * kSymbol + kLetterOrDigit},
        {"pattern of digits only", Generator(kMethodCustomPattern, 5, 5, "99999"), 5 * kDigit,
         5 * kDigit},
        // Lower-case keys are not class keys: each is any character.
        {"lower-case pattern keys", Generator(kMethodCustomPattern, 6, 6, "luscn"),
         6 * kAnyCharacter, 6 * kAnyCharacter},
        {"letters and digits, 10", Generator(kMethodLettersDigits, 10, 10), 10 * kLetterOrDigit,
         10 * kLetterOrDigit},
        // Four equally likely lengths add two bits to the mean length's figure.
        {"letters, digits and symbols, 5 to 8", Generator(kMethodLettersDigitsSymbols, 5, 8),
         2.0 + 6.5 * kAnyCharacter, 5 * kAnyCharacter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto strength = StrengthOf(c.generator);
        ASSERT_TRUE(strength.has_value());
        EXPECT_NEAR(strength->bits, c.bits, 1e-3);
        EXPECT_NEAR(strength->shortestBits, c.shortestBits, 1e-3);
        EXPECT_FALSE(strength->measured);
    }
}

TEST(PasswordStrengthTest, SettingsThatCannotGenerateHaveNoStrength) {
    EXPECT_FALSE(StrengthOf(Generator(kMethodLettersDigits, 14, 10)));
    EXPECT_FALSE(StrengthOf(Generator(kMethodLettersDigits, 4, 10)));
    EXPECT_FALSE(StrengthOf(Generator(kMethodCustomPattern, 10, 14, "CA9")));
    EXPECT_FALSE(StrengthOf(Generator(kMethodPronounceable, 10, 300)));
}

TEST(PasswordStrengthTest, WeakOnlyWhenTheShortestPasswordsFallBelowTheThreshold) {
    // 19 characters of any kind carry 122 bits; 17 carry 109.
    const auto strong = StrengthOf(Generator(kMethodLettersDigitsSymbols, 19, 24));
    const auto mixed = StrengthOf(Generator(kMethodLettersDigitsSymbols, 17, 24));
    ASSERT_TRUE(strong && mixed);
    EXPECT_EQ(DescribeStrength(*strong).find("weak"), std::string::npos)
        << DescribeStrength(*strong);
    EXPECT_NE(DescribeStrength(*mixed).find("weak"), std::string::npos) << DescribeStrength(*mixed);
}

TEST(PasswordStrengthTest, GenerateStatesTheStrengthOfTheChosenSettings) {
    ScopedHome home;
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    const Case cases[] = {
        {{"--method", "symbols", "--min", "20", "--max", "20"},
         "Letters, digits and symbols, 20 to 20 characters: 128.4 bits (128.4 at the shortest "
         "length)\n"},
        {{"--method", "pattern", "--pattern", "99999", "--min", "5", "--max", "5"},
         "Custom pattern 99999, 5 to 5 characters: 16.6 bits (16.6 at the shortest length); "
         "weak: below the 112 bits recommended for secrets that can be guessed offline. Use "
         "longer passwords or a richer type.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{SealbatchCommand(), "generate", "--entropy"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const CommandResult result = RunCommand(argv);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
}

// The figures of the pronounceable types are a table measured once; measuring again must give
// the same, or the table no longer describes the generator.
TEST(PasswordStrengthTest, PronounceableTableMatchesTheGeneratorMeasuredAgain) {
    UseSeededSequence(20261212);
    for (int length : {5, 6, 7}) {
        SCOPED_TRACE(length);
        const auto measured = MeasurePronounceableBits(length, 1 << 17);
        const auto table = StrengthOf(Generator(kMethodPronounceable, length, length));
        ASSERT_TRUE(measured && table);
        EXPECT_TRUE(table->measured);
        EXPECT_NEAR(table->bits, *measured, 0.3);
        // Every letter's case is one more fair bit.
        const auto mixed = StrengthOf(Generator(kMethodPronounceableMixedCase, length, length));
        ASSERT_TRUE(mixed);
        EXPECT_NEAR(mixed->bits, table->bits + length, 1e-9);
    }
    UseSystemRandomness();
}

}  // namespace
