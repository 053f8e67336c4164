#include "Sealbatch.h"

#include "CliContext.h"
#include "CliOptions.h"
#include "ClosestName.h"
#include "Completion.h"
#include "HostFace.h"
#include "platform/Translation.h"
#include "settings/SettingsFields.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <regex>
#include <sstream>

#ifndef SEALBATCH_VERSION
#define SEALBATCH_VERSION "unknown"
#endif

namespace {

constexpr const char* kVersionText = "sealbatch " SEALBATCH_VERSION;

// Alerts of the host (a failed save's own message) as error lines of the command.
class CommandFace final : public host::HostFace {
  public:
    explicit CommandFace(CliContext& context) : context_(context) {}
    void Alert(const std::string& text) override { context_.Error(text); }
    bool IsModalWindowOpen() override { return false; }
    bool ChooseFolder(const std::string&, const std::string&, std::string&) override {
        return false;
    }

  private:
    CliContext& context_;
};

class InstalledFace {
  public:
    explicit InstalledFace(CliContext& context)
        : previous_(host::SetFace(std::make_unique<CommandFace>(context))) {}
    ~InstalledFace() { host::SetFace(std::move(previous_)); }
    InstalledFace(const InstalledFace&) = delete;
    InstalledFace& operator=(const InstalledFace&) = delete;

