// sealbatch generate: prints passwords made as a batch makes them, one per line.
#include "CliContext.h"
#include "passwords/PasswordGenerator.h"
#include "passwords/Pronounceable.h"
#include "passwords/RandomSource.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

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

std::optional<std::int32_t> ParseMethod(const std::string& text) {
    for (const MethodName& entry : kMethodNames) {
        if (text == entry.name || text == std::to_string(entry.method)) {
            return entry.method;
        }
    }
    return std::nullopt;
}

// The table of used passwords is sized for at most this many passwords up front; it grows
// beyond that as needed.
constexpr long long kLargestUpFrontCount = 1'000'000;

struct GenerateOptions {
    std::string method;
    int minLength = 0;
    int maxLength = 0;
    std::string pattern;
    long long count = 1;
    std::int32_t seed = 0;
    CLI::Option* methodOption = nullptr;
    CLI::Option* minOption = nullptr;
    CLI::Option* maxOption = nullptr;
    CLI::Option* patternOption = nullptr;
    CLI::Option* seedOption = nullptr;
};

// Settings the generator would refuse: the message for the user, or empty when they are usable.
std::string SettingsProblem(const PasswordGeneratorSettings& generator) {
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

int RunGenerate(CliContext& context, const GenerateOptions& options) {
    context.LoadSettings();
    PasswordGeneratorSettings& generator = context.settings.Password;
    if (options.methodOption->count() > 0) {
        generator.Method = *ParseMethod(options.method);  // checked while parsing
    }
    if (options.minOption->count() > 0) {
        generator.MinLength = options.minLength;
    }
    if (options.maxOption->count() > 0) {
        generator.MaxLength = options.maxLength;
    }
    if (options.patternOption->count() > 0) {
        generator.Pattern = options.pattern;
    }
    const std::string problem = SettingsProblem(generator);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return kExitUsage;
    }

    if (options.seedOption->count() > 0) {
        UseSeededSequence(options.seed);
    } else {
        UseSystemRandomness();
    }
    SeedForBatch();
    ResetUsedPasswords(generator,
                       static_cast<std::size_t>(std::min(options.count, kLargestUpFrontCount)));
    std::string password;
    for (long long printed = 0; printed < options.count; ++printed) {
        if (!GeneratePassword(generator, password)) {
            std::fflush(stdout);
            std::fprintf(stderr,
                         "sealbatch generate: no new password found after %lld passwords; every "
                         "candidate repeated an earlier one. Allow longer passwords or a richer "
                         "pattern.\n",
                         printed);
            return kExitFailure;
        }
        std::fwrite(password.data(), 1, password.size(), stdout);
        std::fputc('\n', stdout);
    }
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace

void AddGenerateCommand(CLI::App& app, CliContext& context) {
    auto options = std::make_shared<GenerateOptions>();
    CLI::App* command = app.add_subcommand(
        "generate",
        "Print passwords made as a batch makes them (no password repeats), one per line. Options "
        "not given come from the saved settings.");
    options->methodOption =
        command
            ->add_option("--method", options->method,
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
    options->minOption =
        command->add_option("--min", options->minLength, "Shortest password length")
            ->type_name("N");
    options->maxOption =
        command->add_option("--max", options->maxLength, "Longest password length")->type_name("N");
    options->patternOption =
        command
            ->add_option("--pattern", options->pattern,
                         "Pattern for type 4, one key per character, repeated as needed: 9 digit, "
                         "L lower-case, U upper-case, S symbol, C letter, N letter or digit, any "
                         "other character (A) letter, digit or symbol")
            ->type_name("P");
    command->add_option("--count", options->count, "How many passwords to print (default 1)")
        ->type_name("K")
        ->check(CLI::NonNegativeNumber);
    options->seedOption =
        command
            ->add_option(
                "--seed", options->seed,
                "Draw from the reproducible sequence seeded with S instead of the system's "
                "random generator. Passwords made this way are predictable: for tests "
                "and demonstrations only")
            ->type_name("S");
    command->callback([&context, options] {
        context.run = [&context, options] { return RunGenerate(context, *options); };
    });
}
