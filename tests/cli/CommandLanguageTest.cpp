// The command line in the user's language: every scenario runs the real `sealbatch` once in
// English and once in German, and a line with words that comes out the same in both is a text
// that does not go through the catalog. What files and other programs read stays English.
#include "PdfFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace {

// Each entry is a NAME=VALUE pair given to RunCommand for the child process. LANG, LC_ALL and
// LC_MESSAGES are the same in both lists, so the English and the German run differ only in
// LANGUAGE.
const std::vector<std::string> kEnglish = {"LANG=C.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="};
// glibc follows LANGUAGE only when the locale is not plain "C".
const std::vector<std::string> kGerman = {"LANG=C.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=de"};

// Splits on '\n' with getline, so a final newline adds no empty last element and an empty text
// gives no lines at all. For example "a\n\nb" gives three lines, the middle one empty. Both
// languages' output goes through this before lines are compared by index.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// `text` with every occurrence of `folder` replaced by "<DIR>", so that the two languages' runs,
// made in different folders, compare.
std::string Masked(std::string text, const std::string& folder) {
    // The search goes on from where the last replacement began. With folder "/tmp/x", the text
    // "/tmp/x/a.pdf and /tmp/x/b.pdf" becomes "<DIR>/a.pdf and <DIR>/b.pdf".
    for (std::size_t at = 0; (at = text.find(folder, at)) != std::string::npos;) {
        text.replace(at, folder.size(), "<DIR>");
    }
    return text;
}

// Whether a person reads words in `line`: a run of three letters outside paths and options.
bool HasWords(const std::string& line) {
    // Words are split on whitespace only, so punctuation stays attached: "Total:" still holds the
    // letters "Tot" and counts.
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        // A word with '/' is a path, one with a leading '-' an option, and one holding "<DIR>" a
        // masked folder. The mask itself has the three capitals "DIR", so without its own test
        // every masked path would count as words.
        const bool pathOrOption = word.find('/') != std::string::npos || word.starts_with('-') ||
                                  word.find("<DIR>") != std::string::npos;
        // regex_search finds three ASCII letters in a row anywhere in the word, so "42abc" counts
        // and "a1b2c" does not.
        if (!pathOrOption && std::regex_search(word, std::regex("[A-Za-z]{3}"))) {
            return true;
        }
    }
    return false;
}

// The options, setting keys and paths that `line` names, sorted: the words a translation keeps.
std::vector<std::string> NamesIn(const std::string& line) {
    // Matches a capitalised word followed by at least one part that starts with a capital or a
    // dot. "OutputFolder", "SaveFile", "Password.MinLength" and "Policy.Security.CanPrint" match,
    // while "Password", "PDF" and "AES-128" do not. Being static, it is built once for all lines.
    static const std::regex settingKey(R"([A-Z][a-z]+([A-Z.][A-Za-z0-9]*)+)");
    std::vector<std::string> names;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        // Strips leading brackets and quotes. When the word is nothing but these,
        // find_first_not_of gives npos, the min clamps it to the size, and the whole word is
        // erased.
        const std::size_t first = std::min(word.find_first_not_of("('\""), word.size());
        word.erase(0, first);
        // Strips trailing punctuation and quotes, so "(--min)." becomes "--min" and
        // "'Password.Method'" becomes "Password.Method". For a word made only of these characters,
        // npos + 1 wraps to 0 and the word is emptied.
        word.erase(std::min(word.find_last_not_of(".,;:)'\"") + 1, word.size()));
        // A lone "-", as a dash between clauses, is not an option. "-o/--output" is both an option
        // and, by its slash, a path, but it is pushed only once.
        const bool option = word.size() > 1 && word[0] == '-';
        // "<documents>/Sealbatch/" stands for a folder whose name the translation may give.
        const bool path = word.find('/') != std::string::npos &&
                          (!word.starts_with('<') || word.starts_with("<DIR>"));
        if (option || path || std::regex_match(word, settingKey)) {
            names.push_back(word);
        }
    }
    // Sorting lets a translation put the names in another order. Duplicates stay, so a name given
    // twice in English must appear twice in German.
    std::sort(names.begin(), names.end());
    return names;
}