  private:
    std::unique_ptr<host::HostFace> previous_;
};

// " See 'sealbatch secure --help'.": where the options of `command` are explained.
std::string SeeHelp(const std::string& command) {
    // TRANSLATORS: {0} is a command as it is typed, such as "sealbatch secure".
    return " " + FillIn(Tr("See '{0} --help'."), {command});
}

// The deepest command named in `arguments` ("sealbatch settings set" gives settings' "set").
CLI::App* NamedCommand(CLI::App& app, const std::vector<std::string>& arguments) {
    CLI::App* current = &app;
    for (const auto& argument : arguments) {
        if (argument == "--") {
            break;
        }
        CLI::App* next = nullptr;
        for (CLI::App* command : Subcommands(*current)) {
            if (command->get_name() == argument) {
                next = command;
            }
        }
        if (next == nullptr && !argument.empty() && argument[0] != '-' &&
            !Subcommands(*current).empty()) {
            return current;
        }
        if (next != nullptr) {
            current = next;
        }
    }
    return current;
}

// The command as it is typed: "sealbatch settings set".
std::string CommandPath(const CLI::App* command) {
    std::string path;
    for (; command != nullptr; command = command->get_parent()) {
        path = command->get_name() + (path.empty() ? "" : " " + path);
    }
    return path;
}

// A command name that is not one: names itself and suggests the closest. Empty when `arguments`
// name only known commands.
std::string UnknownCommand(CLI::App& app, const std::vector<std::string>& arguments) {
    CLI::App* current = &app;
    for (const auto& argument : arguments) {
        if (argument.empty() || argument[0] == '-') {
            return {};
        }
        const auto names = CommandNames(*current);
        if (names.empty()) {
            return {};
        }
        CLI::App* next = nullptr;
        for (CLI::App* command : Subcommands(*current)) {
            if (command->get_name() == argument) {
                next = command;
            }
        }
        if (next == nullptr) {
            std::string known;
            for (const auto& name : names) {
                known += (known.empty() ? "" : ", ") + name;
            }
            const std::string closest = ClosestName(argument, names);
            std::string text;
            if (current == &app) {
                text = closest.empty() ? FillIn(Tr("unknown command '{0}'."), {argument})
                                       : FillIn(Tr("unknown command '{0}'; did you mean '{1}'?"),
                                                {argument, closest});
            } else {
                // TRANSLATORS: {1} is the command it was typed after, such as "sealbatch
                // settings".
                text = closest.empty()
                           ? FillIn(Tr("unknown command '{0}' of '{1}'."),
                                    {argument, CommandPath(current)})
                           : FillIn(Tr("unknown command '{0}' of '{1}'; did you mean '{2}'?"),
                                    {argument, CommandPath(current), closest});
            }
            // TRANSLATORS: {0} lists the command names, such as "secure, generate, settings".
            return text + " " + FillIn(Tr("The commands are {0}."), {known}) +
                   SeeHelp(CommandPath(current));
        }
        current = next;
    }
    return {};
}

// A message of the parser in the user's language where it is one of those a user meets (a missing
// argument, an option given twice, a value a switch does not take), else as the parser says it.
std::string ParserMessage(const std::string& what) {
    std::smatch match;
    if (std::regex_match(what, match, std::regex("(\\S+) is required"))) {
        // TRANSLATORS: {0} is an argument's name, such as "PASSWORDFILE".
        return FillIn(Tr("{0} is required."), {match.str(1)});
    }
    if (std::regex_match(what, match,
                         std::regex("(\\S+): At Most ([0-9]+) required but received ([0-9]+)"))) {
        // TRANSLATORS: {0} is an option given more often than it may be: at most {1} times, not
        // {2} times.
        return FillIn(Tr("{0}: At Most {1} required but received {2}."),
                      {match.str(1), match.str(2), match.str(3)});
    }
    if (std::regex_match(what, match, std::regex("Could not convert: (\\S+) = (.*)"))) {
        // TRANSLATORS: {0} is an option, {1} the value it does not take.
        return FillIn(Tr("Could not convert: {0} = {1}."), {match.str(1), match.str(2)});
    }
    return what + (what.empty() || what.back() == '.' ? "" : ".");
}

// The message for a parse error, in the command's own words where CLI11's are unclear.
std::string ParseErrorText(CLI::App& app, const std::vector<std::string>& arguments,
                           const CLI::ParseError& error) {
    CLI::App* command = NamedCommand(app, arguments);
    const std::string help = SeeHelp(CommandPath(command));
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // "The following arguments were not expected: 3 --coutn": the mistyped option, when
        // there is one, explains the rest (its value).
        std::istringstream extras(what.substr(what.find(':') + 1));
        std::string extra;
        for (std::string word; extras >> word;) {
            if (extra.empty() || (word[0] == '-' && extra[0] != '-')) {
                extra = word;
            }
        }
        if (!extra.empty() && extra[0] == '-') {
            std::string name = extra.substr(0, extra.find('='));
            const std::string closest = ClosestName(name, OptionNames(*command));
            // TRANSLATORS: {0} is the option as typed, {1} the command, such as "sealbatch
            // secure", {2} the option meant.
            return (closest.empty()
                        ? FillIn(Tr("unknown option '{0}' for '{1}'."),
                                 {name, CommandPath(command)})
                        : FillIn(Tr("unknown option '{0}' for '{1}'; did you mean '{2}'?"),
                                 {name, CommandPath(command), closest})) +
                   help;
        }
        return FillIn(Tr("unexpected argument '{0}' for '{1}'."), {extra, CommandPath(command)}) +
               help;
    }
    const std::string option = what.substr(0, what.find(':'));
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr &&
        what.starts_with(option + ": ") && IsWholeNumberProblem(what.substr(option.size() + 2))) {
        // "--jobs: takes a whole number ..." from WholeNumber reads "--jobs takes ..."
        return option + what.substr(option.size() + 1) + "." + help;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        what.find(" missing") != std::string::npos) {
        // TRANSLATORS: {0} is an option, such as "--output".
        return FillIn(Tr("{0} needs a value."), {option}) + help;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        command->get_name() == "secure") {
        return Tr("secure needs one folder or one or more PDF files to secure.") + help;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        Subcommands(*command).size() > 0) {
        std::string known;
        for (const auto& name : CommandNames(*command)) {
            known += (known.empty() ? "" : ", ") + name;
        }
        // TRANSLATORS: {0} is a command, such as "sealbatch settings"; {1} lists its commands.
        return FillIn(Tr("'{0}' needs a command: {1}."), {CommandPath(command), known}) + help;
    }
    return ParserMessage(what) + help;
}

