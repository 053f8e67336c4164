/*
 * Holds the process-wide random state behind every password draw. A mode flag picks the source: a
 * buffered block of operating-system randomness, or a linear congruential state that SeedRandom
 * sets. SeedFromClock makes a seed, from a fixed value or from two clock readings through
 * ClockSeed, and stores it for LastSeed. Of the three Use functions, only UseSeededSequence seeds
 * at once; the other two just set the flag and the fixed seed.
 */
#include "passwords/RandomSource.h"

#include "platform/Translation.h"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// SeedRandom writes this in either mode, but only DrawRandom in seeded mode reads it.
std::uint32_t g_state = 1;
std::int32_t g_lastSeed = 1;
bool g_seededSequence = false;
// When set, SeedFromClock uses this instead of reading the clock; only UseSeededSequence sets it,
// and the other two switches clear it.
std::optional<std::int32_t> g_fixedClockSeed;
LocalClock g_testClock;

// Buffered output of the system generator, handed out 15 bits at a time. Refilled in blocks so
// that a draw costs no system call; emptied in a forked child so that parent and child never
// share draws.
class SystemDraws {
  public:
    static SystemDraws& Instance() {
        static SystemDraws draws;
        return draws;
    }

    // Starting next_ at kBlock makes the first call refill; masking keeps the low 15 bits of each
    // 16-bit value, so every draw is 0 to 32767.
    int Next() {
        if (next_ == buffer_.size()) {
            Refill();
        }
        return static_cast<int>(buffer_[next_++] & 0x7FFFu);
    }

  private:
    // The child-side fork handler marks the buffer used up, so the child's first draw refills
    // instead of repeating the parent's values.
    SystemDraws() {
        ::pthread_atfork(nullptr, nullptr, [] { Instance().next_ = kBlock; });
    }

    void Refill() {
        if (!FillFromGetrandom() && !FillFromDevice()) {
            const std::string reason = std::strerror(errno);
            std::fprintf(stderr, "%s\n",
                         FillIn(Tr("sealbatch: the system random generator is unavailable ({0}); "
                                   "no password can be generated safely"),
                                {reason})
                             .c_str());
            std::abort();
        }
        next_ = 0;
    }

    bool FillFromGetrandom() {
        auto* bytes = reinterpret_cast<unsigned char*>(buffer_.data());
        std::size_t filled = 0;
        while (filled < sizeof(buffer_)) {
            // Partial reads advance `filled`; EINTR, EAGAIN and a zero return loop again, and any
            // other error gives up on this source.
            const ssize_t got = ::getrandom(bytes + filled, sizeof(buffer_) - filled, 0);
            if (got > 0) {
                filled += static_cast<std::size_t>(got);
            } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
                return false;
            }
        }
        return true;
    }

    // For kernels or sandboxes without the getrandom call.
    bool FillFromDevice() {
        std::FILE* device = std::fopen("/dev/urandom", "rb");
        if (device == nullptr) {
            return false;
        }
        // A short read counts as failure.
        const std::size_t got = std::fread(buffer_.data(), 1, sizeof(buffer_), device);
        std::fclose(device);
        return got == sizeof(buffer_);
    }

    static constexpr std::size_t kBlock = 2048;
    std::array<std::uint16_t, kBlock> buffer_{};
    std::size_t next_ = kBlock;
};

std::optional<std::tm> ReadRealLocalClock() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Either failure yields nothing, which ClockSeed turns into −1 fields.
    if (now == static_cast<std::time_t>(-1) || ::localtime_r(&now, &local) == nullptr) {
        return std::nullopt;
    }
    return local;
}

std::optional<std::tm> ReadLocalClock() {
    return g_testClock ? g_testClock() : ReadRealLocalClock();
}

}  // namespace

int DrawRandom() {
    if (!g_seededSequence) {
        return SystemDraws::Instance().Next();
    }
    // From state 1: 1 × 214013 + 2531011 = 2745024, shifted right 16 gives 41, so the first draw
    // is 41.
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & 0x7FFFu);
}

void SeedRandom(std::uint32_t seed) {
    g_state = seed;
}

std::int32_t ClockSeed(const std::optional<std::tm>& t0, const std::optional<std::tm>& t1) {
    const std::int32_t s0 = t0 ? t0->tm_sec : -1;
    const std::int32_t m0 = t0 ? t0->tm_min : -1;
    const std::int32_t h0 = t0 ? t0->tm_hour : -1;
    const std::int32_t s1 = t1 ? t1->tm_sec : -1;
    const std::int32_t m1 = t1 ? t1->tm_min : -1;
    // Unsigned arithmetic wraps like the 32-bit signed arithmetic of the formula without
    // undefined behaviour on overflow from odd clock readings.
    const auto product = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b);
    };
    // Example: t0 12:34:56 on day 7, t1 12:34:57: 56 × 7 + 34 × 12 + 34 × 57 = 392 + 408 + 1938 =
    // 2738.
    const std::uint32_t dayTerm = t0 ? product(s0, t0->tm_mday) : 0u;
    return static_cast<std::int32_t>(dayTerm + product(m1, h0) + product(m0, s1));
}

void SeedFromClock() {
    std::int32_t seed = 0;
    if (g_fixedClockSeed) {
        seed = *g_fixedClockSeed;
    } else {
        const std::optional<std::tm> t0 = ReadLocalClock();
        const std::optional<std::tm> t1 = ReadLocalClock();
        seed = ClockSeed(t0, t1);
    }
    SeedRandom(static_cast<std::uint32_t>(seed));
    // The cast keeps the bits, so a seed of −2 makes the state 4294967294 while LastSeed reports
    // −2.
    g_lastSeed = seed;
}

std::int32_t LastSeed() {
    return g_lastSeed;
}

void UseSystemRandomness() {
    g_seededSequence = false;
    // Leaves the sequence state and LastSeed as they were.
    g_fixedClockSeed.reset();
}

void UseSeededSequence(std::int32_t clockSeed) {
    g_seededSequence = true;
    g_fixedClockSeed = clockSeed;
    SeedFromClock();
}

void UseClockSeededSequence() {
    g_seededSequence = true;
    g_fixedClockSeed.reset();
}

bool UsingSeededSequence() {
    return g_seededSequence;
}

void SetLocalClockForTesting(LocalClock clock) {
    g_testClock = std::move(clock);
}
