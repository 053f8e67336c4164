/*
 * Works out shell completions by replaying the typed words against the parser's command tree. The
 * words before the last walk down into subcommands, remember an option still waiting for its
 * value, and collect positional arguments. The state left after that walk picks which candidate
 * list applies to the word being typed. Candidates come from the parser's own names, the method
 * and permission lists and the settings fields, or are path requests starting with ':'. A leading
 * "help" is handled separately and only walks commands.
 */
#include "Completion.h"

#include "settings/RunOptions.h"
#include "settings/SettingsFields.h"

#include <algorithm>
#include <cctype>

namespace {

CLI::App* FindSubcommand(CLI::App& command, const std::string& name) {
    for (CLI::App* subcommand : Subcommands(command)) {
        if (subcommand->get_name() == name) {
            return subcommand;
        }
    }
    return nullptr;
}

// The named option of `command`, written "--name", "-n" or "-nVALUE" (a short option with its
// value attached), or nullptr.
const CLI::Option* FindOption(const CLI::App& command, const std::string& word) {
    for (const CLI::Option* option : command.get_options()) {
        for (const auto& name : option->get_lnames()) {
            if (word == "--" + name) {
                return option;
            }
        }
        for (const auto& name : option->get_snames()) {
            // A short name matches as a prefix after the dash, so "-o" and "-ofolder" both find
            // -o, while long names must match whole.
            if (word.size() >= 2 && word[0] == '-' && word[1] != '-' &&
                word.compare(1, name.size(), name) == 0) {
                return option;
            }
        }
    }
    return nullptr;
}

bool TakesValue(const CLI::Option& option) {
    // A flag has type size zero, so a switch such as --entropy never makes the next word its
    // value.
    return option.get_type_size() != 0;
}

bool SameLetters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The next item of a comma-separated --allow list: the list typed so far with each permission
// not named in it yet, or "none" as the only item.
std::vector<std::string> AllowListItems(const std::string& typed) {
    // For "A,b", done is "A,", so each item repeats "A," before a permission other than A, and
    // Matching then keeps those whose permission starts with b.
    const std::size_t comma = typed.rfind(',');
    const std::string done = comma == std::string::npos ? "" : typed.substr(0, comma + 1);
    std::vector<std::string> items;
    for (const std::string_view name : PermissionNames()) {
        bool named = false;
        // The pieces of done are compared case-blind; done always ends with a comma, so find never
        // returns npos inside this loop.
        for (std::size_t start = 0; start < done.size();) {
            const std::size_t end = done.find(',', start);
            named = named || SameLetters(std::string_view(done).substr(start, end - start), name);
            start = end + 1;
        }
        if (!named) {
            items.push_back(done + std::string(name));
        }
    }
    if (done.empty()) {
        items.emplace_back("none");
    }
    return items;
}

std::vector<std::string> MethodWords() {
    return {MethodNames().begin(), MethodNames().end()};
}

// What an option's value may be; `typed` is the value typed so far.
std::vector<std::string> OptionValues(const CLI::Option& option, const std::string& typed) {
    if (option.check_lname("method")) {
        return MethodWords();
    }
    if (option.check_lname("allow")) {
        return AllowListItems(typed);
    }
    const std::string type = option.get_type_name();
    if (type == "FOLDER") {
        return {kCompleteFolders};
    }
    if (type == "FILE") {
        return {kCompleteFiles};
    }
    return {};  // a number, a pattern or a seed: nothing to offer
}

// The keys `settings set` changes.
std::vector<std::string> SettingKeys() {
    std::vector<std::string> keys;
    for (const auto& field : SettingFields()) {
        // Only fields for which CommandLineIgnores returns an empty text are offered.
        if (CommandLineIgnores(field.key).empty()) {
            keys.emplace_back(field.key);
        }
    }
    return keys;
}

// What `settings set KEY` takes as its value.
std::vector<std::string> SettingValues(const std::string& key) {
    const SettingField* field = FindSettingField(key);
    if (field == nullptr) {
        return {};
    }
    if (key == "Password.Method") {
        return MethodWords();
    }
    if (key == "PasswordFile") {
        return {kCompleteFiles};
    }
    // The kind is read against a default-constructed BatchSettings.
    BatchSettings settings;
    const std::string_view kind = SettingKindName(*field, settings);
    if (kind == "bool") {
        return {"true", "false"};
    }
    // OutputFolder and every list-kind key get folder completion.
    if (key == "OutputFolder" || kind == "list") {
        return {kCompleteFolders};
    }
    return {};
}

// The positional argument number `index` of `command` (secure's inputs, verify's password file,
// settings set's key and value); `previous` are the positional arguments before it.
std::vector<std::string> PositionalValues(const CLI::App& command,
                                          const std::vector<std::string>& previous) {
    const std::string& name = command.get_name();
    // secure takes any number of inputs, so every position offers PDFs and folders, while verify
    // completes only its first argument.
    if (name == "secure") {
        return {kCompletePdfs};
    }
    if (name == "verify" && previous.empty()) {
        return {kCompleteFiles};
    }
    if (name == "set" && command.get_parent() != nullptr &&
        command.get_parent()->get_name() == "settings") {
        if (previous.empty()) {
            return SettingKeys();
        }
        if (previous.size() == 1) {
            return SettingValues(previous.front());
        }
    }
    return {};
}

// The candidates that start with `typed` (each with `prefix` before it), and the path requests.
std::vector<std::string> Matching(const std::vector<std::string>& candidates,
                                  const std::string& typed, const std::string& prefix = {}) {
    std::vector<std::string> matching;
    for (const auto& candidate : candidates) {
        // Path requests are kept whatever was typed and never get the "--option=" prefix.
        if (candidate.starts_with(':')) {
            matching.push_back(candidate);
        } else if (candidate.starts_with(typed)) {
            matching.push_back(prefix + candidate);
        }
    }
    return matching;
}

}  // namespace

