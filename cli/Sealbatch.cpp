#include "Sealbatch.h"

#include "CliContext.h"
#include "ClosestName.h"
#include "Completion.h"
#include "HostFace.h"
#include "settings/SettingsFields.h"

#include <CLI/CLI.hpp>

#include <memory>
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

std::string DidYouMean(const std::string& closest) {
    return closest.empty() ? "." : "; did you mean '" + closest + "'?";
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
            const std::string where = current == &app ? "" : " of '" + CommandPath(current) + "'";
            return "unknown command '" + argument + "'" + where +
                   DidYouMean(ClosestName(argument, names)) + " The commands are " + known +
                   ". See '" + CommandPath(current) + " --help'.";
        }
        current = next;
    }
    return {};
}

// The message for a parse error, in the command's own words where CLI11's are unclear.
std::string ParseErrorText(CLI::App& app, const std::vector<std::string>& arguments,
                           const CLI::ParseError& error) {
    CLI::App* command = NamedCommand(app, arguments);
    const std::string help = " See '" + CommandPath(command) + " --help'.";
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
            return "unknown option '" + name + "' for '" + CommandPath(command) + "'" +
                   DidYouMean(ClosestName(name, OptionNames(*command))) + help;
        }
        return "unexpected argument '" + extra + "' for '" + CommandPath(command) + "'." + help;
    }
    const std::string option = what.substr(0, what.find(':'));
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr &&
        what.find(": takes ") != std::string::npos) {
        // "--jobs: takes a whole number ..." from WholeNumber
        return option + what.substr(option.size() + 1) + "." + help;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        what.find(" missing") != std::string::npos) {
        return option + " needs a value." + help;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        command->get_name() == "secure") {
        return "secure needs one folder or one or more PDF files to secure." + help;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        Subcommands(*command).size() > 0) {
        std::string known;
        for (const auto& name : CommandNames(*command)) {
            known += (known.empty() ? "" : ", ") + name;
        }
        return "'" + CommandPath(command) + "' needs a command: " + known + "." + help;
    }
    return what + (what.empty() || what.back() == '.' ? "" : ".") + help;
}

void AddCommands(CLI::App& app, CliContext& context) {
    app.set_version_flag("-V,--version", kVersionText);
    app.require_subcommand(1);
    app.footer(
        "Examples:\n"
        "  sealbatch secure ~/Contracts -o ~/Secured     secure a folder and its subfolders\n"
        "  sealbatch generate --count 5                  try the password generator\n"
        "  sealbatch settings show                       the saved settings\n"
        "  sealbatch verify ~/Secured/Passwords.csv      check that every copy still opens\n"
        "  sealbatch help secure                         the options of a command\n"
        "\n"
        "Exit status: 0 success, 1 the work ran but not everything succeeded, 2 nothing ran "
        "(bad options, settings or inputs).");
    AddSecureCommand(app, context);
    AddGenerateCommand(app, context);
    AddSettingsCommand(app, context);
    AddVerifyCommand(app, context);
}

}  // namespace

int RunSealbatch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                 bool terminalProgress) {
    CliContext context(out, err);
    context.terminalProgress = terminalProgress;
    CLI::App app{
        "Sealbatch secures whole batches of PDF documents: fresh passwords for every document, "
        "a secured copy in the output folder, and a record of the passwords in a CSV or XML "
        "file.",
        "sealbatch"};
    // The commands say what their arguments are; the parser's own words would only add noise.
    app.get_formatter()->label("REQUIRED", "");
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
        context.Error("no command given. See 'sealbatch --help'.");
        return kExitUsage;
    }
    InstalledFace face(context);
    if (!context.BindHost()) {
        return kExitUsage;
    }
    return context.run();
}
