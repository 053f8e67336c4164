// Pronounceable words after the Automated Password Generator of FIPS PUB 181: lower-case
// letters grouped into English-like syllables. Every random choice is a draw of the process-wide
// sequence (RandomSource.h).
#pragma once

#include <string>

// The longest word the generator makes.
inline constexpr int kLongestPronounceableLength = 255;

// A word of lower-case letters whose length is drawn between minLength and maxLength, both
// included; true with the word in `out`.
//
// The first call in the process seeds the sequence from LastSeed() once; later calls do not
// seed. Syllable units left over at the end of one word may open the next word (pending units
// are process-wide and never reset).
//
// Returns false with `out` unchanged and nothing drawn (the one-time seeding still happens) when
// minLength > maxLength, minLength < 0, maxLength < 1 or maxLength > kLongestPronounceableLength.
bool GeneratePronounceable(int minLength, int maxLength, std::string& out);

// For tests: the process-wide state of the word generator.
struct PronounceableState {
    int pendingCount = 0;  // units carried into the next syllable: 0, 1 or 2
    int pendingUnit0 = 0;  // the unit that continues the next syllable
    int pendingUnit1 = 0;  // with two pending units, the one that opens it
    bool seeded = false;   // whether the one-time seeding from LastSeed has happened
};
PronounceableState GetPronounceableStateForTesting();
void SetPronounceableStateForTesting(const PronounceableState& state);
