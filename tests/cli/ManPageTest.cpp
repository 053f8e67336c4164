// The manual page doc/sealbatch.1 documents exactly the commands and options that
// `sealbatch [COMMAND...] --help` lists: an option added to the command line without its entry
// in the page fails here, and so does an entry for an option that no longer exists.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using OptionSet = std::set<std::string>;
// Options by command path: "" is sealbatch itself, then "secure", "settings set", ...
using CommandOptions = std::map<std::string, OptionSet>;

struct HelpText {
    OptionSet options;
    std::vector<std::string> subcommands;
};

// Reads the "Options:" and "Subcommands:" sections of a help text. An entry starts two spaces
// in; its first word is the option's names separated by commas, or the subcommand's name.
HelpText ParseHelp(const std::string& text) {
    HelpText help;
    std::istringstream lines(text);
    std::string line;
    std::string section;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == ':' && line.front() != ' ') {
            section = line;
            continue;
        }
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') {
            continue;
        }
        const std::string first = line.substr(2, line.find(' ', 2) - 2);
        if (section == "Options:" && first.front() == '-') {
            std::istringstream names(first);
            std::string name;
            while (std::getline(names, name, ',')) {
                help.options.insert(name);
            }
        } else if (section == "Subcommands:") {
            help.subcommands.push_back(first);
        }
    }
    return help;
}

std::string Joined(const OptionSet& options) {
    std::string text;
    for (const auto& option : options) {
        text += (text.empty() ? "" : " ") + option;
    }
    return text;
}

std::string Spelled(const std::string& command) {
    return command.empty() ? "sealbatch" : "sealbatch " + command;
}

// Where the page documents the options of `command`.
std::string Heading(const std::string& command) {
    return command.empty() ? ".SH OPTIONS" : ".SS \"" + Spelled(command) + "\"";
}

// Runs the help of every command, from `sealbatch --help` down through the subcommands.
CommandOptions OptionsFromHelp() {
    CommandOptions commands;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string command = pending.back();
        pending.pop_back();
        std::vector<std::string> argv{SealbatchCommand()};
        std::istringstream words(command);
        for (std::string word; words >> word;) {
            argv.push_back(word);
        }
        argv.push_back("--help");
        const CommandResult result = RunCommand(argv);
        EXPECT_EQ(result.exitCode, 0) << Spelled(command) << " --help: " << result.err;
        const HelpText help = ParseHelp(result.out);
        // Every command has --help; finding none means the help's layout is no longer read.
        EXPECT_TRUE(help.options.count("--help") == 1)
            << "no --help found in the help of " << Spelled(command) << ":\n"
            << result.out;
        commands[command] = help.options;
        for (const auto& subcommand : help.subcommands) {
            pending.push_back(command.empty() ? subcommand : command + " " + subcommand);
        }
    }
    return commands;
}

// Removes roff font changes and quotes and turns "\-" into "-".
std::string PlainText(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\&)"), "");
    text = std::regex_replace(text, std::regex("\""), " ");
    return text;
}

// The page's options by command: entries (the tag line after .TP) under .SH OPTIONS belong to
// sealbatch itself, those under .SS "sealbatch COMMAND" to that command; elsewhere they are
// not options of a command (methods, exit statuses, files).
CommandOptions OptionsFromPage(const std::string& path) {
    std::ifstream page(path);
    EXPECT_TRUE(page.good()) << "cannot read " << path;
    CommandOptions commands;
    std::optional<std::string> command;
    const std::regex commandHeading(R"re(^\.SS "?sealbatch((?: [a-z][a-z-]*)*)"?\s*$)re");
    const std::regex optionWord(R"(^--?[A-Za-z0-9][A-Za-z0-9-]*$)");
    bool tagFollows = false;
    std::string line;
    while (std::getline(page, line)) {
        std::smatch match;
        if (line.rfind(".SH", 0) == 0) {
            std::istringstream heading(PlainText(line.substr(3)));
            std::string title;
            std::getline(heading >> std::ws, title);
            command = title == "OPTIONS" ? std::optional<std::string>("") : std::nullopt;
            if (command) {
                commands[*command];
            }
        } else if (std::regex_match(line, match, commandHeading)) {
            command = match[1].str().empty() ? std::string() : match[1].str().substr(1);
            commands[*command];
        } else if (line.rfind(".SS", 0) == 0) {
            command.reset();
        } else if (line.rfind(".TP", 0) == 0) {
            tagFollows = true;
            continue;
        } else if (tagFollows && command) {
            std::string tag = PlainText(line);
            if (!tag.empty() && tag.front() == '.') {
                tag = tag.substr(tag.find(' ') == std::string::npos ? tag.size() : tag.find(' '));
            }
            std::replace(tag.begin(), tag.end(), ',', ' ');
            std::istringstream words(tag);
            for (std::string word; words >> word;) {
                if (std::regex_match(word, optionWord)) {
                    commands[*command].insert(word);
                }
            }
        }
        tagFollows = false;
    }
    return commands;
}

