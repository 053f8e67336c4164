// Options shared by the commands that generate passwords (generate, secure).
#pragma once

#include "settings/BatchSettings.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

struct GeneratorOptions {
    std::optional<std::string> method;
    std::optional<int> minLength;
    std::optional<int> maxLength;
    std::optional<std::string> pattern;
    std::optional<std::int32_t> seed;
};

// The method named by a number 0-4 or by its name (pronounceable, pronounceable-mixed, symbols,
// alnum, pattern).
std::optional<std::int32_t> ParseMethod(const std::string& text);

// Adds --method, --min, --max, --pattern and --seed to `command`.
void AddGeneratorOptions(CLI::App& command, GeneratorOptions& options);

// Puts the given options into `generator`.
void ApplyGeneratorOptions(const GeneratorOptions& options, PasswordGeneratorSettings& generator);

// Why `generator` cannot make passwords (too short, minimum above maximum, longer than the
// method allows), or an empty string.
std::string GeneratorProblem(const PasswordGeneratorSettings& generator);

// Chooses the random source: the seeded sequence with --seed, the system generator otherwise.
void ChooseRandomSource(const GeneratorOptions& options);
