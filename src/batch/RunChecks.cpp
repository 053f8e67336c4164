/*
 * Turns settings validation and file system probes into a RunProblem, a message plus the key of
 * the setting that would change it. CheckSettingsForRun maps the first validation message to a
 * setting by comparing it with known texts in English or translated, then checks the generator,
 * the output folder, the password file and lastly SaveFile, returning at the first problem.
 * CheckInputs probes each input by its kind, and AllowedValues gives the range to show beside a
 * length problem. The probes open, list or test paths but create nothing.
 */
#include "batch/RunChecks.h"

#include "passwords/PasswordFile.h"
#include "passwords/PasswordGenerator.h"
#include "passwords/PasswordSource.h"
#include "platform/Files.h"
#include "platform/Translation.h"
#include "settings/RunOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {

bool PasswordFolderCouldBeMade(const std::string& passwordFile) {
    // Given to FirstValidationFailure as its test of the password file's folder; only a zero from
    // FolderWritableError counts as usable.
    return FolderWritableError(ParentFolder(passwordFile)) == 0;
}

// Which generator setting a GeneratorProblem text is about.
std::string GeneratorSetting(const PasswordGeneratorSettings& generator) {
    // An out-of-range method wins; otherwise MinLength above MaxLength names MinLength (Min 20,
    // Max 10 gives "Password.MinLength"), and any other generator problem is laid on MaxLength.
    if (generator.Method < kMethodPronounceable || generator.Method > kMethodCustomPattern) {
        return "Password.Method";
    }
    return generator.MinLength > generator.MaxLength ? "Password.MinLength" : "Password.MaxLength";
}

// Which setting holds the length that validation found too short.
std::string TooShortSetting(const PasswordGeneratorSettings& generator) {
    // MinLength is tested first, then MaxLength; when both reach the minimum, the short length is
    // laid on the pattern setting.
    if (generator.MinLength < kMinimumPasswordLength) {
        return "Password.MinLength";
    }
    return generator.MaxLength < kMinimumPasswordLength ? "Password.MaxLength" : "Password.Pattern";
}

int ReadableError(const std::string& path) {
    // Opened read-only and closed at once, only to learn errno; O_NONBLOCK keeps the open from
    // waiting on a special file and O_NOCTTY keeps a terminal from becoming the controlling
    // terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

// "14 to 32", of a setting's allowed lengths.
std::string LengthRange(int lowest, int highest) {
    return FillIn(Tr("{0} to {1}"), {std::to_string(lowest), std::to_string(highest)});
}

std::string CannotReadInput(const std::string& input, const std::string& reason) {
    return FillIn(Tr("the input {0} can't be read: {1}"), {input, reason});
}

// Whether `failure` is the validation message `english`, as given or in the user's language.
bool IsMessage(const std::string& failure, const char* english) {
    // Validation may return the English text or its translation, so both are compared.
    return failure == english || failure == Tr(english);
}

}  // namespace

