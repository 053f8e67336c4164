// sealbatch generate: prints passwords made as a batch makes them, one per line.
#include "CliContext.h"
#include "CliOptions.h"
#include "passwords/PasswordGenerator.h"
#include "passwords/PasswordStrength.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The table of used passwords is sized for at most this many passwords up front; it grows
// beyond that as needed.
constexpr long long kLargestUpFrontCount = 1'000'000;

struct GenerateOptions {
    GeneratorOptions generator;
    long long count = 1;
    bool entropy = false;
};

int RunGenerate(CliContext& context, const GenerateOptions& options) {
    context.LoadSettings();
    PasswordGeneratorSettings& generator = context.settings.Password;
    ApplyGeneratorOptions(options.generator, generator);
    if (const std::string problem = GeneratorProblem(generator); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return kExitUsage;
    }
    if (options.entropy) {
        std::printf("%s\n", DescribeGeneratorStrength(generator).c_str());
        return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
    }
    ChooseRandomSource(options.generator);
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
    AddGeneratorOptions(*command, options->generator);
    command->add_option("--count", options->count, "How many passwords to print (default 1)")
        ->type_name("K")
        ->check(CLI::NonNegativeNumber);
    command->add_flag("--entropy", options->entropy,
                      "Print the strength of these passwords in bits instead of passwords: "
                      "computed exactly for the character types and patterns, measured from the "
                      "generator for the pronounceable types; marked weak when "
                      "the shortest passwords have less than " +
                          std::to_string(static_cast<int>(kRecommendedPasswordBits)) + " bits");
    command->callback([&context, options] {
        context.run = [&context, options] { return RunGenerate(context, *options); };
    });
}
