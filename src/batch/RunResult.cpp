#include "batch/RunResult.h"

#include "batch/InputCollection.h"
#include "passwords/EncryptedFile.h"
#include "passwords/PasswordFileExposure.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

int ProcessedCount(const std::vector<InputOutcome>& outcomes) {
    return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) {
        return o.status == InputStatus::kSecured || o.status == InputStatus::kFailed;
    }));
}

int NotProcessedCount(const std::vector<InputOutcome>& outcomes) {
    return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(), [](const auto& o) {
        return o.status == InputStatus::kNotProcessed;
    }));
}

bool StoppedByFullDisk(const std::vector<InputOutcome>& outcomes) {
    return std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) {
        return o.status == InputStatus::kNotProcessed && o.reason == kReasonStoppedDiskFull;
    });
}

std::string DiskFullLine(int copies, const std::string& howToGoOn) {
    return "The disk is full after " + std::to_string(copies) +
           (copies == 1 ? " copy" : " copies") + "; free space and " + howToGoOn + ".";
}

std::string CountLines(int processed, int secured) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "Total number of files processed: %d\nTotal number of files secured: %d.",
                  processed, secured);
    return text;
}

std::string CancelledLine(int processed, int total) {
    return "Cancelled after " + std::to_string(processed) + " of " + std::to_string(total) +
           (total == 1 ? " document." : " documents.");
}

std::string ShortReason(const std::string& input, const std::string& message,
                        const std::string& reason) {
    if (!reason.empty()) {
        return reason;
    }
    std::string text = message;
    // The path as given, else the file name ("Error saving output document: a.pdf.").
    for (const std::string& name : {input, std::filesystem::path(input).filename().string()}) {
        const std::size_t at = name.empty() ? std::string::npos : text.find(name);
        if (at == std::string::npos) {
            continue;
        }
        // Back over the folders of a path that ends in the name (the copy's, say), then over
        // the words that lead to it.
        std::size_t start = at;
        for (const std::string_view before : {" for ", " of ", ": ", " "}) {
            const std::size_t found = text.rfind(before, at);
            const std::size_t after = found + before.size();
            if (found != std::string::npos && after <= at && (after == at || text[at - 1] == '/')) {
                start = found;
                break;
            }
        }
        text.erase(start, at + name.size() - start);
        break;
    }
    return text;
}

std::string FailureKind(const std::string& reason) {
    struct Kind {
        const char* part;  // of the reason
        const char* kind;
    };
    static constexpr Kind kKinds[] = {
        {"without its permissions password", "restricted"},
        {"needs a password to open", "password-protected"},
        {"damaged", "damaged"},
        {"not a PDF document", "not PDF"},
        {"digitally signed", "signed"},
        {"usage rights", "with usage rights"},
        {"has no pages", "without pages"},
        {"security handler is not known", "unknown security"},
        {"security data is missing", "damaged"},
        {"could not be read back", "failed read-back"},
        {"changed while it was being read", "changed while read"},
        {"PDFDocEncoding", "password needs AES-256"},
        {"password data source", "no supplied passwords"},
        {"No space left", "disk full"},
        {"Disk quota", "disk full"},
        {"File too large", "disk full"},
        {"Permission denied", "permission denied"},
        {"Interrupted", "interrupted"},
        {"No such file", "missing"},
    };
    for (const auto& kind : kKinds) {
        if (reason.find(kind.part) != std::string::npos) {
            return kind.kind;
        }
    }
    return "other";
}

std::string NotSecuredLine(const std::vector<InputOutcome>& outcomes) {
    std::vector<std::pair<std::string, int>> kinds;
    int failed = 0;
    for (const auto& outcome : outcomes) {
        if (outcome.status != InputStatus::kFailed) {
            continue;
        }
        ++failed;
        const std::string kind = FailureKind(outcome.reason);
        const auto found = std::find_if(kinds.begin(), kinds.end(),
                                        [&](const auto& counted) { return counted.first == kind; });
        if (found == kinds.end()) {
            kinds.emplace_back(kind, 1);
        } else {
            ++found->second;
        }
    }
    if (failed == 0) {
        return {};
    }
    std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::string line =
        "Not secured: " + std::to_string(failed) + (failed == 1 ? " document (" : " documents (");
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        line += (i == 0 ? "" : ", ") + std::to_string(kinds[i].second) + " " + kinds[i].first;
    }
    return line + ").";
}

ResultSeverity SeverityOf(int secured, int total, bool runProblems) {
    if (secured <= 0) {
        return ResultSeverity::kError;
    }
    return secured >= total && !runProblems ? ResultSeverity::kInformation
                                            : ResultSeverity::kWarning;
}

RunResult SummarizeRun(const BatchSettings& settings, int securedCount, const ErrorList& errors,
                       const std::vector<InputOutcome>& outcomes,
                       const std::vector<std::string>& notices) {
    RunResult result;
    result.total = static_cast<int>(outcomes.size());
    result.processed = ProcessedCount(outcomes);
    result.secured = securedCount;
    // A run that started leaves inputs untouched only when it was cancelled or the disk was
    // full; a cancel during the last document changed nothing.
    result.diskFull = StoppedByFullDisk(outcomes);
    result.cancelled = !result.diskFull && NotProcessedCount(outcomes) > 0;
    for (const auto& outcome : outcomes) {
        if (outcome.status == InputStatus::kFailed) {
            const std::filesystem::path path(outcome.input);
            result.failures.push_back({outcome.input, ParentFolder(outcome.input),
                                       path.filename().string(), outcome.reason});
        }
    }
    for (const auto& error : errors) {
        if (error.input.empty()) {
            result.runProblems.push_back(error.message +
                                         (error.reason.empty() ? "" : " " + error.reason));
        }
    }
    if (result.diskFull) {
        result.runProblems.push_back(
            DiskFullLine(securedCount, "secure the documents that were not processed"));
    }
    result.notices = notices;
    if (const std::string warning = ExposedPasswordFileWarning(
            settings.PasswordFile, settings.SaveFile ? settings.OutputFolder : std::string(),
            settings.InputType != 0 ? LastInputFolder() : std::string());
        !warning.empty()) {
        result.notices.insert(result.notices.begin(), warning);
    }
    if (settings.SaveFile) {
        result.outputFolder = AbsolutePath(settings.OutputFolder);
    }
    result.passwordFile = AbsolutePath(settings.PasswordFile);
    result.severity = SeverityOf(result.secured, result.total, !result.runProblems.empty());
    return result;
}

const char* PasswordFileReminder(const std::string& passwordFile) {
    return NamesEncryptedFile(passwordFile) ? kMessagePasswordFileEncrypted
                                            : kMessagePasswordFileInClearText;
}

std::string ResultMessage(const RunResult& result) {
    std::string text = CountLines(result.processed, result.secured);
    // Appended in place: GCC 12 at -O3 misreads "\n" + a temporary as an overlapping copy.
    if (result.cancelled) {
        text.append("\n").append(CancelledLine(result.processed, result.total));
    }
    for (const auto& line : result.runProblems) {
        text.append("\n").append(line);
    }
    return text;
}

std::string FailureListText(const RunResult& result) {
    std::string text;
    for (const auto& failure : result.failures) {
        text += failure.input + "\t" + failure.reason + "\n";
    }
    for (const auto& line : result.runProblems) {
        text += line + "\n";
    }
    return text;
}
