/*
 * Builds random passwords from DrawRandom draws for the batch password settings. Each character
 * comes from a class helper. GenerateFromPattern cycles a key pattern over a drawn length, and the
 * two character-class methods run it with a one-key pattern. The pronounceable methods come from
 * GeneratePronounceable, one of them with a random case per character. GeneratePassword wraps
 * GenerateCandidate with the batch's set of used passwords, reseeding from the clock and drawing a
 * throw-away password after each repeat; SeedForBatch and ResetUsedPasswords prepare that state at
 * the start of a batch.
 */
#include "passwords/PasswordGenerator.h"

#include "passwords/Pronounceable.h"
#include "passwords/RandomSource.h"
#include "platform/Translation.h"

#include <string>

namespace {

constexpr int kShortestPassword = kMinimumPasswordLength;
constexpr int kSeedingScratchLongest = 128;
constexpr int kAttempts = 64;

char Upper() {
    return static_cast<char>('A' + DrawRandom() % 26);
}
char Lower() {
    return static_cast<char>('a' + DrawRandom() % 26);
}
char Digit() {
    return static_cast<char>('0' + DrawRandom() % 10);
}
char Symbol() {
    return SymbolSet[static_cast<std::size_t>(DrawRandom() % 31)];
}

// Values 0 and 3 give an upper-case letter, 1 and 5 a lower-case letter, and 2 and 4 a digit, so
// each class has a chance of one third before its own draw.
char LetterOrDigit() {
    switch (DrawRandom() % 6) {
        case 0:
        case 3:
            return Upper();
        case 1:
        case 5:
            return Lower();
        default:
            return Digit();
    }
}

// Upper-case, lower-case, digit and symbol each take two of the eight values (symbol takes 3 and
// 7), so each has a chance of one quarter.
char AnyCharacter() {
    switch (DrawRandom() % 8) {
        case 0:
        case 4:
            return Upper();
        case 1:
        case 6:
            return Lower();
        case 2:
        case 5:
            return Digit();
        default:
            return Symbol();
    }
}

// Every key not listed, 'A' included, falls to AnyCharacter.
char CharacterOfClass(char key) {
    switch (key) {
        case '9':
            return Digit();
        case 'L':
            return Lower();
        case 'U':
            return Upper();
        case 'S':
            return Symbol();
        case 'C':
            return DrawRandom() % 2 == 0 ? Lower() : Upper();
        case 'N':
            return LetterOrDigit();
        default:
            return AnyCharacter();
    }
}

// A minimum of 0 passes here; GeneratePassword applies the stricter PasswordLengthsAcceptable
// check before using these bounds.
bool PatternBoundsAcceptable(int minLength, int maxLength) {
    return minLength >= 0 && minLength <= maxLength && maxLength <= kLongestPatternPassword;
}

// Methods 2 and 3: one draw that sized the original all-"A" or all-"N" pattern is made and
// discarded; the one-key pattern then gives the same password as that pattern would.
bool GenerateOneClass(const std::string& key, int minLength, int maxLength, std::string& out) {
    // Bounds are checked before the extra draw, so a refused call draws nothing, just as
    // GenerateFromPattern draws nothing when it refuses.
    if (!PatternBoundsAcceptable(minLength, maxLength)) {
        return false;
    }
    (void)DrawRandom();
    return GenerateFromPattern(out, key, minLength, maxLength);
}

const std::string kAnyCharacterKey = "A";
const std::string kLetterOrDigitKey = "N";

}  // namespace

bool GenerateFromPattern(std::string& out, const std::string& pattern, int minLength,
                         int maxLength) {
    if (pattern.empty() || !PatternBoundsAcceptable(minLength, maxLength)) {
        return false;
    }
    // One draw fixes the length, both bounds included: bounds 8 and 12 give 8 + draw % 5, which is
    // 8 to 12.
    const int length = minLength + DrawRandom() % (maxLength - minLength + 1);
    out.clear();
    out.reserve(static_cast<std::size_t>(length));
    const std::size_t keys = pattern.size();
    // `key` walks the pattern in a cycle. Pattern "9LU" with length 5 uses the keys 9, L, U, 9, L
    // and gives digit, lower, upper, digit, lower.
    for (std::size_t i = 0, key = 0; i < static_cast<std::size_t>(length); ++i) {
        out.push_back(CharacterOfClass(pattern[key]));
        if (++key == keys) {
            key = 0;
        }
    }
    return true;
}

