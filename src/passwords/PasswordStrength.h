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

// Below this many bits a password is called weak. The copies are handed out, so an attacker
// can guess offline, without any limit on attempts, against a key derivation of a few dozen
// hash rounds. NIST SP 800-63B asks secrets that face such guessing (protected by nothing slower
// than an approved hash) to carry at least 112 bits, the security strength it requires of
// approved cryptography.
inline constexpr double kRecommendedPasswordBits = 112.0;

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
// sentence when the shortest passwords fall below kRecommendedPasswordBits.
std::string DescribeStrength(const PasswordStrength& strength);

// The passwords `generator` makes and their strength in one line, such as "Letters and digits,
// 10 to 14 characters: 72.2 bits (58.3 at the shortest length); weak: ...", or an empty string
// when its settings cannot make a password.
std::string DescribeGeneratorStrength(const PasswordGeneratorSettings& generator);

// Collision entropy, −log2 of the chance that two words agree, of pronounceable words of exactly
// `length` letters, estimated from `samples` words drawn from the generator with the current
// random source (the pairs of equal words among all pairs of the sample). A lower bound of the
// Shannon entropy. Reliable while the sample holds a few hundred equal pairs, which needs about
// 2^(bits/2 + 5) samples. Nothing when no two words agreed.
std::optional<double> MeasurePronounceableBits(int length, std::int64_t samples);
