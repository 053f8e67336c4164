// How strong the generated passwords are, in bits of entropy.
//
// Character types and patterns: computed exactly from the draws the generator makes. Every draw
// is one of 32768 equally likely values and a character is draw mod k of its alphabet, so the
// few residues that get one value more are slightly more likely; the figures include that bias.
//
// Pronounceable types: the words follow no closed formula, so their figures were measured from
// the generator itself (MeasurePronounceableBits; the table and the method are in the source).
#pragma once

#include "settings/BatchSettings.h"

#include <cstdint>
#include <optional>
#include <string>

// Below this many bits at the shortest length, passwords are called weak. The copies are handed
// out, so an attacker guesses offline without any limit on attempts, at the speed of the key
// derivation of the copy's security:
// - AES-128 (revision 4): 51 MD5 rounds and 20 RC4 passes per guess, some 2^31 guesses a second
//   on one graphics card. A thousand cards for a year try about 2^66; 80 bits leave a margin of
//   2^14 over that.
// - AES-256 (revision 6): 64 or more rounds per guess, each an AES pass over some kilobytes and
//   a SHA-2 hash of them, about 2^7 times the work of a revision-4 guess; 72 bits give the same
//   margin.
inline constexpr double kRecommendedBitsAes128 = 80.0;
inline constexpr double kRecommendedBitsAes256 = 72.0;

inline constexpr double RecommendedPasswordBits(bool aes256) {
    return aes256 ? kRecommendedBitsAes256 : kRecommendedBitsAes128;
}

struct PasswordStrength {
    // Entropy of one password, the random choice of its length included.
    double bits = 0.0;
    // Entropy of a password that came out at the shortest length: the weakest copies of a batch.
    double shortestBits = 0.0;
    // True for the pronounceable types, whose figures were measured rather than computed.
    bool measured = false;
};

// Shannon entropy in bits of one character of the class that pattern key `key` names ('9', 'L',
// 'U', 'S', 'C', 'N', and every other byte the any-character class).
double CharacterBits(char key);

// The strength of the passwords `generator` makes, or nothing when its settings cannot make a
// password (see GeneratorProblem).
std::optional<PasswordStrength> StrengthOf(const PasswordGeneratorSettings& generator);

// One line for people, such as "69.9 bits (58.3 at the shortest length)", followed by a warning
// sentence when the shortest passwords fall below RecommendedPasswordBits(aes256).
std::string DescribeStrength(const PasswordStrength& strength, bool aes256);

// The passwords `generator` makes and their strength in one line, such as "Letters and digits,
// 10 to 14 characters: 72.2 bits (58.3 at the shortest length); weak: ...", or an empty string
// when its settings cannot make a password.
std::string DescribeGeneratorStrength(const PasswordGeneratorSettings& generator, bool aes256);

// The shortest lengths at which `generator`'s method reaches `bits` at the shortest length: the
// minimum raised as far as needed, the maximum with it when it would fall below. Letters, digits
// and symbols when the method can't reach it within its longest passwords; nothing when no
// method can.
std::optional<PasswordGeneratorSettings> StrongEnoughGenerator(
    const PasswordGeneratorSettings& generator, double bits);

// How advice names the settings it suggests: the command line's options, or a window's fields.
struct AdviceWords {
    // The change to the method `method`, such as "--method letters-digits-symbols".
    std::string (*method)(std::int32_t method);
    std::string minimum;    // before the length, such as "--min"
    std::string maximum;    // such as "--max"
    std::string separator;  // between two changes, such as " "
};

// The command line's options.
const AdviceWords& CommandLineAdviceWords();

// One line of advice for a run whose passwords fall below the recommended strength, naming the
// settings that reach it by `words`: "Weak passwords: 58 bits at the shortest, 80 recommended
// for AES-128; use --min 14." Empty when they reach it (or the settings can't make a password).
std::string StrengthAdvice(const PasswordGeneratorSettings& generator, bool aes256,
                           const AdviceWords& words = CommandLineAdviceWords());

// Collision entropy, −log2 of the chance that two words agree, of pronounceable words of exactly
// `length` letters, estimated from `samples` words drawn from the generator with the current
// random source (the pairs of equal words among all pairs of the sample). A lower bound of the
// Shannon entropy. Reliable while the sample holds a few hundred equal pairs, which needs about
// 2^(bits/2 + 5) samples. Nothing when no two words agreed.
std::optional<double> MeasurePronounceableBits(int length, std::int64_t samples);
