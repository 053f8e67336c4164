/*
 * Turns the per-input outcomes, error list and notices of a finished run into a RunResult and the
 * texts shown from it. SummarizeRun derives the counts, tells a full disk from a cancel, lists
 * failed documents in input order and the errors that name no input, puts the exposure warning
 * first among the notices and picks the severity. The line builders translate and pluralize each
 * text; ShortReason and FailureKind reduce a reason to a short phrase or to a kind that
 * NotSecuredLine counts.
 */
#include "batch/RunResult.h"

#include "batch/InputCollection.h"
#include "passwords/EncryptedFile.h"
#include "passwords/PasswordFileExposure.h"
#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

int ProcessedCount(const std::vector<InputOutcome>& outcomes) {
    // Only secured and failed outcomes count; any other status is left out.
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
        // A full disk shows as a not-processed outcome with the disk-full reason; a not-processed
        // outcome with any other reason does not count here.
        return o.status == InputStatus::kNotProcessed && o.reason == kReasonStoppedDiskFull;
    });
}

std::string DiskFullLine(int copies, const std::string& howToGoOn) {
    // TRANSLATORS: {0} is a number of copies; {1} says what to do next, such as "run again with
    // --resume" or "secure the documents that were not processed".
    return FillIn(TrCount("The disk is full after {0} copy; free space and {1}.",
                          "The disk is full after {0} copies; free space and {1}.",
                          static_cast<unsigned long>(std::max(copies, 0))),
                  {std::to_string(copies), howToGoOn});
}

std::string CountLines(int processed, int secured) {
    return FillIn(Tr("Total number of files processed: {0}\nTotal number of files secured: {1}."),
                  {std::to_string(processed), std::to_string(secured)});
}

std::string CancelledLine(int processed, int total) {
    return FillIn(
        TrCount("Cancelled after {0} of {1} document.", "Cancelled after {0} of {1} documents.",
                static_cast<unsigned long>(std::max(total, 0))),
        {std::to_string(processed), std::to_string(total)});
}

std::string ShortReason(const std::string& input, const std::string& message,
                        const std::string& reason) {
    // A reason from the host wins outright; the message is trimmed only when there is none.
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
        // With input "/in/a.pdf", "Error applying security settings for a.pdf." finds " for "
        // right before the name and loses " for a.pdf"; in "... for /out/x/a.pdf." the '/' before
        // the name lets " for " reach back over the folders, erasing " for /out/x/a.pdf". When no
        // leading word fits, only the name is erased.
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
        const char* part;  // of the reason, in English
        int error;         // the system error whose message the reason holds, or 0
        const char* kind;
    };
    static constexpr Kind kKinds[] = {
        // TRANSLATORS: the words found in the reasons a document was not secured (left) and the
        // kind of failure they tell of (right); translate the words as the reasons translate them.
        {TR_NOOP("without its permissions password"), 0, TR_NOOP("restricted")},
        {TR_NOOP("needs a password to open"), 0, TR_NOOP("password-protected")},
        {TR_NOOP("damaged"), 0, TR_NOOP("damaged")},
        {TR_NOOP("not a PDF document"), 0, TR_NOOP("not PDF")},
        {TR_NOOP("digitally signed"), 0, TR_NOOP("signed")},
        {TR_NOOP("usage rights"), 0, TR_NOOP("with usage rights")},
        {TR_NOOP("has no pages"), 0, TR_NOOP("without pages")},
        {TR_NOOP("security handler is not known"), 0, TR_NOOP("unknown security")},
        {TR_NOOP("security data is missing"), 0, TR_NOOP("damaged")},
        {TR_NOOP("could not be read back"), 0, TR_NOOP("failed read-back")},
        {TR_NOOP("changed while it was being read"), 0, TR_NOOP("changed while read")},
        {"PDFDocEncoding", 0, TR_NOOP("password needs AES-256")},
        {TR_NOOP("password data source"), 0, TR_NOOP("no supplied passwords")},
        {"No space left", ENOSPC, TR_NOOP("disk full")},
        {"Disk quota", EDQUOT, TR_NOOP("disk full")},
        {"File too large", EFBIG, TR_NOOP("disk full")},
        {"Permission denied", EACCES, TR_NOOP("permission denied")},
        {"Interrupted", EINTR, TR_NOOP("interrupted")},
        {"No such file", ENOENT, TR_NOOP("missing")},
    };
    const auto holds = [&reason](const char* part) {
        // An empty text would be found in every reason, so it never matches.
        return *part != '\0' && reason.find(part) != std::string::npos;
    };
    // The table is tried in order and the first matching row gives the kind, so a reason that
    // holds the words of two rows takes the earlier row's kind.
    for (const auto& kind : kKinds) {
        // The system's messages come in the language of the moment, as do our own reasons.
        if (holds(kind.part) || holds(Tr(kind.part)) ||
            (kind.error != 0 && holds(std::strerror(kind.error)))) {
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
        // Kinds are kept in a small vector in first-seen order; the sort below decides the shown
        // order.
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
        // Most frequent first, ties by English kind name: 18 restricted, 18 damaged and 3 signed
        // give "18 damaged, 18 restricted, 3 signed".
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::string counted;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The kind is translated only for display, so ties keep the English order even when the
        // translated names would sort otherwise.
        counted += (i == 0 ? "" : ", ") + std::to_string(kinds[i].second) + " " +
                   Tr(kinds[i].first.c_str());
    }
    // TRANSLATORS: {0} is the number of documents, {1} how many of each kind ("18 damaged, 3
    // signed").
    return FillIn(TrCount("Not secured: {0} document ({1}).", "Not secured: {0} documents ({1}).",
                          static_cast<unsigned long>(failed)),
                  {std::to_string(failed), counted});
}