bool GenerateCandidate(std::int32_t method, const std::string& pattern, int minLength,
                       int maxLength, std::string& out) {
    switch (method) {
        case kMethodCustomPattern:
            return GenerateFromPattern(out, pattern, minLength, maxLength);
        case kMethodLettersDigitsSymbols:
            return GenerateOneClass(kAnyCharacterKey, minLength, maxLength, out);
        case kMethodLettersDigits:
            return GenerateOneClass(kLetterOrDigitKey, minLength, maxLength, out);
        case kMethodPronounceableMixedCase:
            if (!GeneratePronounceable(minLength, maxLength, out)) {
                return false;
            }
            // One draw is made per character, letter or not, so the number of draws depends only
            // on the length. An even draw makes a letter upper-case and an odd one lower-case.
            for (char& c : out) {
                const bool upper = DrawRandom() % 2 == 0;
                if (c >= 'a' && c <= 'z' && upper) {
                    c = static_cast<char>(c - 'a' + 'A');
                } else if (c >= 'A' && c <= 'Z' && !upper) {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
            return true;
        default:
            // Method 0 and every unknown method land here.
            return GeneratePronounceable(minLength, maxLength, out);
    }
}

int LongestPasswordFor(std::int32_t method) {
    switch (method) {
        case kMethodLettersDigitsSymbols:
        case kMethodLettersDigits:
        case kMethodCustomPattern:
            return kLongestPatternPassword;
        default:
            return kLongestPronounceableLength;
    }
}

void SeedForBatch() {
    SeedFromClock();
    std::string scratch;
    GenerateCandidate(kMethodLettersDigitsSymbols, {}, kShortestPassword, kSeedingScratchLongest,
                      scratch);
}

void ResetUsedPasswords(PasswordGeneratorSettings& settings, std::size_t inputCount) {
    settings.UsedPasswords.clear();
    // An open and a permissions password per document fit without the table growing.
    settings.UsedPasswords.max_load_factor(2.0f);
    // For example, 100 documents ask for at least 120 buckets; at load factor 2 those hold 240
    // passwords before growing, which covers the 200 that two passwords per document need.
    settings.UsedPasswords.rehash(inputCount + inputCount / 5);
}

bool GeneratePassword(PasswordGeneratorSettings& settings, std::string& out) {
    const int longest = LongestPasswordFor(settings.Method);
    // Refused settings return before any draw, leaving the random sequence and `out` untouched.
    if (!PasswordLengthsAcceptable(settings) || settings.MinLength > settings.MaxLength ||
        settings.MaxLength > longest) {
        return false;
    }
    std::string scratch;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // The bounds were checked above, so this cannot fail.
        GenerateCandidate(settings.Method, settings.Pattern, settings.MinLength, settings.MaxLength,
                          out);
        // insert's second member is false for a repeat, and then the set is unchanged.
        if (settings.UsedPasswords.insert(out).second) {
            return true;
        }
        // A repeat reseeds and then advances the sequence by a throw-away password whose upper
        // bound grows by 16 with each attempt, so later attempts shift it further.
        SeedFromClock();
        GenerateCandidate(kMethodLettersDigitsSymbols, {}, kShortestPassword,
                          kShortestPassword + 16 * attempt, scratch);
    }
    // After 64 repeats `out` holds the last candidate, which is already in the set.
    return false;
}

std::string NoNewPasswordReason(const PasswordGeneratorSettings& settings) {
    return FillIn(Tr("No new password of {0} to {1} characters was found: every one tried was "
                     "already used in this run. Allow longer passwords or a richer pattern."),
                  {std::to_string(settings.MinLength), std::to_string(settings.MaxLength)});
}
