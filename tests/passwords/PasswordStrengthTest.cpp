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

// Letters and digits carry 5.95 bits a character: 14 reach the 80 bits of AES-128 copies, 13
// (77.4) only the 72 of AES-256 copies, 12 (71.5) neither.
TEST(PasswordStrengthTest, WeakOnlyWhenTheShortestPasswordsFallBelowTheThresholdOfTheSecurity) {
    struct Case {
        int minLength;
        bool aes256;
        bool weak;
    };
    const Case cases[] = {
        {14, false, false},
        {13, false, true},
        {13, true, false},
        {12, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.minLength) + (c.aes256 ? " AES-256" : " AES-128"));
        const auto strength = StrengthOf(Generator(kMethodLettersDigits, c.minLength, 24));
        ASSERT_TRUE(strength);
        const std::string described = DescribeStrength(*strength, c.aes256);
        EXPECT_EQ(described.find("; weak: ") != std::string::npos, c.weak) << described;
        EXPECT_EQ(
            StrengthAdvice(Generator(kMethodLettersDigits, c.minLength, 24), c.aes256).empty(),
            !c.weak);
    }
}

// The advice names the options that reach the recommended strength, in one short line: the
// lengths found are the shortest that do.
TEST(PasswordStrengthTest, AdviceNamesTheShortestLengthsThatReachTheRecommendedStrength) {
    struct Case {
        PasswordGeneratorSettings generator;
        bool aes256;
        std::string advice;
    };
    const Case cases[] = {
        {Generator(kMethodLettersDigits, 10, 14), false,
         "Weak passwords: 58 bits at the shortest, 80 recommended for AES-128; use --min 14."},
        {Generator(kMethodLettersDigits, 10, 14), true,
         "Weak passwords: 58 bits at the shortest, 72 recommended for AES-256; use --min 13."},
        {Generator(kMethodCustomPattern, 5, 5, "99999"), false,
         "Weak passwords: 16 bits at the shortest, 80 recommended for AES-128; use --min 25 "
         "--max 25."},
        {Generator(kMethodPronounceable, 8, 10), false, ""},  // checked below
        {Generator(kMethodLettersDigitsSymbols, 6, 9), true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generator.Method);
        const std::string advice = StrengthAdvice(c.generator, c.aes256);
        EXPECT_LT(advice.size(), 100u) << advice;
        if (!c.advice.empty()) {
            EXPECT_EQ(advice, c.advice);
        }
        const double bits = RecommendedPasswordBits(c.aes256);
        const auto stronger = StrongEnoughGenerator(c.generator, bits);
        ASSERT_TRUE(stronger);
        EXPECT_EQ(stronger->Method, c.generator.Method);
        EXPECT_GE(StrengthOf(*stronger)->shortestBits, bits);
        PasswordGeneratorSettings shorter = *stronger;
        --shorter.MinLength;
        EXPECT_LT(StrengthOf(shorter)->shortestBits, bits);
        const std::string options = "; use --min " + std::to_string(stronger->MinLength) +
                                    (stronger->MaxLength == c.generator.MaxLength
                                         ? ""
                                         : " --max " + std::to_string(stronger->MaxLength)) +
                                    ".";
        EXPECT_TRUE(advice.ends_with(options)) << advice;
    }
    // Strong enough already: no advice.
    EXPECT_EQ(StrengthAdvice(Generator(kMethodLettersDigitsSymbols, 18, 24), false), "");
}

// A window names the settings in its own words: every change the advice suggests, separated as
// the words say.
TEST(PasswordStrengthTest, AdviceNamesTheSettingsInTheWordsGiven) {
    const AdviceWords words{[](std::int32_t method) { return "type " + std::to_string(method); },
                            "Minimum", "Maximum", ", "};
    const struct {
        PasswordGeneratorSettings generator;
        std::string advice;
    } cases[] = {
        {Generator(kMethodLettersDigits, 10, 14),
         "Weak passwords: 58 bits at the shortest, 80 recommended for AES-128; use Minimum 14."},
        {Generator(kMethodCustomPattern, 5, 5, "99999"),
         "Weak passwords: 16 bits at the shortest, 80 recommended for AES-128; use Minimum 25, "
         "Maximum 25."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generator.Method);
        EXPECT_EQ(StrengthAdvice(c.generator, false, words), c.advice);
    }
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
         "weak: below the 80 bits recommended for AES-128 copies, which can be attacked "
         "offline. Use longer passwords or a richer type.\n"},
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