std::string RunProblem::Sentence() const {
    std::string text = message;
    if (!text.empty()) {
        // The byte goes through unsigned char because toupper of a negative char is undefined;
        // only the first byte is changed.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

RunProblem CheckSettingsForRun(BatchSettings& settings) {
    // Validation runs first so its messages reach the user unchanged; only the setting they point
    // to is worked out here.
    const std::string failure = FirstValidationFailure(settings, &PasswordFolderCouldBeMade);
    if (!failure.empty()) {
        std::string setting;
        if (IsMessage(failure, kMessagePasswordTooShort)) {
            setting = TooShortSetting(settings.Password);
        } else if (IsMessage(failure, kMessageNoSecuritySelected)) {
            setting = "Policy.HasOpenPassword";
        } else if (IsMessage(failure, kMessageOutputFolderEmpty)) {
            setting = "OutputFolder";
        } else if (const int error = settings.PasswordFile.empty()
                                         ? 0
                                         : FolderWritableError(ParentFolder(settings.PasswordFile));
                   error != 0) {
            return {FillIn(Tr("Can't use {0} as a password file: its folder can't be made or "
                              "written: {1}"),
                           {settings.PasswordFile, ErrorReason(error)}),
                    "PasswordFile"};
        } else {
            setting = "PasswordFile";
        }
        return {failure, setting};
    }
    // Reached only when validation passed, so the generator's limits are checked on otherwise
    // valid settings.
    if (std::string problem = GeneratorProblem(settings.Password); !problem.empty()) {
        return {problem, GeneratorSetting(settings.Password)};
    }
    // The output folder is probed only when copies are saved; otherwise it is never touched.
    if (settings.SaveFile) {
        if (const int error = FolderWritableError(settings.OutputFolder); error != 0) {
            return {FillIn(Tr("the output folder {0} can't take the secured copies: {1}"),
                           {settings.OutputFolder, ErrorReason(error)}),
                    "OutputFolder"};
        }
    }
    if (const int error = FileWritableError(settings.PasswordFile); error != 0) {
        // FileWritableError's EISDIR and EINVAL get plain words; any other error is shown with the
        // system's reason.
        const std::string why = error == EISDIR   ? Tr("it is a folder.")
                                : error == EINVAL ? Tr("it is not a regular file.")
                                                  : ErrorReason(error);
        return {FillIn(Tr("Can't use {0} as a password file: {1}"), {settings.PasswordFile, why}),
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
    // The data source is checked before the encryption, so settings wrong in both report the data
    // source.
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
    // The longest password depends on the method, so both ranges below end at most there.
    const int longest = LongestPasswordFor(generator.Method);
    if (setting == "Password.MinLength") {
        // MinLength may rise up to MaxLength, held between the minimum and the method's longest;
        // were the minimum 5 and the longest 14, a MaxLength of 20 gives "5 to 14" and a MaxLength
        // of 3 gives "5 to 5".
        const int highest = std::clamp(generator.MaxLength, kMinimumPasswordLength, longest);
        return LengthRange(kMinimumPasswordLength, highest);
    }
    if (setting == "Password.MaxLength") {
        // The lower end follows MinLength the same way: with MinLength 8 and longest 14, "8 to
        // 14".
        const int lowest = std::clamp(generator.MinLength, kMinimumPasswordLength, longest);
        return LengthRange(lowest, longest);
    }
    if (setting == "Password.Pattern") {
        return FillIn(Tr("{0} to {1} characters"), {std::to_string(kMinimumPasswordLength),
                                                    std::to_string(kLongestPatternPassword)});
    }
    // Any other key, including an unknown one, has no range to show.
    return {};
}

RunProblem CheckInputs(const std::vector<std::string>& inputs, const BatchSettings& settings) {
    // Inputs are checked in order and the first problem ends the check, so later inputs are not
    // probed; an empty list passes.
    for (const auto& input : inputs) {
        int error = 0;
        switch (KindOfPath(input, &error)) {
            case PathKind::kMissing:
                // A missing input carries ENOENT's reason, since KindOfPath's error is not read
                // for this case.
                return {
                    FillIn(Tr("the input {0} does not exist: {1}"), {input, ErrorReason(ENOENT)}),
                    {}};
            case PathKind::kUnusable:
                return {CannotReadInput(input, ErrorReason(error)), {}};
            case PathKind::kOther:
                return {FillIn(Tr("the input {0} is not a file or folder (a pipe or device)."),
                               {input}),
                        {}};
            case PathKind::kFolder: {
                std::vector<std::string> names;
                // The folder is listed only to prove it can be read; the names are dropped.
                if (int listError = 0; !ListFolder(input, names, listError)) {
                    return {FillIn(Tr("the input folder {0} can't be read: {1}"),
                                   {input, ErrorReason(listError)}),
                            {}};
                }
                // Only matters when copies are saved; the returned problem points at OutputFolder
                // as the setting to change.
                if (settings.SaveFile && SameFileOrFolder(input, settings.OutputFolder)) {
                    return {FillIn(Tr("the input folder {0} is also the output folder; the "
                                      "secured copies would be taken for inputs by the next run."),
                                   {input}),
                            "OutputFolder"};
                }
                break;
            }
            case PathKind::kFile:
                // A file must also open for reading, so a file without read permission is refused
                // before the run.
                if (const int readError = ReadableError(input); readError != 0) {
                    return {CannotReadInput(input, ErrorReason(readError)), {}};
                }
                break;
        }
    }
    return {};
}
