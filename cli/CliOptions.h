// Options shared by the commands that generate passwords (generate, secure).
#pragma once

#include "settings/RunOptions.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct GeneratorOptions {
    std::optional<std::string> method;
    std::optional<std::int32_t> minLength;
    std::optional<std::int32_t> maxLength;
    std::optional<std::string> pattern;
    std::optional<std::int32_t> seed;
};

// Checks that an option's value is a whole number from `least` to `most`, in the command's own
// words ("takes a whole number from 1 to 256, not 'abc'"), before the parser converts it.
CLI::Validator WholeNumber(long long least, long long most);

// Whether `text` is what WholeNumber says of a value it refuses (in the user's language).
bool IsWholeNumberProblem(std::string_view text);

// Adds --method, --min, --max, --pattern and --seed to `command`.
void AddGeneratorOptions(CLI::App& command, GeneratorOptions& options);

// Copies the generator options into `run` (the method by number; checked while parsing).
void AddToRunOptions(const GeneratorOptions& options, RunOptions& run);

// Chooses the random source: the seeded sequence with --seed, the system generator otherwise.
void ChooseRandomSource(const GeneratorOptions& options);