// An example command of a help text, alone on its line: typed as it is in every language.
bool IsExampleCommand(const std::string& line) {
    // Both the two-space indent and "sealbatch " are required. A line with three spaces in a row,
    // as one with a description set in a column beside the command, is still taken for text to
    // translate.
    return line.starts_with("  sealbatch ") && line.find("   ") == std::string::npos;
}

// A scenario: the folder it may prepare (inputs, an earlier run) and the arguments of the run.
struct Scenario {
    // Shown by SCOPED_TRACE and at the start of each reported line.
    std::string name;
    // Called once per language with that run's own TempDir, after the run's home is set up. It may
    // write inputs there, and it returns the arguments that follow the program name.
    std::function<std::vector<std::string>(const TempDir& dir)> prepare;
    // Lines that are rightly the same in both languages (values, passwords), beyond examples.
    std::string sameAllowed;
};

// The arguments are captured by value and the folder is ignored; this is for scenarios that need
// no files.
std::function<std::vector<std::string>(const TempDir&)> Arguments(std::vector<std::string> args) {
    return [args](const TempDir&) { return args; };
}

// A settings file in the home of the run that can't be read.
void WriteDamagedSettings() {
    // HOME is read at the call, so this writes into the home that RunScenario's ScopedHome has set
    // for this run only. A failed ASSERT here leaves only this helper, not the scenario.
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::string folder = std::string(home) + "/.config/Quorvane/Sealbatch";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is closed and complete before the run starts.
    std::ofstream(folder + "/Sealbatch.cfs") << "not settings";
}

// A folder with one sound and one damaged document.
std::string GoodAndDamagedInputs(const TempDir& dir) {
    WriteSimplePdf(dir / "in/good.pdf", 2, "alpha");
    WriteNotAPdf(dir / "in/damaged.pdf");
    // The folder is returned as the run's single input. With the damaged file among the inputs,
    // the run always has one failure to report.
    return dir / "in";
}

