/*
 * Checks the random source, meaning its seeded recurrence, the clock-seed formula, seeding from an
 * injected clock and a fixed seed that overrides the clock. It also checks that system randomness
 * ignores seeding, spreads evenly over the range and gives different draws in a forked child.
 * TearDown removes the injected clock and returns to system randomness.
 */
#include "passwords/RandomSource.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace {

// Month and year are fixed. The ClockSeed cases vary only day, hour, minute and second.
std::tm LocalTime(int mday, int hour, int min, int sec) {
    std::tm t{};
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_mon = 4;
    t.tm_year = 124;
    return t;
}

std::vector<int> Draws(int count) {
    std::vector<int> draws;
    for (int i = 0; i < count; ++i) {
        draws.push_back(DrawRandom());
    }
    return draws;
}

class RandomSourceTest : public ::testing::Test {
  protected:
    void TearDown() override {
        SetLocalClockForTesting({});
        UseSystemRandomness();
    }
};

TEST_F(RandomSourceTest, SeededSequenceFollowsTheClassicRecurrence) {
    UseClockSeededSequence();
    SeedRandom(1);
    // Seed 1 must give 41, 18467, 6334.
    EXPECT_EQ(Draws(3), (std::vector<int>{41, 18467, 6334}));

    // The whole 32-bit state matters, not only its low bits.
    SeedRandom(0xFFFFFFFFu);
    // The product wraps modulo 2^32. The draw is bits 16 to 30 of the new state, a value from 0 to
    // 32767.
    const std::uint32_t next = 0xFFFFFFFFu * 214013u + 2531011u;
    EXPECT_EQ(DrawRandom(), static_cast<int>((next >> 16) & 0x7FFF));
}

TEST_F(RandomSourceTest, ClockSeedFormula) {
    struct Case {
        std::optional<std::tm> t0, t1;
        std::int32_t seed;
    };
    // By these cases the seed is s0*day0 + m1*hour0 + m0*s1. In the last-midnight case 59*31 +
    // 59*23 + 59*59 = 6667. A missing reading counts as -1 in each field.
    const Case cases[] = {
        {LocalTime(9, 14, 3, 7), LocalTime(9, 14, 3, 7), 126},  // 7*9 + 3*14 + 3*7
        {LocalTime(1, 0, 0, 0), LocalTime(1, 0, 0, 0), 0},      // midnight
        {LocalTime(31, 23, 59, 59), LocalTime(31, 23, 59, 59), 6667},
        // t1 one second later: s1 and m1 come from t1, the rest from t0.
        {LocalTime(9, 14, 3, 59), LocalTime(9, 14, 4, 0), 59 * 9 + 4 * 14 + 3 * 0},
        // A failed conversion gives -1 per field; for t0 the day term is zero.
        {std::nullopt, LocalTime(9, 14, 3, 7), 3 * -1 + -1 * 7},
        {LocalTime(9, 14, 3, 7), std::nullopt, 7 * 9 + -1 * 14 + 3 * -1},
        {std::nullopt, std::nullopt, 1 + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClockSeed(c.t0, c.t1), c.seed);
    }
}

TEST_F(RandomSourceTest, SeedFromClockReadsTheInjectedClockTwice) {
    std::vector<std::tm> readings{LocalTime(9, 14, 3, 59), LocalTime(9, 14, 4, 0)};
    std::size_t reads = 0;
    // The readings alternate, so the counter shows how many times the clock was read.
    SetLocalClockForTesting([&]() -> std::optional<std::tm> { return readings[reads++ % 2]; });
    UseClockSeededSequence();
    SeedFromClock();
    EXPECT_EQ(reads, 2u);
    // 59*9 + 4*14 = 587. The third term is zero because s1 is 0.
    EXPECT_EQ(LastSeed(), 59 * 9 + 4 * 14);
    const std::vector<int> afterClock = Draws(5);
    SeedRandom(59 * 9 + 4 * 14);
    EXPECT_EQ(afterClock, Draws(5));

    // Two seedings within the same second give the same draws.
    readings = {LocalTime(9, 14, 3, 7), LocalTime(9, 14, 3, 7)};
    // Identical readings give seed 126 both times, so the two draw sequences match.
    SeedFromClock();
    const std::vector<int> first = Draws(5);
    SeedFromClock();
    EXPECT_EQ(first, Draws(5));
    EXPECT_EQ(LastSeed(), 126);
}

TEST_F(RandomSourceTest, FixedClockSeedReplacesTheClock) {
    SetLocalClockForTesting([] { return std::optional<std::tm>(LocalTime(9, 14, 3, 7)); });
    // A fixed seed set here makes later SeedFromClock calls return to -4242 instead of the clock's
    // 126.
    UseSeededSequence(-4242);
    EXPECT_EQ(LastSeed(), -4242);
    const std::vector<int> first = Draws(4);
    DrawRandom();
    SeedFromClock();
    EXPECT_EQ(LastSeed(), -4242);
    EXPECT_EQ(first, Draws(4));
    // The negative seed converted to 32 bits gives the same sequence.
    SeedRandom(static_cast<std::uint32_t>(-4242));
    EXPECT_EQ(first, Draws(4));
}

TEST_F(RandomSourceTest, SystemRandomnessIgnoresSeedingAndCoversTheRange) {
    UseSystemRandomness();
    // Under system randomness SeedRandom has no effect, so the classic seed-1 draws must not
    // appear and must not repeat.
    SeedRandom(1);
    const std::vector<int> afterSeedOne = Draws(3);
    EXPECT_NE(afterSeedOne, (std::vector<int>{41, 18467, 6334}));
    SeedRandom(1);
    EXPECT_NE(afterSeedOne, Draws(3));

    // Far more draws than one refill of the buffer; each eighth of the range gets its share.
    constexpr int kDraws = 80000;
    std::array<int, 8> eighths{};
    for (int i = 0; i < kDraws; ++i) {
        const int draw = DrawRandom();
        ASSERT_GE(draw, 0);
        ASSERT_LT(draw, kRandomRange);
        // Each eighth spans kRandomRange / 8 values. 80000 draws expect 10000 per eighth, and the
        // test allows 9000 to 11000.
        ++eighths[static_cast<std::size_t>(draw / (kRandomRange / 8))];
    }
    for (int count : eighths) {
        EXPECT_GT(count, kDraws / 8 * 9 / 10);
        EXPECT_LT(count, kDraws / 8 * 11 / 10);
    }
}

TEST_F(RandomSourceTest, ForkedChildDoesNotRepeatTheParentsDraws) {
    UseSystemRandomness();
    // The buffer is filled before the fork, so both processes start from the same buffered bytes.
    DrawRandom();  // fills the buffer before the fork
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::array<int, 16> draws{};
        for (int& draw : draws) {
            draw = DrawRandom();
        }
        const ssize_t written = ::write(fds[1], draws.data(), sizeof(draws));
        ::_exit(written == static_cast<ssize_t>(sizeof(draws)) ? 0 : 1);
    }
    ::close(fds[1]);
    std::array<int, 16> childDraws{};
    // The child's 16 draws arrive through the pipe and are compared with 16 draws the parent makes
    // afterwards.
    ASSERT_EQ(::read(fds[0], childDraws.data(), sizeof(childDraws)),
              static_cast<ssize_t>(sizeof(childDraws)));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::array<int, 16> parentDraws{};
    for (int& draw : parentDraws) {
        draw = DrawRandom();
    }
    EXPECT_NE(childDraws, parentDraws);
}

}  // namespace
