// The checks before a run writes anything: first the settings validation in its own order and
// words, then whether the generator can make passwords and the locations can take the results,
// then the inputs. Nothing is created by any check.
#pragma once

#include "settings/BatchSettings.h"

#include <string>
#include <string_view>
#include <vector>

struct RunProblem {
    // What is wrong, naming the path and the reason where there is one.
    std::string message;
    // Key path of the setting that would change it ("OutputFolder", "Password.MinLength"), or
    // empty when no setting does.
    std::string setting;

    bool operator==(const RunProblem&) const = default;
    explicit operator bool() const { return !message.empty(); }
    // The message as a sentence of its own (it starts in lower case to follow "sealbatch: ").
    std::string Sentence() const;
};

// Checks the settings a run will use (locations already filled). Validation comes first, with
// its messages unchanged; the password file's folder is checked for whether it could be made,
// not made. A file at the password file's name that holds something other than password records
// is refused (PasswordFileLayoutProblem), and, after every other check, SaveFile false.
RunProblem CheckSettingsForRun(BatchSettings& settings);

// The checks a run makes of the files its passwords come from and go to, before it reads any
// input: the data source (PasswordSourceProblem, setting "Policy.Security.DataSourceFile"), then
// the password file's encryption (PasswordFileEncryptionProblem, "PasswordFile.Recipients").
RunProblem CheckPasswordFilesForRun(const BatchSettings& settings);

// The values the numeric or text `setting` may take with the other settings as they are
// ("5 to 14", "5 to 65535 characters"), for telling the user beside a problem with it; empty for
// a setting without such a range.
std::string AllowedValues(const BatchSettings& settings, std::string_view setting);

// Checks the inputs named for a run: each must exist and be a folder or a file that can be
// read; a folder must not be the output folder itself.
RunProblem CheckInputs(const std::vector<std::string>& inputs, const BatchSettings& settings);