// Builds every scenario as {name, prepare, sameAllowed}: the fixed cases first, then one "--help"
// case per command and subcommand.
std::vector<Scenario> Scenarios() {
    // Values of `settings show`: keys, switches, numbers and quoted texts are typed as they are.
    const std::string settingLine = R"(  [A-Za-z0-9.]+ +(true|false|-?[0-9]+|"[^"]*"))";
    // In "settings set" the echo, such as "Password.Method = 2" after setting "symbols", may be
    // the same in both languages. For "generate", \S+ lets each password line pass, since a fixed
    // seed gives the same passwords in both runs.
    std::vector<Scenario> scenarios = {
        {"help", Arguments({"--help"}), ""},
        {"help of a command", Arguments({"help", "secure"}), ""},
        {"unknown command", Arguments({"frob"}), ""},
        {"unknown command of settings", Arguments({"settings", "shwo"}), ""},
        {"no command", Arguments({}), ""},
        {"settings without its command", Arguments({"settings"}), ""},
        {"unknown option", Arguments({"secure", "--bogus", "a.pdf"}), ""},
        {"mistyped option", Arguments({"secure", "--dry-runn", "a.pdf"}), ""},
        {"unexpected argument", Arguments({"generate", "5"}), ""},
        {"bad number", Arguments({"secure", "--jobs", "abc", "a.pdf"}), ""},
        {"number out of range", Arguments({"generate", "--count", "-3"}), ""},
        {"missing value", Arguments({"generate", "--count"}), ""},
        {"missing argument", Arguments({"verify"}), ""},
        {"option given twice", Arguments({"generate", "--min", "12", "--min", "14"}), ""},
        {"value for a switch", Arguments({"secure", "--quiet=maybe", "a.pdf"}), ""},
        {"a run the settings refuse", Arguments({"secure", "--min", "3", "--max", "4", "a.pdf"}),
         ""},
        {"a run without passwords", Arguments({"secure", "--no-open-password", "a.pdf"}), ""},
        {"unknown password type", Arguments({"generate", "--method", "foo"}), ""},
        {"lengths that do not fit", Arguments({"generate", "--min", "20", "--max", "10"}), ""},
        {"too long for the type", Arguments({"generate", "--method", "0", "--max", "300"}), ""},
        {"too short", Arguments({"generate", "--min", "3", "--max", "4"}), ""},
        {"no inputs", Arguments({"secure"}), ""},
        {"files and a folder",
         [](const TempDir& dir) {
             // Elements of a braced list are evaluated left to right, so the folder is made before
             // the file. A folder together with a file is an input mix that secure refuses.
             return std::vector<std::string>{"secure", dir.MakeFolder("in"),
                                             WriteSimplePdf(dir / "a.pdf")};
         },
         ""},
        {"keep-tree without a folder", Arguments({"secure", "--keep-tree", "a.pdf"}), ""},
        {"-0 alone", Arguments({"secure", "-0", "a.pdf"}), ""},
        {"resume without append", Arguments({"secure", "--resume", "--no-append", "a.pdf"}), ""},
        {"report with a plan", Arguments({"secure", "--report", "r.csv", "--dry-run", "a.pdf"}),
         ""},
        {"unknown permission", Arguments({"secure", "--allow", "fly", "a.pdf"}), ""},
        {"allow without restrictions",
         Arguments({"secure", "--allow", "print", "--no-permissions-password", "a.pdf"}), ""},
        {"no PDF in the folder",
         [](const TempDir& dir) {
             // The folder is made empty, so the scan finds no PDF.
             return std::vector<std::string>{"secure", dir.MakeFolder("empty"), "-o", dir / "out"};
         },
         ""},
        {"settings show", Arguments({"settings", "show"}), settingLine},
        {"settings show --all", Arguments({"settings", "show", "--all"}), settingLine},
        {"settings set", Arguments({"settings", "set", "Password.Method", "symbols"}),
         "Password.Method = 2"},
        {"settings set of a permission",
         Arguments({"settings", "set", "Policy.Security.CanPrint", "false"}),
         "Policy.Security.CanPrint = false"},
        {"unknown setting", Arguments({"settings", "set", "Password.Methd", "2"}), ""},
        {"setting the command line leaves alone",
         Arguments({"settings", "set", "Policy.KeyLength", "16"}), ""},
        {"setting without a number", Arguments({"settings", "set", "Password.MinLength", "x"}), ""},
        {"setting without a switch", Arguments({"settings", "set", "SaveFile", "maybe"}), ""},
        {"setting a run refuses", Arguments({"settings", "set", "SaveFile", "false"}), ""},
        {"another user's home", Arguments({"settings", "set", "OutputFolder", "~nobody/x"}), ""},
        {"settings validate", Arguments({"settings", "validate"}), ""},
        {"settings reset", Arguments({"settings", "reset"}), ""},
        {"generate", Arguments({"generate", "--seed", "5", "--count", "3"}), R"(\S+)"},
        {"generate --entropy", Arguments({"generate", "--entropy", "--method", "symbols"}), ""},
        {"plan of a run",
         [](const TempDir& dir) {
             // With --dry-run the run only plans; the plan covers both the good and the damaged
             // document.
             return std::vector<std::string>{
                 "secure", GoodAndDamagedInputs(dir),     "-o",       dir / "out",
                 "-p",     dir / "records/Passwords.csv", "--dry-run"};
         },
         ""},
        {"run with a damaged document",
         [](const TempDir& dir) {
             // The same inputs, now secured for real with -j 1 in place of --dry-run.
             return std::vector<std::string>{
                 "secure", GoodAndDamagedInputs(dir),     "-o", dir / "out",
                 "-p",     dir / "records/Passwords.csv", "-j", "1"};
         },
         ""},
        {"resume with nothing to skip",
         [](const TempDir& dir) {
             return std::vector<std::string>{
                 "secure", WriteSimplePdf(dir / "in/a.pdf"), "-o",      dir / "out",
                 "-p",     dir / "records/Passwords.csv",    "--resume"};
         },
         ""},
        {"plan of a resumed run that replaces a copy",
         [](const TempDir& dir) {
             // An existing copy in out/ gives the resumed plan a file to replace under
             // --overwrite.
             dir.WriteFile("out/a.pdf", "an earlier copy");
             return std::vector<std::string>{
                 "secure",   WriteSimplePdf(dir / "in/a.pdf"), "-o",          dir / "out",
                 "-p",       dir / "records/Passwords.csv",    "--overwrite", "--resume",
                 "--dry-run"};
         },
         ""},
        {"output inside the input folder",
         [](const TempDir& dir) {
             WriteSimplePdf(dir / "in/a.pdf");
             const std::vector<std::string> arguments{
                 "secure", dir / "in", "-o", dir / "in/secured", "-p", dir / "records/P.csv", "-q"};
             std::vector<std::string> argv{SealbatchCommand()};
             argv.insert(argv.end(), arguments.begin(), arguments.end());
             // This preparing run uses the test's own environment, not the scenario's language.
             // Its copies in in/secured are what the scenario's run then meets inside its input
             // folder.
             EXPECT_EQ(RunCommand(argv).exitCode, 0);
             return arguments;
         },
         ""},
        {"empty input list",
         [](const TempDir& dir) {
             // The list file is empty, so --files-from yields no inputs.
             return std::vector<std::string>{"secure", "--files-from",
                                             dir.WriteFile("list.txt", "")};
         },
         ""},
        {"damaged settings file",
         [](const TempDir&) {
             // prepare runs after RunScenario's ScopedHome is made, so the damaged file lies in
             // this run's home only.
             WriteDamagedSettings();
             return std::vector<std::string>{"settings", "validate"};
         },
         ""},
        {"change of a damaged settings file",
         [](const TempDir&) {
             WriteDamagedSettings();
             return std::vector<std::string>{"settings", "set", "Password.MinLength", "12"};
         },
         ""},
        {"verify with a missing copy",
         [](const TempDir& dir) {
             const std::string passwords = dir / "records/Passwords.csv";
             // Two documents are secured and then one copy is removed, so verify finds a record
             // whose copy is gone. If securing fails, its stderr is shown.
             const CommandResult secured = RunCommand(
                 {SealbatchCommand(), "secure", WriteSimplePdf(dir / "in/a.pdf"),
                  WriteSimplePdf(dir / "in/b.pdf"), "-o", dir / "out", "-p", passwords, "-q"});
             EXPECT_EQ(secured.exitCode, 0) << secured.err;
             std::remove((dir / "out/b.pdf").c_str());
             return std::vector<std::string>{"verify", passwords};
         },
         ""},
    };
    // Each entry is split on spaces and "--help" is appended. For example "settings show" gives
    // the arguments {"settings", "show", "--help"} and the scenario name "settings show --help".
    for (const char* command : {"secure", "generate", "settings", "settings show", "settings set",
                                "settings reset", "settings validate", "verify"}) {
        std::vector<std::string> arguments;
        std::istringstream words(command);
        for (std::string word; words >> word;) {
            arguments.push_back(word);
        }
        arguments.push_back("--help");
        scenarios.push_back({std::string(command) + " --help", Arguments(arguments), ""});
    }
    return scenarios;
}

