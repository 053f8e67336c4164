// `sealbatch generate`, run as a separate process.
#include "TestSupport.h"
#include "settings/BatchSettings.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds what one run of the command left: its exit status (-1 until set), its standard output and
// its standard error.
struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;

    // Splits standard output at each '\n'. getline drops the delimiter, so a final newline adds no
    // empty line, and empty output gives no lines.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

class GenerateCommandTest : public ::testing::Test {
  protected:
    // Runs `sealbatch generate <arguments>` (arguments split at blanks) as its own process.
    CliResult Generate(const std::string& arguments) {
        // The first element is the command path from the test support, followed by the subcommand.
        // Because arguments are split at blanks, no single argument can hold a space, and an empty
        // argument string adds nothing.
        std::vector<std::string> argv = {SealbatchCommand(), "generate"};
        std::istringstream words(arguments);
        for (std::string word; words >> word;) {
            argv.push_back(word);
        }
        const CommandResult ran = RunCommand(argv);
        return {ran.exitCode, ran.out, ran.err};
    }

  private:
    ScopedHome home_;  // no saved settings of the user running the tests
};

TEST_F(GenerateCommandTest, FixedSeedRepeatsAcrossProcesses) {
    // Method 0 with fixed seed and bounds: five words are expected, each of 10 to 14 lowercase
    // letters.
    const CliResult first = Generate("--seed 126 --method 0 --min 10 --max 14 --count 5");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::vector<std::string> words = first.Lines();
    ASSERT_EQ(words.size(), 5u);
    for (const std::string& word : words) {
        EXPECT_GE(word.size(), 10u);
        EXPECT_LE(word.size(), 14u);
        EXPECT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    }
    // The five words must all differ within one run.
    EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), 5u);
    // A second process with the same arguments must print the same text.
    EXPECT_EQ(Generate("--seed 126 --method 0 --min 10 --max 14 --count 5").out, first.out);
    // The first word of a fresh process depends only on the seed and the bounds.
    EXPECT_EQ(Generate("--seed 126 --method pronounceable --min 10 --max 14").Lines(),
              std::vector<std::string>{words[0]});
    // A seed one higher must change the output.
    EXPECT_NE(Generate("--seed 127 --method 0 --min 10 --max 14 --count 5").out, first.out);
}

// The names are listed in the order of the method numbers, 0 to 4, and each name must give the
// same output as its number.
TEST_F(GenerateCommandTest, MethodNamesMatchNumbers) {
    const char* names[] = {"pronounceable", "pronounceable-mixed", "symbols", "alnum", "pattern"};
    for (int method = 0; method < 5; ++method) {
        // The same seed, count and pattern are passed to every method, so only the method differs
        // between the two runs.
        const std::string common = " --seed 9 --count 3 --pattern UUUUU9";
        const CliResult byNumber = Generate("--method " + std::to_string(method) + common);
        ASSERT_EQ(byNumber.exitCode, 0) << byNumber.err;
        EXPECT_EQ(byNumber.Lines().size(), 3u);
        EXPECT_EQ(Generate(std::string("--method ") + names[method] + common).out, byNumber.out);
    }
}

// Run without a seed, this checks only the character set and the length range, not particular
// words.
TEST_F(GenerateCommandTest, DefaultsComeFromTheSettings) {
    // Construction defaults: letters and digits, 10 to 14 characters.
    const CliResult result = Generate("--count 50");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(result.Lines().size(), 50u);
    std::set<std::size_t> lengths;
    for (const std::string& password : result.Lines()) {
        lengths.insert(password.size());
        EXPECT_EQ(password.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
                  std::string::npos)
            << password;
    }
    // The set is ordered, so its first and last entries are the shortest and longest lengths seen
    // among the 50.
    EXPECT_GE(*lengths.begin(), 10u);
    EXPECT_LE(*lengths.rbegin(), 14u);
    // Without --count exactly one password is printed.
    EXPECT_EQ(Generate("").Lines().size(), 1u);
}

// No seed is given, so two runs of five words are expected to differ.
TEST_F(GenerateCommandTest, SystemRandomnessDiffersBetweenRuns) {
    const CliResult first = Generate("--method 0 --count 5");
    const CliResult second = Generate("--method 0 --count 5");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.Lines().size(), 5u);
    EXPECT_NE(first.out, second.out);
}

// An empty seed string adds no argument, so 20000 passwords come from the system generator. With
// seed 3 only 1000 of the 100000 five-digit passwords are asked for.
TEST_F(GenerateCommandTest, TinySpaceStaysUnique) {
    // With a fixed seed every retry restarts at that seed, so fewer passwords of a small space
    // can be found than with the system generator; the seed is deterministic, so is the count.
    struct Case {
        const char* seed;
        std::size_t count;
    };
    for (const Case c : {Case{"", 20000}, Case{"--seed 3", 1000}}) {
        const CliResult result = Generate("--method 4 --pattern 99999 --min 5 --max 5 --count " +
                                          std::to_string(c.count) + " " + c.seed);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<std::string> lines = result.Lines();
        EXPECT_EQ(lines.size(), c.count);
        // Every printed password must be distinct within the run.
        EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
    }
}

// Asking for all 100000 five-digit passwords under a fixed seed must stop early.
TEST_F(GenerateCommandTest, GivingUpKeepsWhatWasPrinted) {
    // With a fixed seed a nearly exhausted space runs dry (see the generator's tests); the
    // passwords printed so far stay, followed by a message and exit code 1.
    const CliResult result =
        Generate("--method 4 --pattern 99999 --min 5 --max 5 --count 100000 --seed 126");
    // Exit code 1 is kept for giving up after printing, separate from the 2 used for refused
    // input.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no new password"), std::string::npos) << result.err;
    const std::vector<std::string> lines = result.Lines();
    EXPECT_GT(lines.size(), 0u);
    // Some passwords, but not all that were asked for, must have been printed, and none repeated.
    EXPECT_LT(lines.size(), 100000u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
}

// Each set of arguments must be refused before anything is generated: exit code 2 and nothing on
// standard output.
TEST_F(GenerateCommandTest, BadInputIsRefusedWithoutOutput) {
    struct Case {
        const char* arguments;
        const char* message;  // part of stderr
    };
    const Case cases[] = {
        {"--min 4", kMessagePasswordTooShort},
        {"--method 4 --pattern 9999", kMessagePasswordTooShort},
        {"--min 14 --max 10", "greater than the maximum"},
        {"--method 1 --max 256", "at most 255"},
        {"--method 3 --max 70000", "at most 65535"},
        {"--method 5", "unknown password type"},
        {"--method vowels", "unknown password type"},
        {"--count -1", "count"},
        {"--seed x", "seed"},
        {"--min", "min"},
    };
    for (const Case& c : cases) {
        const CliResult result = Generate(c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
        EXPECT_NE(result.err.find(c.message), std::string::npos)
            << c.arguments << ": " << result.err;
    }
}

// Help must list the method names and warn that seeded output is predictable and meant for tests
// and demonstrations. "pronounceable" is covered as part of "pronounceable-mixed".
TEST_F(GenerateCommandTest, HelpListsTheMethodsAndWarnsAboutSeeds) {
    const CliResult result = Generate("--help");
    EXPECT_EQ(result.exitCode, 0);
    for (const char* text : {"pronounceable-mixed", "symbols", "alnum", "pattern", "predictable",
                             "tests and demonstrations"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
