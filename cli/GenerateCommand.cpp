// sealbatch generate: prints passwords made as a batch makes them, one per line.
#include "CliContext.h"
#include "CliOptions.h"
#include "passwords/PasswordGenerator.h"
#include "passwords/PasswordStrength.h"
#include "platform/Translation.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

namespace {

// The table of used passwords is sized for at most this many passwords up front; it grows
// beyond that as needed.
constexpr long long kLargestUpFrontCount = 1'000'000;

// count defaults to one password; entropy makes the command print a strength report instead of
// passwords.
struct GenerateOptions {
    GeneratorOptions generator;
    long long count = 1;
    bool entropy = false;
};

int RunGenerate(CliContext& context, const GenerateOptions& options) {
    // Saved settings load first and the command-line options are applied over them, so a given
    // option overrides its saved value while one left out keeps it.
    context.LoadSettings();
    RunOptions run;
    AddToRunOptions(options.generator, run);
    ApplyRunOptions(run, context.settings);
    PasswordGeneratorSettings& generator = context.settings.Password;
    // GeneratorProblem is asked only when the lengths pass; otherwise the too-short message is the
    // problem. Any problem ends with kExitUsage before anything is printed.
    std::string problem = PasswordLengthsAcceptable(generator) ? GeneratorProblem(generator)
                                                               : Tr(kMessagePasswordTooShort);
    if (!problem.empty()) {
        context.Error(problem);
        return kExitUsage;
    }
    // --entropy prints its one line and returns before the random source is chosen, so --seed and
    // --count play no part in it.
    if (options.entropy) {
        context.out << DescribeGeneratorStrength(generator,
                                                 context.settings.Policy.Security.UseAes256)
                    << '\n';
        context.out.flush();
        // A stream left in a failed state after the write gives kExitFailure.
        return context.out ? kExitSuccess : kExitFailure;
    }
    // The random source is chosen from --seed before the batch is seeded and the table of used
    // passwords is reset.
    ChooseRandomSource(options.generator);
    SeedForBatch();
    // A count of 5 sizes the table for 5 passwords; a count of 3,000,000 sizes it for 1,000,000.
    ResetUsedPasswords(generator,
                       static_cast<std::size_t>(std::min(options.count, kLargestUpFrontCount)));
    std::string password;
    // A count of 0 prints nothing and still succeeds.
    for (long long printed = 0; printed < options.count; ++printed) {
        // When no new password comes out, the message reports how many had been printed before it
        // stopped.
        if (!GeneratePassword(generator, password)) {
            context.Error(FillIn(Tr("no new password found after {0} passwords; every candidate "
                                    "repeated an earlier one. Allow longer passwords (--max) or a "
                                    "richer pattern (--pattern)."),
                                 {std::to_string(printed)}));
            return kExitFailure;
        }
        context.out << password << '\n';
    }
    context.out.flush();
    return context.out ? kExitSuccess : kExitFailure;
}

}  // namespace

void AddGenerateCommand(CLI::App& app, CliContext& context) {
    // The options live in a shared_ptr held by both lambdas, so they outlive this function and the
    // parser's values are still there when the work runs.
    auto options = std::make_shared<GenerateOptions>();
    CLI::App* command =
        app.add_subcommand("generate", Tr("Print passwords made as a batch makes them (no password "
                                          "repeats), one per line. Options "
                                          "not given come from the saved settings."));
    AddGeneratorOptions(*command, options->generator);
    command->add_option("--count", options->count, Tr("How many passwords to print (default 1)"))
        ->type_name("K")
        ->check(WholeNumber(0, std::numeric_limits<long long>::max()));
    // TRANSLATORS: {0} and {1} are numbers of bits.
    command->add_flag("--entropy", options->entropy,
                      FillIn(Tr("Print the strength of these passwords in bits instead of "
                                "passwords: computed exactly for the character types and "
                                "patterns, measured from the generator for the pronounceable "
                                "types; marked weak when the shortest passwords have less than "
                                "{0} bits for AES-128 copies, {1} for AES-256 (the setting "
                                "Policy.Security.UseAes256)"),
                             {std::to_string(static_cast<int>(kRecommendedBitsAes128)),
                              std::to_string(static_cast<int>(kRecommendedBitsAes256))}));
    command->footer(
        Tr("Examples:\n"
           "  sealbatch generate --method pronounceable --count 5\n"
           "  sealbatch generate --entropy --method symbols --min 18 --max 24\n"
           "  sealbatch generate --method pattern --pattern UUL999SS --count 3\n"
           "\n"
           "Exit status: 0 all passwords printed, 1 no new password could be found, 2 bad options "
           "or settings."));
    // The callback only stores the work in context.run; RunSealbatch calls it after parsing
    // succeeds and the host is bound.
    command->callback([&context, options] {
        context.run = [&context, options] { return RunGenerate(context, *options); };
    });
}
