#include "CliOptions.h"

#include "passwords/PasswordGenerator.h"
#include "passwords/RandomSource.h"

namespace {

struct MethodName {
    const char* name;
    std::int32_t method;
};

constexpr MethodName kMethodNames[] = {
    {"pronounceable", kMethodPronounceable},
    {"pronounceable-mixed", kMethodPronounceableMixedCase},
    {"symbols", kMethodLettersDigitsSymbols},
    {"alnum", kMethodLettersDigits},
    {"pattern", kMethodCustomPattern},
};

}  // namespace

std::optional<std::int32_t> ParseMethod(const std::string& text) {
    for (const MethodName& entry : kMethodNames) {
        if (text == entry.name || text == std::to_string(entry.method)) {
            return entry.method;
        }
    }
    return std::nullopt;
}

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
    command.add_option("--min", options.minLength, "Shortest password length")->type_name("N");
    command.add_option("--max", options.maxLength, "Longest password length")->type_name("N");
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

void ApplyGeneratorOptions(const GeneratorOptions& options, PasswordGeneratorSettings& generator) {
    if (options.method) {
        generator.Method = *ParseMethod(*options.method);  // checked while parsing
    }
    if (options.minLength) {
        generator.MinLength = *options.minLength;
    }
    if (options.maxLength) {
        generator.MaxLength = *options.maxLength;
    }
    if (options.pattern) {
        generator.Pattern = *options.pattern;
    }
}

std::string GeneratorProblem(const PasswordGeneratorSettings& generator) {
    if (!PasswordLengthsAcceptable(generator)) {
        return kMessagePasswordTooShort;
    }
    if (generator.MinLength > generator.MaxLength) {
        return "The minimum password length (" + std::to_string(generator.MinLength) +
               ") is greater than the maximum length (" + std::to_string(generator.MaxLength) +
               ").";
    }
    const int longest = LongestPasswordFor(generator.Method);
    if (generator.MaxLength > longest) {
        return "Passwords of this type are at most " + std::to_string(longest) +
               " characters long; the maximum length is " + std::to_string(generator.MaxLength) +
               ".";
    }
    return {};
}

void ChooseRandomSource(const GeneratorOptions& options) {
    if (options.seed) {
        UseSeededSequence(*options.seed);
    } else {
        UseSystemRandomness();
    }
}
