/*
 * Builds the CLI11 options and validators that the password-generating commands share, with their
 * messages taken from translatable templates. The whole-number validator and the message test
 * share the same two templates, so the test recognises only text produced by that validator in the
 * current language. Options are added before parsing; after parsing, AddToRunOptions and
 * ChooseRandomSource read the filled GeneratorOptions.
 */
#include "CliOptions.h"

#include "passwords/RandomSource.h"
#include "platform/Translation.h"

#include <charconv>
#include <limits>

namespace {

// TRANSLATORS: follows the option's name ("--count takes a whole number, 0 or more, not 'x'");
// {1} is the value given.
constexpr const char* kWholeNumberAtLeast = TR_NOOP("takes a whole number, {0} or more, not '{1}'");
// TRANSLATORS: follows the option's name ("--jobs takes a whole number from 1 to 256, not
// 'abc'"); {2} is the value given.
constexpr const char* kWholeNumberRange =
    TR_NOOP("takes a whole number from {0} to {1}, not '{2}'");

}  // namespace

CLI::Validator WholeNumber(long long least, long long most) {
    return CLI::Validator(
        [least, most](const std::string& text) -> std::string {
            long long value = 0;
            // from_chars does not accept a leading '+', so one is skipped; "+12" reads as 12,
            // while "+" alone leaves first == last and is rejected.
            const char* first = text.data() + (text.starts_with('+') ? 1 : 0);
            const char* last = text.data() + text.size();
            const auto [end, error] = std::from_chars(first, last, value);
            // The whole text must parse: "12x" stops at 'x' (end != last), and a value past long
            // long gives result_out_of_range, so both fail.
            if (first != last && error == std::errc() && end == last && value >= least &&
                value <= most) {
                return {};
            }
            // Only an upper bound equal to long long's maximum uses the "or more" wording; the
            // int32 bound that --min and --max use gives the range wording.
            if (most == std::numeric_limits<long long>::max()) {
                return FillIn(Tr(kWholeNumberAtLeast), {std::to_string(least), text});
            }
            return FillIn(Tr(kWholeNumberRange),
                          {std::to_string(least), std::to_string(most), text});
        },
        "", "whole number");
}

bool IsWholeNumberProblem(std::string_view text) {
    for (const std::string_view pattern : {Tr(kWholeNumberAtLeast), Tr(kWholeNumberRange)}) {
        // Takes the translated words before the first placeholder, for example "takes a whole
        // number, " or "takes a whole number from "; an empty prefix is skipped because it would
        // match every text.
        const std::string_view words = pattern.substr(0, pattern.find('{'));
        if (!words.empty() && text.starts_with(words)) {
            return true;
        }
    }
    return false;
}

void AddGeneratorOptions(CLI::App& command, GeneratorOptions& options) {
    command
        .add_option("--method", options.method,
                    Tr("Password type, by number or name:\n"
                       "  0 pronounceable        pronounceable words (FIPS-181)\n"
                       "  1 pronounceable-mixed  the same words with random letter case\n"
                       "  2 symbols              letters, digits and symbols\n"
                       "  3 alnum                letters and digits\n"
                       "  4 pattern              one character per key of --pattern"))
        ->type_name("M")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // ParseMethod accepts a number or a name; an empty return string tells CLI11 that
                // the value is accepted.
                return ParseMethod(text)
                           ? std::string{}
                           // TRANSLATORS: {1} lists the numbers and names of the types.
                           : FillIn(Tr("unknown password type '{0}' (use {1})"),
                                    {text, MethodChoices()});
            },
            "", "method"));
    // The run's checks say which lengths the method takes.
    constexpr long long kLongest = std::numeric_limits<std::int32_t>::max();
    // Only 0 or more is enforced here; the run's checks apply the real minimum of 5.
    command.add_option("--min", options.minLength, Tr("Shortest password length (5 or more)"))
        ->check(WholeNumber(0, kLongest))
        ->type_name("N");
    command
        .add_option("--max", options.maxLength,
                    Tr("Longest password length (at most 255 for pronounceable words, 65535 "
                       "for the others)"))
        ->check(WholeNumber(0, kLongest))
        ->type_name("N");
    command
        .add_option("--pattern", options.pattern,
                    Tr("Pattern for type 4, one key per character, repeated as needed: 9 digit, "
                       "L lower-case, U upper-case, S symbol, C letter, N letter or digit, any "
                       "other character (A) letter, digit or symbol"))
        ->type_name("P");
    // The seed is limited to the int32 range before it reaches UseSeededSequence.
    command
        .add_option("--seed", options.seed,
                    Tr("Draw from the reproducible sequence seeded with S instead of the "
                       "system's random generator. Passwords made this way are predictable: for "
                       "tests and demonstrations only"))
        ->check(WholeNumber(std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max()))
        ->type_name("S");
}

void AddToRunOptions(const GeneratorOptions& options, RunOptions& run) {
    // The method is replaced only when --method was given; the lengths and pattern are copied as
    // they are.
    if (options.method) {
        run.method = ParseMethod(*options.method);
    }
    run.minLength = options.minLength;
    run.maxLength = options.maxLength;
    run.pattern = options.pattern;
}

// Always sets a source, so a seeded sequence left over from an earlier run is replaced by the
// system generator when no --seed is given.
void ChooseRandomSource(const GeneratorOptions& options) {
    if (options.seed) {
        UseSeededSequence(*options.seed);
    } else {
        UseSystemRandomness();
    }
}
