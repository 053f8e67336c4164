// Measures the collision entropy of pronounceable words by length from the generator itself and
// prints one line per length; the figures of PasswordStrength.cpp come from this program.
// Usage: sealbatch-password-entropy [LOG2_SAMPLES [FIRST [LAST]]]   (defaults 22, 5, 12)
#include "passwords/PasswordStrength.h"
#include "passwords/RandomSource.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int log2Samples = argc > 1 ? std::atoi(argv[1]) : 22;
    const int first = argc > 2 ? std::atoi(argv[2]) : 5;
    const int last = argc > 3 ? std::atoi(argv[3]) : 12;
    const long long samples = 1LL << log2Samples;
    UseSystemRandomness();
    std::printf("length  bits    (2^%d words each)\n", log2Samples);
    double previous = 0.0;
    for (int length = first; length <= last; ++length) {
        const auto bits = MeasurePronounceableBits(length, samples);
        if (!bits) {
            std::printf("%6d  no equal pair: more than %d bits\n", length, 2 * log2Samples);
            continue;
        }
        std::printf("%6d  %6.2f  step %+.2f\n", length, *bits,
                    length > first ? *bits - previous : 0.0);
        std::fflush(stdout);
        previous = *bits;
    }
    return 0;
}