// Holds the run's TempDir together with its result, so the folder lives until both languages have
// been compared.
struct LanguageRun {
    TempDir dir;
    CommandResult result;
};

// The scenario run in a fresh folder and home, in the language of `environment`.
void RunScenario(const Scenario& scenario, const std::vector<std::string>& environment,
                 LanguageRun& run) {
    // A fresh home for each language, so settings the English run saves never reach the German
    // run. It is made before prepare, so scenarios that write into HOME write into this one.
    const ScopedHome home;
    std::vector<std::string> argv{SealbatchCommand()};
    for (const auto& argument : scenario.prepare(run.dir)) {
        argv.push_back(argument);
    }
    run.result = RunCommand(argv, environment);
    // The run's folder is masked before the home, in both streams, because the two languages run
    // in different folders and homes.
    run.result.out = Masked(Masked(run.result.out, run.dir.Path()), home.Path());
    run.result.err = Masked(Masked(run.result.err, run.dir.Path()), home.Path());
}

TEST(CommandLanguageTest, EveryLineWithWordsIsTranslated) {
    std::vector<std::string> untranslated;
    std::vector<std::string> renamed;
    // Each scenario runs in English first, then in German, each in its own folder and home.
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.name);
        LanguageRun english;
        LanguageRun german;
        RunScenario(scenario, kEnglish, english);
        RunScenario(scenario, kGerman, german);
        // Both stderr texts are printed on a mismatch, so the message in either language is
        // visible.
        EXPECT_EQ(english.result.exitCode, german.result.exitCode)
            << english.result.err << german.result.err;
        // "$^" needs the end before the start and so matches no line that has words; an empty
        // sameAllowed allows nothing.
        const std::regex allowed(scenario.sameAllowed.empty() ? "$^" : scenario.sameAllowed);
        for (const auto& [stream, englishText, germanText] :
             {std::tuple{"out", english.result.out, german.result.out},
              std::tuple{"err", english.result.err, german.result.err}}) {
            const auto englishLines = Lines(englishText);
            const auto germanLines = Lines(germanText);
            // Lines are paired by index, so the counts must agree first. This ASSERT leaves the
            // whole test, and the remaining scenarios are then not run.
            ASSERT_EQ(englishLines.size(), germanLines.size()) << stream << ":\n"
                                                               << englishText << "---\n"
                                                               << germanText;
            for (std::size_t i = 0; i < englishLines.size(); ++i) {
                const std::string& line = englishLines[i];
                const std::string where = "[" + scenario.name + ", std" + stream + "] ";
                // A line counts as untranslated only when it is identical in both languages, holds
                // words, is no example command, and does not match the scenario's allowance as a
                // whole.
                if (line == germanLines[i] && HasWords(line) && !IsExampleCommand(line) &&
                    !std::regex_match(line, allowed)) {
                    untranslated.push_back(where + line);
                }
                // A translation names the same options, settings and paths as the English.
                if (NamesIn(line) != NamesIn(germanLines[i])) {
                    renamed.push_back(where + line + "\n    " + germanLines[i]);
                }
            }
        }
        // Something was said in each scenario, so that a run that printed nothing passes no one.
        EXPECT_FALSE(english.result.out.empty() && english.result.err.empty());
    }
    // Findings are gathered across all scenarios and reported as one list per kind, not as one
    // failure per line.
    std::string list;
    for (const auto& line : untranslated) {
        list += "  " + line + "\n";
    }
    EXPECT_TRUE(untranslated.empty())
        << untranslated.size() << " lines are the same in English and German:\n"
        << list;
    std::string renamedList;
    for (const auto& pair : renamed) {
        renamedList += "  " + pair + "\n";
    }
    EXPECT_TRUE(renamed.empty()) << renamed.size()
                                 << " lines name other options, settings or paths in German:\n"
                                 << renamedList;
}

