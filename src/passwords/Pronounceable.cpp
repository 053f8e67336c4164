#include "passwords/Pronounceable.h"

#include "passwords/PronounceableTables.h"
#include "passwords/RandomSource.h"

#include <cstdint>
#include <cstring>

namespace {

using namespace pronounceable;

// Room for the longest word: every unit has at least one letter.
constexpr int kCapacity = kLongestPronounceableLength + 1;

// Units carried from the end of one syllable to the start of the next. Process-wide and never
// reset, so a word may start with units left over from the previous word.
struct PendingUnits {
    int count = 0;  // 0, 1 or 2
    int unit0 = 0;  // continues the next syllable
    int unit1 = 0;  // with two pending units, opens the next syllable
};
PendingUnits g_pending;
bool g_seeded = false;

bool IsVowel(int unit) {
    return (kUnits[unit].flags & kVowel) != 0;
}
bool HasFlag(int unit, std::uint8_t flag) {
    return (kUnits[unit].flags & flag) != 0;
}
std::uint8_t Digram(int first, int second) {
    return kDigram[first][second];
}

struct Syllable {
    char text[kCapacity + 2];
    int textLength = 0;
    std::uint8_t units[kCapacity + 2];
    int last = 0;  // index of the syllable's last unit
};

// Check A over units[0 .. count − 1], of which units[0 .. checkedCount − 1] already passed it:
// an illegal pair, a vowel (not y) followed by two more vowels, or three units without a vowel.
bool ImproperWord(const std::uint8_t* units, int checkedCount, int count) {
    for (int i = checkedCount > 1 ? checkedCount : 1; i < count; ++i) {
        if ((Digram(units[i - 1], units[i]) & kIllegalPair) != 0) {
            return true;
        }
        if (i >= 2) {
            const bool vowel2 = IsVowel(units[i - 2]);
            const bool vowel1 = IsVowel(units[i - 1]);
            const bool vowel0 = IsVowel(units[i]);
            if (vowel2 && !HasFlag(units[i - 2], kAlternateVowel) && vowel1 && vowel0) {
                return true;
            }
            if (!vowel2 && !vowel1 && !vowel0) {
                return true;
            }
        }
    }
    return false;
}

// Check B: at most one vowel and no normal one (a y at the start does not count as normal).
bool HasInitialY(const std::uint8_t* units, int count) {
    int vowels = 0;
    int normalVowels = 0;
    for (int i = 0; i < count; ++i) {
        if (IsVowel(units[i])) {
            ++vowels;
            if (i > 0 || !HasFlag(units[i], kAlternateVowel)) {
                ++normalVowels;
            }
        }
    }
    return vowels <= 1 && normalVowels == 0;
}

// Check C: the syllable's only vowel is a final silent e.
bool HasFinalSplit(const std::uint8_t* units, int count) {
    int vowels = 0;
    for (int i = 0; i < count; ++i) {
        vowels += IsVowel(units[i]) ? 1 : 0;
    }
    return vowels == 1 && HasFlag(units[count - 1], kNoFinalSplit);
}

// Check D over units[0 .. last]: a second vowel group inside one syllable, three consonants or
// three vowels in a row.
bool IllegalPlacement(const std::uint8_t* units, int last) {
    int vowelCount = 0;
    for (int i = 0; i <= last; ++i) {
        if (i >= 1 && !IsVowel(units[i - 1]) && IsVowel(units[i]) && vowelCount > 0 &&
            !(HasFlag(units[i], kNoFinalSplit) && i == last)) {
            return true;
        }
        if (i >= 2) {
            const bool vowel2 = IsVowel(units[i - 2]);
            const bool vowel1 = IsVowel(units[i - 1]);
            const bool vowel0 = IsVowel(units[i]);
            if (!vowel2 && !vowel1 && !vowel0) {
                return true;
            }
            if (vowel2 && vowel1 && vowel0 && !(HasFlag(units[0], kAlternateVowel) && i == 2)) {
                return true;
            }
        }
        if (IsVowel(units[i]) && !(i == 0 && last > 0 && HasFlag(units[i], kAlternateVowel))) {
            ++vowelCount;
        }
    }
    return false;
}

void AppendLetters(Syllable& syllable, int unit) {
    const Unit& info = kUnits[unit];
    std::memcpy(syllable.text + syllable.textLength, info.letters, info.length);
    syllable.textLength += info.length;
}

// One attempt at a syllable: where it stands while units are added.
struct SyllableAttempt {
    Syllable& syllable;
    int& pending;  // g_pending.count: units held for the next syllable
    int left;      // letters still free
    int vowels = 0;
    int pos = 0;  // index of the next unit
    int last = 0;
    bool more = true;  // the syllable takes further units
};

// The unit to place next: a pending unit first (a pending pair puts its opening unit in place
// at once), else one drawn by frequency.
int NextUnit(SyllableAttempt& attempt) {
    if (attempt.pending == 0) {
        return kUnitFrequencyList[DrawRandom() % kUnitFrequencyCount];
    }
    if (attempt.pending == 2) {
        attempt.syllable.units[0] = static_cast<std::uint8_t>(g_pending.unit1);
        AppendLetters(attempt.syllable, g_pending.unit1);
        attempt.vowels += IsVowel(g_pending.unit1) ? 1 : 0;
        attempt.pos = 1;
        attempt.left -= kUnits[g_pending.unit1].length;
    }
    attempt.pending = 0;
    return g_pending.unit0;
}

// Rules for the first unit of a syllable: true when it cannot stand there. A vowel that fills
// the room ends the syllable.
bool FirstUnitBreaks(SyllableAttempt& attempt, int unit) {
    if (HasFlag(unit, kNotBeginSyllable)) {
        return true;
    }
    if (attempt.left == 0) {
        if (!IsVowel(unit)) {
            return true;
        }
        attempt.more = false;
    }
    return false;
}

// Rules for the pair (prev, unit) and, from the third unit on, the pair before it: true when
// the unit cannot follow.
bool PairBreaks(const SyllableAttempt& attempt, int prev, int unit) {
    const std::uint8_t d = Digram(prev, unit);
    bool broken = (d & kIllegalPair) != 0 || ((d & kBreak) != 0 && attempt.vowels == 0) ||
                  ((d & kEnd) != 0 && attempt.vowels == 0 && !IsVowel(unit));
    if (attempt.pos == 1) {
        return broken || (d & kNotBegin) != 0;
    }
    const int prev2 = attempt.syllable.units[attempt.pos - 2];
    const std::uint8_t d2 = Digram(prev2, prev);
    if ((attempt.pos == 2 && (d & kBegin) != 0 &&
         HasFlag(attempt.syllable.units[0], kAlternateVowel)) ||
        ((d & kNotEnd) != 0 && attempt.left == 0) || ((d & kBreak) != 0 && (d2 & kNotEnd) != 0) ||
        ((d & kPrefix) != 0 && !IsVowel(prev2))) {
        broken = true;
    }
    return broken;
}

// A vowel from the third unit on: three vowels break the syllable; a vowel after consonants
// that follow a vowel opens the next syllable instead. True when the unit cannot stand here.
bool VowelBreaks(SyllableAttempt& attempt, int prev, int unit) {
    if (attempt.pos < 2 || !IsVowel(unit) || (attempt.left <= 0 && HasFlag(prev, kNoFinalSplit))) {
        return false;
    }
    if (attempt.vowels > 1 && IsVowel(prev)) {
        return true;  // three vowels
    }
    if (attempt.vowels != 0 && !IsVowel(prev)) {
        const int prev2 = attempt.syllable.units[attempt.pos - 2];
        if ((Digram(prev2, prev) & kNotEnd) != 0) {
            return true;
        }
        attempt.pending = 1;
        g_pending.unit0 = unit;
        attempt.more = false;
    }
    return false;
}

// Where an accepted pair ends the syllable: at an end pair or a full syllable, or, once the
// syllable has a vowel, before a pair that begins one (both units held) or at a break (the
// unit held).
void EndAtPair(SyllableAttempt& attempt, int prev, int unit) {
    const std::uint8_t d = Digram(prev, unit);
    if ((d & kEnd) != 0 || attempt.left == 0) {
        attempt.more = false;
    } else if (attempt.vowels != 0 && attempt.left > 0) {
        if ((d & kBegin) != 0 && attempt.pos > 1 && !(attempt.vowels == 1 && IsVowel(prev))) {
            attempt.pending = 2;
            g_pending.unit0 = unit;
            g_pending.unit1 = prev;
            attempt.more = false;
        } else if ((d & kBreak) != 0) {
            attempt.pending = 1;
            g_pending.unit0 = unit;
            attempt.more = false;
        }
    }
}

// Puts an accepted unit into the syllable, or holds it (and with a pair, prev too) for the next.
void PlaceUnit(SyllableAttempt& attempt, int prev, int unit) {
    Syllable& syllable = attempt.syllable;
    if (IsVowel(unit) && (attempt.pos > 0 || !HasFlag(unit, kAlternateVowel))) {
        ++attempt.vowels;
    }
    if (attempt.pending == 0) {
        syllable.units[attempt.pos] = static_cast<std::uint8_t>(unit);
        AppendLetters(syllable, unit);
    } else if (attempt.pending == 1) {
        attempt.pos -= 1;  // the unit is held for the next syllable
    } else {
        // prev and the unit are both held for the next syllable
        syllable.textLength -= kUnits[prev].length;
        attempt.left += kUnits[prev].length;
        attempt.pos -= 2;
    }
    attempt.last = attempt.pos;
    ++attempt.pos;
}

// One attempt: units until the syllable ends. False when it took more than `limit` units.
bool BuildSyllable(SyllableAttempt& attempt, int limit) {
    int tries = 0;
    while (attempt.more) {
        const int unit = NextUnit(attempt);
        const int unitLength = kUnits[unit].length;
        attempt.left -= unitLength;
        bool broken = attempt.left < 0;
        int prev = 0;
        if (attempt.pos == 0) {
            broken = FirstUnitBreaks(attempt, unit) || broken;
        } else {
            prev = attempt.syllable.units[attempt.pos - 1];
            broken = PairBreaks(attempt, prev, unit) || broken;
            if (!broken) {
                broken = VowelBreaks(attempt, prev, unit);
            }
            if (!broken && attempt.more) {
                EndAtPair(attempt, prev, unit);
            }
        }
        if (++tries > limit) {
            return false;
        }
        if (broken) {
            attempt.left += unitLength;
            continue;
        }
        PlaceUnit(attempt, prev, unit);
    }
    return true;
}

// One syllable of at most `remaining` letters (1 .. 255), built unit by unit from the pending
// units and from draws; leaves the units that open the next syllable in g_pending.
void PronounceableSyllable(int remaining, Syllable& syllable) {
    int held = g_pending.count;
    // A pending pair whose first unit alone fills the room left could never be followed by its
    // second unit, and every attempt would fail the same way: drop the pair instead.
    if (held == 2 && kUnits[g_pending.unit1].length >= remaining) {
        held = 0;
    }
    const int limit = 4 * remaining + 34;
    for (;;) {
        g_pending.count = held;
        syllable.textLength = 0;
        SyllableAttempt attempt{syllable, g_pending.count, remaining};
        if (BuildSyllable(attempt, limit) && !IllegalPlacement(syllable.units, attempt.last)) {
            syllable.last = attempt.last;
            return;
        }
    }
}

// A word of exactly `length` letters (0 .. 255) into `word`.
void PronounceableWord(int length, char* word) {
    std::uint8_t wordUnits[kCapacity];
    int unitCount = 0;
    int wordLength = 0;
    int tries = 0;
    const int limit = 4 * length + 34;
    Syllable syllable;
    while (wordLength < length) {
        PronounceableSyllable(length - wordLength, syllable);
        const int count = syllable.last + 1;
        std::memcpy(wordUnits + unitCount, syllable.units, static_cast<std::size_t>(count));
        const bool rejected =
            ImproperWord(wordUnits, unitCount, unitCount + count) ||
            (wordLength == 0 && HasInitialY(syllable.units, count)) ||
            (wordLength + syllable.textLength == length && HasFinalSplit(syllable.units, count));
        if (!rejected) {
            std::memcpy(word + wordLength, syllable.text,
                        static_cast<std::size_t>(syllable.textLength));
            wordLength += syllable.textLength;
            unitCount += count;
        }
        if (++tries > limit) {
            wordLength = 0;
            unitCount = 0;
            tries = 0;
        }
    }
}

}  // namespace

bool GeneratePronounceable(int minLength, int maxLength, std::string& out) {
    if (!g_seeded) {
        g_seeded = true;
        SeedRandom(static_cast<std::uint32_t>(LastSeed()));
    }
    if (minLength < 0 || maxLength < 1 || minLength > maxLength ||
        maxLength > kLongestPronounceableLength) {
        return false;
    }
    const int length = minLength + DrawRandom() % (maxLength - minLength + 1);
    char word[kCapacity];
    PronounceableWord(length, word);
    out.assign(word, static_cast<std::size_t>(length));
    return true;
}

PronounceableState GetPronounceableStateForTesting() {
    return {g_pending.count, g_pending.unit0, g_pending.unit1, g_seeded};
}

void SetPronounceableStateForTesting(const PronounceableState& state) {
    g_pending = {state.pendingCount, state.pendingUnit0, state.pendingUnit1};
    g_seeded = state.seeded;
}
