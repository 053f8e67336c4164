#include "batch/RunResult.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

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
    // A run that started leaves inputs untouched only when it was cancelled; a cancel during
    // the last document changed nothing.
    result.cancelled = NotProcessedCount(outcomes) > 0;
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
    result.notices = notices;
    if (settings.SaveFile) {
        result.outputFolder = AbsolutePath(settings.OutputFolder);
    }
    result.passwordFile = AbsolutePath(settings.PasswordFile);
    result.severity = SeverityOf(result.secured, result.total, !result.runProblems.empty());
    return result;
}

std::string ResultMessage(const RunResult& result) {
    std::string text = CountLines(result.processed, result.secured);
    if (result.cancelled) {
        text += "\n" + CancelledLine(result.processed, result.total);
    }
    for (const auto& line : result.runProblems) {
        text += "\n" + line;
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
