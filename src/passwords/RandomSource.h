// The one random sequence of all password generation, and its seeding from the local clock.
//
// Two modes share one draw interface:
// - System randomness (the default): every draw comes from the operating system's cryptographic
//   generator. Seeding still updates the sequence state and LastSeed, but changes no draw.
// - Seeded sequence: draws follow the classic linear congruential sequence (state × 214013 +
//   2531011 modulo 2^32, result bits 16 to 30), so that a seed fixes every password. Clock
//   seeding is predictable (a few thousand possible seeds), so this mode is for tests and
//   demonstrations only.
//
// All of this is process-wide state without locks: generation runs on one thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

// Number of distinct draw results: every draw lies in 0 .. kRandomRange − 1.
inline constexpr int kRandomRange = 32768;

// One step of the process-wide sequence, 0..32767. In system mode the draw is 15 uniformly
// random bits from getrandom (or /dev/urandom where that call is missing); if neither can be
// read the process stops with a message rather than hand out predictable passwords.
int DrawRandom();

// Sets the sequence state to `seed`. Changes no draw in system mode.
void SeedRandom(std::uint32_t seed);

// Seeds the sequence from the local clock and records the seed in LastSeed. The seed is
// s0 × d0 + m1 × h0 + m0 × s1 (32-bit signed) over two readings t0 and t1 of the local clock
// (seconds, minutes, hours, day of month); a reading that cannot be converted gives −1 for each
// of its fields and makes the term s0 × d0 zero. With a fixed clock seed (UseSeededSequence)
// that seed is used instead of the clock.
void SeedFromClock();

// The seed most recently set by SeedFromClock; 1 before the first clock seeding.
std::int32_t LastSeed();

// Switches to the system generator (the default).
void UseSystemRandomness();
// Switches to the seeded sequence; every clock seeding from now on uses `clockSeed` in place of
// the local time. Seeds at once as a clock seeding would, so the sequence state and LastSeed()
// are `clockSeed` on return.
void UseSeededSequence(std::int32_t clockSeed);
// Switches to the seeded sequence with seeds taken from the local clock, exactly as the
// generators were first designed. Does not seed by itself.
void UseClockSeededSequence();
// True while draws come from the seeded sequence.
bool UsingSeededSequence();

// One reading of the local clock: the broken-down local time, or nothing when the conversion
// failed.
using LocalClock = std::function<std::optional<std::tm>()>;
// Replaces the local clock read by SeedFromClock; an empty function restores the real one.
void SetLocalClockForTesting(LocalClock clock);

// The clock seed formula over two readings, t0 first.
std::int32_t ClockSeed(const std::optional<std::tm>& t0, const std::optional<std::tm>& t1);