std::vector<CLI::App*> Subcommands(CLI::App& command) {
    return command.get_subcommands([](CLI::App*) { return true; });
}

std::vector<std::string> CommandNames(CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::App* subcommand : Subcommands(command)) {
        names.push_back(subcommand->get_name());
    }
    return names;
}

std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const auto& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const auto& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

std::vector<std::string> CompletionCandidates(CLI::App& app,
                                              const std::vector<std::string>& words) {
    // Only the `before` words ahead of the last are replayed; the last is the word being
    // completed.
    const std::string typed = words.empty() ? std::string() : words.back();
    const std::size_t before = words.empty() ? 0 : words.size() - 1;
    // "help COMMAND...": only commands.
    if (before > 0 && words.front() == "help") {
        CLI::App* command = &app;
        // The words between "help" and the typed word name nested commands. For "help settings s"
        // the walk reaches settings and offers its commands starting with s. An unknown name gives
        // no candidates.
        for (std::size_t i = 1; i < before && command != nullptr; ++i) {
            command = FindSubcommand(*command, words[i]);
        }
        return command == nullptr ? std::vector<std::string>{}
                                  : Matching(CommandNames(*command), typed);
    }
    CLI::App* command = &app;
    const CLI::Option* pending = nullptr;  // an option whose value comes next
    bool onlyArguments = false;            // after "--"
    std::vector<std::string> positionals;
    for (std::size_t i = 0; i < before; ++i) {
        const std::string& word = words[i];
        // The word right after a value-taking option is its value and is skipped, even when it
        // starts with '-'.
        if (pending != nullptr) {
            pending = nullptr;
        } else if (!onlyArguments && word == "--") {
            onlyArguments = true;
        } else if (!onlyArguments && word.size() > 1 && word[0] == '-') {
            // The option is looked up without any "=value"; an unknown option is passed over
            // without waiting for a value.
            const CLI::Option* option = FindOption(*command, word.substr(0, word.find('=')));
            const bool valueAttached =
                word.find('=') != std::string::npos || (word[1] != '-' && word.size() > 2);
            if (option != nullptr && TakesValue(*option) && !valueAttached) {
                pending = option;
            }
        } else if (CLI::App* subcommand = positionals.empty() && !onlyArguments
                                              ? FindSubcommand(*command, word)
                                              : nullptr) {
            command = subcommand;
        } else {
            positionals.push_back(word);
        }
    }
    // After "generate --method" the word being typed is that option's value, so the method names
    // are offered.
    if (pending != nullptr) {
        return Matching(OptionValues(*pending, typed), typed);
    }
    if (!onlyArguments && typed.starts_with('-')) {
        // For "--method=p" the value "p" is matched and each candidate comes back as
        // "--method=...".
        if (const std::size_t equals = typed.find('='); equals != std::string::npos) {
            const CLI::Option* option = FindOption(*command, typed.substr(0, equals));
            if (option == nullptr || !TakesValue(*option)) {
                return {};
            }
            const std::string value = typed.substr(equals + 1);
            return Matching(OptionValues(*option, value), value, typed.substr(0, equals + 1));
        }
        return Matching(OptionNames(*command), typed);
    }
    // A command with subcommands offers them only while no positional has been given, and the top
    // level also offers help.
    if (!Subcommands(*command).empty() && positionals.empty()) {
        std::vector<std::string> names = CommandNames(*command);
        if (command == &app) {
            names.emplace_back("help");  // "help COMMAND", as the program takes it
        }
        return Matching(names, typed);
    }
    return Matching(PositionalValues(*command, positionals), typed);
}
