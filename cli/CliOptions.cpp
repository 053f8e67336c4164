#include "CliOptions.h"

#include "passwords/RandomSource.h"

void AddGeneratorOptions(CLI::App& command, GeneratorOptions& options) {
    command
        .add_option("--method", options.method,
                    "Password type, by number or name:\n"
                    "  0 pronounceable        pronounceable words (FIPS-181)\n"
                    "  1 pronounceable-mixed  the same words with random letter case\n"
                    "  2 symbols              letters, digits and symbols\n"
                    "  3 alnum                letters and digits\n"
                    "  4 pattern              one character per key of --pattern")
        ->type_name("M")
        ->check(CLI::Validator(
            [](const std::string& text) {
                return ParseMethod(text) ? std::string{}
                                         : "unknown password type '" + text +
                                               "' (use 0-4 or pronounceable, "
                                               "pronounceable-mixed, symbols, alnum, pattern)";
            },
            "", "method"));
    command.add_option("--min", options.minLength, "Shortest password length (5 or more)")
        ->type_name("N");
    command
        .add_option("--max", options.maxLength,
                    "Longest password length (at most 255 for pronounceable words, 65535 for "
                    "the others)")
        ->type_name("N");
    command
        .add_option("--pattern", options.pattern,
                    "Pattern for type 4, one key per character, repeated as needed: 9 digit, "
                    "L lower-case, U upper-case, S symbol, C letter, N letter or digit, any "
                    "other character (A) letter, digit or symbol")
        ->type_name("P");
    command
        .add_option("--seed", options.seed,
                    "Draw from the reproducible sequence seeded with S instead of the system's "
                    "random generator. Passwords made this way are predictable: for tests "
                    "and demonstrations only")
        ->type_name("S");
}

void AddToRunOptions(const GeneratorOptions& options, RunOptions& run) {
    if (options.method) {
        run.method = ParseMethod(*options.method);
    }
    run.minLength = options.minLength;
    run.maxLength = options.maxLength;
    run.pattern = options.pattern;
}

void ChooseRandomSource(const GeneratorOptions& options) {
    if (options.seed) {
        UseSeededSequence(*options.seed);
    } else {
        UseSystemRandomness();
    }
}
