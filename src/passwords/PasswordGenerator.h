// Passwords for the documents of a batch: five methods, lengths drawn between two bounds, and no
// password handed out twice within one batch.
#pragma once

#include "settings/BatchSettings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The 31 symbols of the symbol class, in draw order. Neither a space nor a double quote.
inline constexpr std::string_view SymbolSet = "~`!@#$%^&*()-_=+[{]}\\|;:',<.>/?";

// The longest password of the character-class methods (2, 3 and 4); the pronounceable methods
// stop at kLongestPronounceableLength.
inline constexpr int kLongestPatternPassword = 65535;

// Fills `out` by the pattern engine: first one draw for the length L between the bounds (both
// included), then for each position i one character of the class named by the key
// pattern[i mod pattern length]: '9' digit, 'L' lower-case, 'U' upper-case, 'S' symbol (one draw
// each), 'C' letter of either case, 'N' letter or digit, and every other byte any character
// (two draws each).
// Returns false with `out` unchanged and nothing drawn when the pattern is empty, minLength < 0,
// minLength > maxLength or maxLength > kLongestPatternPassword.
bool GenerateFromPattern(std::string& out, const std::string& pattern, int minLength,
                         int maxLength);

// One candidate of `method` (any value other than 1 to 4 acts as 0) with lengths between the
// bounds, not checked against the used passwords. False, with `out` unchanged, for bounds the
// method refuses (see GenerateFromPattern and GeneratePronounceable).
bool GenerateCandidate(std::int32_t method, const std::string& pattern, int minLength,
                       int maxLength, std::string& out);

// The longest MaxLength that GeneratePassword accepts for `method`.
int LongestPasswordFor(std::int32_t method);

// Start of a batch: seeds from the clock, then draws one throw-away password of letters, digits
// and symbols with bounds 5 and 128, advancing the sequence by a clock-dependent number of draws.
void SeedForBatch();

// Empties UsedPasswords and sizes its hash table for a batch of `inputCount` documents: at least
// n + n/5 buckets at once, with a load factor that holds two passwords per document without
// rehashing.
void ResetUsedPasswords(PasswordGeneratorSettings& settings, std::size_t inputCount);

// One password by settings.Method that is not yet in settings.UsedPasswords; on true `out` holds
// it and the set contains it. Up to 64 candidates are tried, all between MinLength and MaxLength
// (the bounds are never widened: a batch that used up their space fails rather than hand out a
// longer password than asked for); each repeated candidate reseeds from the clock and draws a
// throw-away password. After 64 repeats returns false with the last candidate in `out`.
// Returns false at once, with `out` unchanged and nothing drawn, when the lengths fail
// PasswordLengthsAcceptable, when MinLength > MaxLength, or when MaxLength exceeds
// LongestPasswordFor(Method). The settings themselves are never changed apart from
// UsedPasswords.
bool GeneratePassword(PasswordGeneratorSettings& settings, std::string& out);

// Why GeneratePassword found no new password for settings that it accepts: every candidate was
// one the batch had already handed out.
std::string NoNewPasswordReason(const PasswordGeneratorSettings& settings);
