// What a shell offers on Tab, computed from the command line's own commands and options, so that
// the completions of bash, zsh and fish follow the program. The shells call the hidden command
// `sealbatch __complete WORD...` and show what it prints.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

// The commands of `command` (empty for one without), their names, and the names of its options
// ("--output", "-o"), as the parser knows them.
std::vector<CLI::App*> Subcommands(CLI::App& command);
std::vector<std::string> CommandNames(CLI::App& command);
std::vector<std::string> OptionNames(const CLI::App& command);

// Asks the shell to offer paths as well: folders and PDF files, any file, or folders only.
inline constexpr const char* kCompletePdfs = ":pdfs";
inline constexpr const char* kCompleteFiles = ":files";
inline constexpr const char* kCompleteFolders = ":folders";

// The candidates for the last of `words` (the words after the program name; the last is the word
// being typed, maybe empty), those that start with it, in the order the program lists them, and
// at most one of the path requests above. A value typed as "--option=value" gives candidates
// with the "--option=" in front. `app` holds every command, as the program parses them.
std::vector<std::string> CompletionCandidates(CLI::App& app, const std::vector<std::string>& words);