class ManPageTest : public ::testing::Test {
  protected:
    const std::string pagePath = std::string(SEALBATCH_MANUAL_FOLDER) + "/sealbatch.1";
    CommandOptions help = OptionsFromHelp();
    CommandOptions page = OptionsFromPage(pagePath);
};

TEST_F(ManPageTest, DocumentsEveryCommandAndNoOther) {
    for (const auto& [command, options] : help) {
        EXPECT_TRUE(page.count(command) == 1) << Spelled(command) << " is a command but "
                                              << pagePath << " has no section " << Heading(command);
    }
    for (const auto& [command, options] : page) {
        EXPECT_TRUE(help.count(command) == 1)
            << pagePath << " documents " << Spelled(command) << ", which is no command";
    }
}

TEST_F(ManPageTest, DocumentsEveryOptionOfEveryCommandAndNoOther) {
    // -h, --help is documented once, for sealbatch itself, as taken by every command.
    const OptionSet everyCommand{"-h", "--help"};
    for (const auto& option : everyCommand) {
        EXPECT_TRUE(page[""].count(option) == 1) << pagePath << " does not document " << option;
    }
    for (const auto& [command, helpOptions] : help) {
        if (page.count(command) == 0) {
            continue;  // reported by the test above
        }
        OptionSet listed = helpOptions;
        if (!command.empty()) {
            for (const auto& option : everyCommand) {
                listed.erase(option);
            }
        }
        const OptionSet& documented = page.at(command);
        OptionSet undocumented;
        OptionSet unknown;
        std::set_difference(listed.begin(), listed.end(), documented.begin(), documented.end(),
                            std::inserter(undocumented, undocumented.end()));
        std::set_difference(documented.begin(), documented.end(), listed.begin(), listed.end(),
                            std::inserter(unknown, unknown.end()));
        EXPECT_TRUE(undocumented.empty())
            << Spelled(command) << " --help lists " << Joined(undocumented) << ", which "
            << pagePath << " does not document under " << Heading(command);
        EXPECT_TRUE(unknown.empty()) << pagePath << " documents " << Joined(unknown) << " for "
                                     << Spelled(command) << ", which its --help does not list";
    }
}

// The title line of every page names the version that the programs report.
TEST(ManPageVersionTest, TitleLinesNameTheProgramsVersion) {
    const CommandResult result = RunCommand({SealbatchCommand(), "--version"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream words(result.out);
    std::string version;
    for (std::string word; words >> word;) {
        version = word;  // "sealbatch 0.1.0": the last word
    }
    for (const char* name : {"sealbatch.1", "sealbatch-gui.1"}) {
        const std::string path = std::string(SEALBATCH_MANUAL_FOLDER) + "/" + name;
        std::ifstream page(path);
        ASSERT_TRUE(page.good()) << "cannot read " << path;
        std::string line;
        while (std::getline(page, line) && line.rfind(".TH ", 0) != 0) {
        }
        EXPECT_NE(line.find("\"Sealbatch " + version + "\""), std::string::npos)
            << path << ": the title line \"" << line << "\" does not name version " << version;
    }
}

}  // namespace
