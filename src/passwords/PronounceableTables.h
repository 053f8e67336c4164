// Tables of the FIPS-181 word generator: units (one or two letters) with their rule flags, the
// flags of every ordered pair of units, and the list a unit is drawn from.
#pragma once

#include <cstdint>

namespace pronounceable {

inline constexpr int kUnitCount = 34;
inline constexpr int kUnitFrequencyCount = 210;

// Rule flags of a unit.
enum UnitFlag : std::uint8_t {
    kAlternateVowel = 0x01,    // a vowel except at the start of a syllable (y)
    kVowel = 0x02,             // y included
    kNoFinalSplit = 0x04,      // may not form a syllable of its own at the end of a word (silent e)
    kNotBeginSyllable = 0x08,  // never starts a syllable
};

// Flags of an ordered pair of units; 0 means any combination.
enum DigramFlag : std::uint8_t {
    kNotEnd = 0x01,
    kEnd = 0x02,
    kSuffix = 0x04,  // carried in the table, not consulted
    kIllegalPair = 0x08,
    kPrefix = 0x10,
    kBreak = 0x20,
    kNotBegin = 0x40,
    kBegin = 0x80,
};

struct Unit {
    const char* letters;
    std::uint8_t length;  // 1 or 2
    std::uint8_t flags;   // UnitFlag bits
};

extern const Unit kUnits[kUnitCount];
// kDigram[first][second], both indices into kUnits.
extern const std::uint8_t kDigram[kUnitCount][kUnitCount];
// Unit indices in ascending order, each repeated as often as the unit's weight.
extern const std::uint8_t kUnitFrequencyList[kUnitFrequencyCount];

}  // namespace pronounceable