// What the password file holds is read by programs: a German run writes the same bytes as an
// English one with the same seed, times aside.
TEST(CommandLanguageTest, APasswordFileIsTheSameInEveryLanguage) {
    // One home and one folder serve both languages, so the German run meets the English run's
    // copies and password file. --overwrite and --no-append are given for that.
    const ScopedHome home;
    TempDir dir;
    WriteSimplePdf(dir / "in/a.pdf", 2, "alpha");
    WriteSimplePdf(dir / "in/b.pdf");
    WriteNotAPdf(dir / "in/damaged.pdf");
    // Record times differ between the two runs, so every match of this pattern is replaced by
    // "TIME" before the bytes are compared.
    const std::regex recordTime(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
    for (const char* file : {"Passwords.csv", "Passwords.xml"}) {
        SCOPED_TRACE(file);
        std::vector<std::string> written;
        for (const auto* environment : {&kEnglish, &kGerman}) {
            // The same password file path is used in both languages, so the German run writes at
            // the English run's path.
            const std::string passwords = dir / (std::string("records/") + file);
            const CommandResult result =
                RunCommand({SealbatchCommand(), "secure", dir / "in", "-o", dir / "out", "-p",
                            passwords, "--seed", "11", "--permissions-password", "--allow", "print",
                            "--overwrite", "--no-append"},
                           *environment);
            // The exit status is 1 because of the damaged document among the inputs, while a.pdf
            // and b.pdf are secured.
            EXPECT_EQ(result.exitCode, 1) << result.err;
            written.push_back(std::regex_replace(ReadFileBytes(passwords), recordTime, "TIME"));
        }
        // Checks that the English file holds a record at all, so two empty or failed files can't
        // pass as equal.
        EXPECT_NE(written[0].find("/out/b.pdf"), std::string::npos) << written[0];
        EXPECT_EQ(written[0], written[1]);
    }
}

}  // namespace
