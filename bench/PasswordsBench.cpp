// Passwords per second of each generation method at lengths 10 to 14, from the system generator
// (the default) and from the seeded sequence.
#include "passwords/PasswordGenerator.h"
#include "passwords/RandomSource.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t kBatchSize = 10000;  // documents per simulated batch

// Indexed by the method number, so its five entries must match the method values 0 to 4 in
// ArgsProduct.
const char* const kMethodLabels[] = {"pronounceable", "pronounceable-mixed", "symbols", "alnum",
                                     "pattern CA9SCC9N"};

void UseSource(bool seeded) {
    if (seeded) {
        // The fixed seed 126 makes the seeded runs draw the same sequence every time.
        UseSeededSequence(126);
    } else {
        UseSystemRandomness();
    }
}

// GeneratePassword as a batch calls it: unique within batches of kBatchSize passwords.
void BM_GeneratePassword(benchmark::State& state) {
    const auto method = static_cast<std::int32_t>(state.range(0));
    UseSource(state.range(1) != 0);
    PasswordGeneratorSettings settings;
    settings.Method = method;
    settings.MinLength = 10;
    settings.MaxLength = 14;
    SeedForBatch();
    // Uniqueness is tracked for one batch of kBatchSize passwords at a time.
    ResetUsedPasswords(settings, kBatchSize);
    std::string password;
    std::size_t inBatch = 0;
    for (auto _ : state) {
        if (!GeneratePassword(settings, password)) {
            state.SkipWithError("GeneratePassword failed");
            break;
        }
        benchmark::DoNotOptimize(password.data());
        // Every 10000 passwords the used set is reset, so it never holds more than one batch; the
        // reset itself is inside the timed region.
        if (++inBatch == kBatchSize) {
            ResetUsedPasswords(settings, kBatchSize);
            inBatch = 0;
        }
    }
    state.counters["passwords/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kMethodLabels[method]) +
                   (state.range(1) != 0 ? ", seeded sequence" : ", system generator"));
    // The system generator is restored so that the next benchmark does not inherit the seeded
    // sequence.
    UseSystemRandomness();
}

// The candidate alone, without the used-password set.
void BM_GenerateCandidate(benchmark::State& state) {
    const auto method = static_cast<std::int32_t>(state.range(0));
    UseSource(state.range(1) != 0);
    // Only method 4 uses the pattern; the other methods ignore it.
    const std::string pattern = "CA9SCC9N";
    std::string password;
    for (auto _ : state) {
        // Lengths are 10 to 14, as in BM_GeneratePassword, and the result is not checked, so only
        // candidate generation is timed.
        GenerateCandidate(method, pattern, 10, 14, password);
        benchmark::DoNotOptimize(password.data());
    }
    state.counters["passwords/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kMethodLabels[method]) +
                   (state.range(1) != 0 ? ", seeded sequence" : ", system generator"));
    UseSystemRandomness();
}

// The product gives ten runs: five methods, each with the system generator and with the seeded
// sequence.
BENCHMARK(BM_GeneratePassword)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"method", "seeded"});
BENCHMARK(BM_GenerateCandidate)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"method", "seeded"});

}  // namespace

BENCHMARK_MAIN();
