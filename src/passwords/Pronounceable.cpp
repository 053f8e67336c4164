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
        int& pending = g_pending.count;
        pending = held;
        syllable.textLength = 0;
        int vowels = 0;
        int pos = 0;
        int left = remaining;
        bool more = true;
        bool attemptFailed = false;
        int tries = 0;
        int last = 0;
        while (more) {
            int unit = 0;
            if (pending != 0) {
                if (pending == 2) {
                    syllable.units[0] = static_cast<std::uint8_t>(g_pending.unit1);
                    AppendLetters(syllable, g_pending.unit1);
                    vowels += IsVowel(g_pending.unit1) ? 1 : 0;
                    pos = 1;
                    left -= kUnits[g_pending.unit1].length;
                }
                unit = g_pending.unit0;
                pending = 0;
            } else {
                unit = kUnitFrequencyList[DrawRandom() % kUnitFrequencyCount];
            }
            const int unitLength = kUnits[unit].length;
            const bool unitIsVowel = IsVowel(unit);
            left -= unitLength;
            bool broken = left < 0;
            int prev = 0;
            if (pos == 0) {
                if (HasFlag(unit, kNotBeginSyllable)) {
                    broken = true;
                } else if (left == 0) {
                    if (unitIsVowel) {
                        more = false;
                    } else {
                        broken = true;
                    }
                }
            } else {
                prev = syllable.units[pos - 1];
                const std::uint8_t d = Digram(prev, unit);
                if ((d & kIllegalPair) != 0 || ((d & kBreak) != 0 && vowels == 0) ||
                    ((d & kEnd) != 0 && vowels == 0 && !unitIsVowel)) {
                    broken = true;
                }
                if (pos == 1) {
                    if ((d & kNotBegin) != 0) {
                        broken = true;
                    }
                } else {
                    const int prev2 = syllable.units[pos - 2];
                    const std::uint8_t d2 = Digram(prev2, prev);
                    if ((pos == 2 && (d & kBegin) != 0 &&
                         HasFlag(syllable.units[0], kAlternateVowel)) ||
                        ((d & kNotEnd) != 0 && left == 0) ||
                        ((d & kBreak) != 0 && (d2 & kNotEnd) != 0) ||
                        ((d & kPrefix) != 0 && !IsVowel(prev2))) {
                        broken = true;
                    }
                    if (!broken && unitIsVowel && (left > 0 || !HasFlag(prev, kNoFinalSplit))) {
                        if (vowels > 1 && IsVowel(prev)) {
                            broken = true;  // three vowels
                        } else if (vowels != 0 && !IsVowel(prev)) {
                            // vowel, consonants, vowel: the vowel opens the next syllable
                            if ((d2 & kNotEnd) != 0) {
                                broken = true;
                            } else {
                                pending = 1;
                                g_pending.unit0 = unit;
                                more = false;
                            }
                        }
                    }
                }
                if (!broken && more) {
                    if ((d & kEnd) != 0 || left == 0) {
                        more = false;
                    } else if (vowels != 0 && left > 0) {
                        if ((d & kBegin) != 0 && pos > 1 && !(vowels == 1 && IsVowel(prev))) {
                            pending = 2;
                            g_pending.unit0 = unit;
                            g_pending.unit1 = prev;
                            more = false;
                        } else if ((d & kBreak) != 0) {
                            pending = 1;
                            g_pending.unit0 = unit;
                            more = false;
                        }
                    }
                }
            }
            if (++tries > limit) {
                attemptFailed = true;
                break;
            }
            if (broken) {
                left += unitLength;
                continue;
            }
            if (unitIsVowel && (pos > 0 || !HasFlag(unit, kAlternateVowel))) {
                ++vowels;
            }
            if (pending == 0) {
                syllable.units[pos] = static_cast<std::uint8_t>(unit);
                AppendLetters(syllable, unit);
            } else if (pending == 1) {
                pos -= 1;  // the unit is held for the next syllable
            } else {
                // prev and the unit are both held for the next syllable
                syllable.textLength -= kUnits[prev].length;
                left += kUnits[prev].length;
                pos -= 2;
            }
            last = pos;
            ++pos;
        }
        if (!attemptFailed && !IllegalPlacement(syllable.units, last)) {
            syllable.last = last;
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
