/*
 * Turns batch results into report text and vets and writes the report file. Outcomes, planned
 * documents and checked password records each become one compact JSON object, and whole reports
 * are CSV with a header and CR LF rows, or JSON Lines, chosen by the report path's extension.
 * ReportPathProblem is meant to run before the batch writes anything. It returns the first reason
 * the path cannot take the report, or an empty string. WriteReport builds the text with
 * ReportText, hands it to ReplaceFileWith in one call, and turns a nonzero error number into a
 * translated message.
 */
#include "batch/BatchReport.h"

#include "passwords/PasswordFile.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"
#include "platform/Translation.h"
#include "plugin/HostCalls.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {

// Paths are bytes; one that is not UTF-8 is written with the replacement character rather than
// ending the report.
std::string JsonLine(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool SamePath(const std::string& first, const std::string& second) {
    // A match on either test counts, so a report path spelled differently from the password file
    // or an input is still refused.
    return AbsolutePath(first) == AbsolutePath(second) || SameFileOrFolder(first, second);
}

}  // namespace

bool ReportIsJsonLines(const std::string& reportPath) {
    // ".jsonl" is six characters, so a shorter path cannot end in it and substr below stays in
    // range.
    if (reportPath.size() < 6) {
        return false;
    }
    std::string tail = reportPath.substr(reportPath.size() - 6);
    // For example, "out.JSONL" gives the tail ".JSONL", which becomes ".jsonl" here and so selects
    // JSON Lines.
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".jsonl";
}

std::string OutcomeJson(const InputOutcome& outcome) {
    // ordered_json keeps the keys in the order written, so every line lists input, copy, status,
    // reason and record in that order.
    return JsonLine({{"input", outcome.input},
                     {"copy", outcome.copy},
                     {"status", StatusText(outcome.status)},
                     {"reason", outcome.reason},
                     {"record", outcome.record}});
}

std::string PlannedJson(const PlannedDocument& entry) {
    return JsonLine({{"input", entry.input},
                     {"copy", entry.output},
                     {"status", entry.alreadySecured    ? "already secured"
                                : entry.problem.empty() ? "would be secured"
                                                        : "would fail"},
                     {"reason", entry.problem},
                     {"replaces", entry.replaces}});
}

std::string CheckedRecordJson(const VerifyFinding& checked) {
    return JsonLine({{"record", checked.where},
                     {"copy", checked.path},
                     {"status", checked.superseded       ? "superseded"
                                : checked.reason.empty() ? "sound"
                                                         : "problem"},
                     {"reason", checked.reason}});
}

std::string ReportText(const std::vector<InputOutcome>& outcomes, bool jsonLines) {
    // Only CSV gets a header, so with no outcomes a CSV report is just the header row and a JSON
    // Lines report is empty.
    std::string text = jsonLines ? "" : "input,copy,status,reason,record\r\n";
    for (const auto& outcome : outcomes) {
        if (jsonLines) {
            text += OutcomeJson(outcome) + "\n";
            continue;
        }
        // The free-text fields go through PlainCsvField, while StatusText goes in as it is.
        text += PlainCsvField(outcome.input) + "," + PlainCsvField(outcome.copy) + "," +
                StatusText(outcome.status) + "," + PlainCsvField(outcome.reason) + "," +
                PlainCsvField(outcome.record) + "\r\n";
    }
    return text;
}

std::string ReportPathProblem(const std::string& reportPath, const BatchSettings& settings,
                              const PathList& inputs) {
    // Every refusal is wrapped in the same translated sentence with the report path and its own
    // reason.
    const auto refused = [&](const std::string& reason) {
        // TRANSLATORS: {0} is the report's path, {1} why it can't be written there.
        return FillIn(Tr("Can't write the report to {0}: {1}"), {reportPath, reason});
    };
    // The password file and each file derived from it (journal, rescued records, resume list) must
    // not be overwritten by the report.
    for (const std::string& own :
         {settings.PasswordFile, PasswordJournalPath(settings.PasswordFile),
          RescuedRecordsPath(settings.PasswordFile), ResumeListPath(settings.PasswordFile)}) {
        if (SamePath(reportPath, own)) {
            return refused(Tr("it is the password file of the run, or a file that goes with it."));
        }
    }
    if (std::any_of(inputs.begin(), inputs.end(),
                    [&](const std::string& input) { return SamePath(reportPath, input); })) {
        return refused(Tr("it is one of the input documents."));
    }
    struct stat info {};
    // lstat examines a link itself rather than its target; if the path does not exist yet, none of
    // these checks apply because the report will be created.
    if (::lstat(reportPath.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            return refused(Tr("it is a symbolic link."));
        }
        if (S_ISDIR(info.st_mode)) {
            return refused(Tr("it is a folder."));
        }
        if (!S_ISREG(info.st_mode)) {
            return refused(Tr("it is not a regular file."));
        }
    }
    // The parent folder must accept new files; ErrorReason turns its error number into readable
    // text.
    if (const int error = FolderWritableError(ParentFolder(reportPath)); error != 0) {
        return refused(ErrorReason(error));
    }
    return {};
}

bool WriteReport(const std::string& reportPath, const std::vector<InputOutcome>& outcomes,
                 std::string& error) {
    EnsureParentFolder(reportPath);  // a missing folder fails the write below, with its reason
    const int failure =
        ReplaceFileWith(reportPath, ReportText(outcomes, ReportIsJsonLines(reportPath)));
    if (failure == 0) {
        return true;
    }
    error = FillIn(Tr("Can't write the report to {0}: {1}"),
                   {reportPath, failure == ELOOP ? std::string(Tr("it is a symbolic link."))
                                                 : ErrorReason(failure)});
    return false;
}