// The parser's own words in the user's language: its headings, its placeholders for options and
// commands, and the help and version switches. Before the commands are added, which take them
// over.
void TranslateParserWords(CLI::App& app) {
    const auto formatter = app.get_formatter();
    formatter->label("Usage", Tr("Usage"));
    formatter->label("OPTIONS", Tr("OPTIONS"));
    formatter->label("SUBCOMMAND", Tr("SUBCOMMAND"));
    formatter->label("SUBCOMMANDS", Tr("SUBCOMMANDS"));
    formatter->label("Positionals", Tr("Positionals"));
    // The kinds of values the options take, as the help shows them after the option.
    for (const char* kind :
         {TR_NOOP("FOLDER"), TR_NOOP("FILE"), TR_NOOP("LIST"), TR_NOOP("RECIPIENT")}) {
        formatter->label(kind, Tr(kind));
    }
    app.option_defaults()->group(Tr("Options"));
    app.group(Tr("Subcommands"));
    app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
    app.set_version_flag("-V,--version", kVersionText,
                         Tr("Display program version information and exit"));
}

// A command's help switch is made before the command takes over its parent's group of options:
// it is put into that group here, for `command` and the commands below it.
void GroupHelpSwitches(CLI::App& command, const std::string& group) {
    if (CLI::Option* help = command.get_help_ptr(); help != nullptr) {
        help->group(group);
    }
    for (CLI::App* subcommand : Subcommands(command)) {
        GroupHelpSwitches(*subcommand, group);
    }
}

void AddCommands(CLI::App& app, CliContext& context) {
    app.require_subcommand(1);
    app.footer(
        Tr("Examples:\n"
           "  sealbatch secure ~/Contracts -o ~/Secured     secure a folder and its subfolders\n"
           "  sealbatch generate --count 5                  try the password generator\n"
           "  sealbatch settings show                       the saved settings\n"
           "  sealbatch verify ~/Secured/Passwords.csv      check that every copy still opens\n"
           "  sealbatch help secure                         the options of a command\n"
           "\n"
           "Exit status: 0 success, 1 the work ran but not everything succeeded, 2 nothing ran "
           "(bad options, settings or inputs)."));
    AddSecureCommand(app, context);
    AddGenerateCommand(app, context);
    AddSettingsCommand(app, context);
    AddVerifyCommand(app, context);
    GroupHelpSwitches(app, app.option_defaults()->get_group());
}

}  // namespace

int RunSealbatch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 bool terminalProgress) {
    CliContext context(out, err);
    context.terminalProgress = terminalProgress;
    CLI::App app{
        Tr("Sealbatch secures whole batches of PDF documents: fresh passwords for every document, "
           "a secured copy in the output folder, and a record of the passwords in a CSV or XML "
           "file."),
        "sealbatch"};
    // The commands say what their arguments are; the parser's own words would only add noise.
    app.get_formatter()->label("REQUIRED", "");
    TranslateParserWords(app);
    AddCommands(app, context);

    std::vector<std::string> parsed = arguments;
    // "help [command]" and "version" as commands, as many programs take them.
    if (!parsed.empty() && parsed[0] == "version") {
        out << kVersionText << '\n';
        return kExitSuccess;
    }
    // The shells' completion asks here; no command list names it.
    if (!parsed.empty() && parsed[0] == "__complete") {
        for (const auto& candidate : CompletionCandidates(
                 app, std::vector<std::string>(parsed.begin() + 1, parsed.end()))) {
            out << candidate << '\n';
        }
        return kExitSuccess;
    }
    if (!parsed.empty() && parsed[0] == "help") {
        parsed.erase(parsed.begin());
        parsed.push_back("--help");
    }
    if (const std::string unknown = UnknownCommand(app, parsed); !unknown.empty()) {
        context.Error(unknown);
        return kExitUsage;
    }
    try {
        std::vector<std::string> reversed(parsed.rbegin(), parsed.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // "Usage: sealbatch secure ...": the command as it is typed.
        const CLI::App* command = NamedCommand(app, parsed);
        const CLI::App* parent = command->get_parent();
        out << command->help(parent == nullptr ? "" : CommandPath(parent));
        return kExitSuccess;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return kExitSuccess;
    } catch (const CLI::CallForVersion&) {
        out << kVersionText << '\n';
        return kExitSuccess;
    } catch (const CLI::ParseError& error) {
        context.Error(ParseErrorText(app, parsed, error));
        return kExitUsage;
    }
    if (!context.run) {
        context.Error(Tr("no command given.") + SeeHelp("sealbatch"));
        return kExitUsage;
    }
    InstalledFace face(context);
    if (!context.BindHost()) {
        return kExitUsage;
    }
    return context.run();
}
