#include "batch/RunChecks.h"

#include "passwords/PasswordFile.h"
#include "passwords/PasswordGenerator.h"
#include "passwords/PasswordSource.h"
#include "platform/Files.h"
#include "settings/RunOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {

bool PasswordFolderCouldBeMade(const std::string& passwordFile) {
    return FolderWritableError(ParentFolder(passwordFile)) == 0;
}

// Which generator setting a GeneratorProblem text is about.
std::string GeneratorSetting(const PasswordGeneratorSettings& generator) {
    if (generator.Method < kMethodPronounceable || generator.Method > kMethodCustomPattern) {
        return "Password.Method";
    }
    return generator.MinLength > generator.MaxLength ? "Password.MinLength" : "Password.MaxLength";
}

// Which setting holds the length that validation found too short.
std::string TooShortSetting(const PasswordGeneratorSettings& generator) {
    if (generator.MinLength < kMinimumPasswordLength) {
        return "Password.MinLength";
    }
    return generator.MaxLength < kMinimumPasswordLength ? "Password.MaxLength" : "Password.Pattern";
}

int ReadableError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

}  // namespace

std::string RunProblem::Sentence() const {
    std::string text = message;
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

RunProblem CheckSettingsForRun(BatchSettings& settings) {
    const std::string failure = FirstValidationFailure(settings, &PasswordFolderCouldBeMade);
    if (!failure.empty()) {
        std::string setting;
        if (failure == kMessagePasswordTooShort) {
            setting = TooShortSetting(settings.Password);
        } else if (failure == kMessageNoSecuritySelected) {
            setting = "Policy.HasOpenPassword";
        } else if (failure == kMessageOutputFolderEmpty) {
            setting = "OutputFolder";
        } else if (const int error = settings.PasswordFile.empty()
                                         ? 0
                                         : FolderWritableError(ParentFolder(settings.PasswordFile));
                   error != 0) {
            return {"Can't use " + settings.PasswordFile +
                        " as a password file: its folder can't be made or written: " +
                        ErrorReason(error),
                    "PasswordFile"};
        } else {
            setting = "PasswordFile";
        }
        return {failure, setting};
    }
    if (std::string problem = GeneratorProblem(settings.Password); !problem.empty()) {
        return {problem, GeneratorSetting(settings.Password)};
    }
    if (settings.SaveFile) {
        if (const int error = FolderWritableError(settings.OutputFolder); error != 0) {
            return {"the output folder " + settings.OutputFolder +
                        " can't take the secured copies: " + ErrorReason(error),
                    "OutputFolder"};
        }
    }
    if (const int error = FileWritableError(settings.PasswordFile); error != 0) {
        const std::string why = error == EISDIR   ? "it is a folder."
                                : error == EINVAL ? "it is not a regular file."
                                                  : ErrorReason(error);
        return {"Can't use " + settings.PasswordFile + " as a password file: " + why,
                "PasswordFile"};
    }
    // A PDF document there is refused by the batch, which says whether it is one of the inputs.
    if (std::string problem = PasswordFileLayoutProblem(settings.PasswordFile);
        !problem.empty() && !FileHoldsPdfDocument(settings.PasswordFile)) {
        return {problem, "PasswordFile"};
    }
    // Last: the window cannot change this setting, and takes every other answer of these checks.
    if (std::string problem = SaveFileProblem(settings); !problem.empty()) {
        return {problem, "SaveFile"};
    }
    return {};
}

RunProblem CheckPasswordFilesForRun(const BatchSettings& settings) {
    if (std::string problem = PasswordSourceProblem(settings); !problem.empty()) {
        return {problem, "Policy.Security.DataSourceFile"};
    }
    if (std::string problem = PasswordFileEncryptionProblem(settings); !problem.empty()) {
        return {problem, "PasswordFile.Recipients"};
    }
    return {};
}

std::string AllowedValues(const BatchSettings& settings, std::string_view setting) {
    const PasswordGeneratorSettings& generator = settings.Password;
    const int longest = LongestPasswordFor(generator.Method);
    if (setting == "Password.MinLength") {
        const int highest = std::clamp(generator.MaxLength, kMinimumPasswordLength, longest);
        return std::to_string(kMinimumPasswordLength) + " to " + std::to_string(highest);
    }
    if (setting == "Password.MaxLength") {
        const int lowest = std::clamp(generator.MinLength, kMinimumPasswordLength, longest);
        return std::to_string(lowest) + " to " + std::to_string(longest);
    }
    if (setting == "Password.Pattern") {
        return std::to_string(kMinimumPasswordLength) + " to " +
               std::to_string(kLongestPatternPassword) + " characters";
    }
    return {};
}

RunProblem CheckInputs(const std::vector<std::string>& inputs, const BatchSettings& settings) {
    for (const auto& input : inputs) {
        int error = 0;
        switch (KindOfPath(input, &error)) {
            case PathKind::kMissing:
                return {"the input " + input + " does not exist: " + ErrorReason(ENOENT), {}};
            case PathKind::kUnusable:
                return {"the input " + input + " can't be read: " + ErrorReason(error), {}};
            case PathKind::kOther:
                return {"the input " + input + " is not a file or folder (a pipe or device).", {}};
            case PathKind::kFolder: {
                std::vector<std::string> names;
                if (int listError = 0; !ListFolder(input, names, listError)) {
                    return {
                        "the input folder " + input + " can't be read: " + ErrorReason(listError),
                        {}};
                }
                if (settings.SaveFile && SameFileOrFolder(input, settings.OutputFolder)) {
                    return {"the input folder " + input +
                                " is also the output folder; the secured copies would be taken "
                                "for inputs by the next run.",
                            "OutputFolder"};
                }
                break;
            }
            case PathKind::kFile:
                if (const int readError = ReadableError(input); readError != 0) {
                    return {"the input " + input + " can't be read: " + ErrorReason(readError), {}};
                }
                break;
        }
    }
    return {};
}