ResultSeverity SeverityOf(int secured, int total, bool runProblems) {
    // No secured document is an error even with no inputs (0 of 0); all secured is information
    // only with no run problems, so 5 of 5 with a run problem is a warning.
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
    // Any untouched input without a full disk counts as a cancel, so the two flags are never both
    // set.
    result.cancelled = !result.diskFull && NotProcessedCount(outcomes) > 0;
    for (const auto& outcome : outcomes) {
        if (outcome.status == InputStatus::kFailed) {
            const std::filesystem::path path(outcome.input);
            // Folder and file name are split from the input as given.
            result.failures.push_back({outcome.input, ParentFolder(outcome.input),
                                       path.filename().string(), outcome.reason});
        }
    }
    for (const auto& error : errors) {
        // Errors that name no input belong to the run as a whole; a non-empty reason follows the
        // message after a space.
        if (error.input.empty()) {
            result.runProblems.push_back(error.message +
                                         (error.reason.empty() ? "" : " " + error.reason));
        }
    }
    if (result.diskFull) {
        // The front end's wording for going on with the untouched inputs.
        result.runProblems.push_back(
            DiskFullLine(securedCount, Tr("secure the documents that were not processed")));
    }
    result.notices = notices;
    // The output folder is passed only when copies are saved and the last input folder only when
    // InputType is not 0; the warning goes in front of the batch's notices.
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
    // Picks the clear-text or encrypted reminder by what the path names, translated at the time of
    // the call.
    return Tr(NamesEncryptedFile(passwordFile) ? kMessagePasswordFileEncrypted
                                               : kMessagePasswordFileInClearText);
}

std::string ResultMessage(const RunResult& result) {
    std::string text = CountLines(result.processed, result.secured);
    // Appended in place: GCC 12 at -O3 misreads "\n" + a temporary as an overlapping copy.
    if (result.cancelled) {
        // The cancelled line follows the counts, and the run problems follow it, one per line,
        // with no final line feed.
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
        // Input and reason are separated by a tab, so the list can be pasted into a spreadsheet as
        // two columns.
        text += failure.input + "\t" + failure.reason + "\n";
    }
    for (const auto& line : result.runProblems) {
        text += line + "\n";
    }
    return text;
}
