// What a run that started came to, in the form the desktop window's result window shows it.
// Built from the batch's own results, so that what is shown is decided (and tested) without a
// window; the command line prints the same counts.
#pragma once

#include "batch/BatchProcessor.h"
#include "platform/Translation.h"
#include "settings/BatchSettings.h"

#include <string>
#include <vector>

// The icon of the result: information when every input was secured, error when none was,
// warning otherwise (some failed, or a cancel left some untouched).
enum class ResultSeverity { kInformation, kWarning, kError };

// A document that was tried and not secured.
struct FailedDocument {
    std::string input;   // its path as given
    std::string folder;  // the folder part of `input`
    std::string name;    // the file name part of `input`
    std::string reason;  // why it was not secured (the host's reason, else the system's message)

    bool operator==(const FailedDocument&) const = default;
};

struct RunResult {
    int total = 0;      // inputs of the run
    int processed = 0;  // inputs tried: secured or failed; not those a cancel left untouched
    int secured = 0;
    bool cancelled = false;
    bool diskFull = false;  // a full disk stopped the run (then not cancelled)
    // In input order. Inputs a cancel left untouched are not listed; the cancelled line says it.
    std::vector<FailedDocument> failures;
    // Failures of the run as a whole, such as a password file that could not be closed.
    std::vector<std::string> runProblems;
    // What the user should know that is no failure (records recovered, replaced file kept,
    // repairs), as the batch gave them.
    std::vector<std::string> notices;
    std::string outputFolder;  // where the copies are; empty when the run saves no copies
    std::string passwordFile;  // absolute
    ResultSeverity severity = ResultSeverity::kInformation;
};

// The inputs that were tried: secured or failed (not those an earlier run secured).
int ProcessedCount(const std::vector<InputOutcome>& outcomes);

// The inputs a cancel, or a full disk, left untouched.
int NotProcessedCount(const std::vector<InputOutcome>& outcomes);

// Whether a full disk stopped the run before it tried every input.
bool StoppedByFullDisk(const std::vector<InputOutcome>& outcomes);

// "The disk is full after N copies; free space and <howToGoOn>." where the front end says how
// the inputs left untouched are secured (a translated imperative, "run again with --resume").
std::string DiskFullLine(int copies, const std::string& howToGoOn);

// "Total number of files processed: N\nTotal number of files secured: M." (no final line feed).
std::string CountLines(int processed, int secured);

// "Cancelled after N of M documents."
std::string CancelledLine(int processed, int total);

ResultSeverity SeverityOf(int secured, int total, bool runProblems);

// The result of a run that started, from what SecureBatch handed back (`outcomes` one per input).
// The run counts as cancelled when it left inputs untouched and no full disk stopped it; a full
// disk adds its DiskFullLine to the failures of the run as a whole.
RunResult SummarizeRun(const BatchSettings& settings, int securedCount, const ErrorList& errors,
                       const std::vector<InputOutcome>& outcomes,
                       const std::vector<std::string>& notices);

// The message at the top of the result window: the count lines, the cancelled line when
// cancelled, then the failures of the run as a whole; one per line. The notices are shown
// apart.
std::string ResultMessage(const RunResult& result);

// The failures for the clipboard: "input<TAB>reason", one per line, each line ending in a line
// feed; then the failures of the run as a whole, one per line.
std::string FailureListText(const RunResult& result);

// Why one document was not secured, in a few words and without its path: `reason` (the host's)
// when there is one, else `message` with the input (or its file name) taken out: "Error applying
// security settings for a.pdf." gives "Error applying security settings."
std::string ShortReason(const std::string& input, const std::string& message,
                        const std::string& reason);

// What kind of failure a reason tells of, in a word or two for counting them ("restricted",
// "damaged", "not PDF", "signed", ...); "other" for a reason of no known kind. The kind is in
// English whatever the language of the reason (NotSecuredLine shows it translated).
std::string FailureKind(const std::string& reason);

// The documents a run tried and did not secure, counted by kind, most frequent first (then by
// name): "Not
// secured: 54 documents (18 restricted, 18 damaged, 15 not PDF, 3 signed)." Empty when none.
std::string NotSecuredLine(const std::vector<InputOutcome>& outcomes);

// The reminder under the password file's path.
inline constexpr const char* kMessagePasswordFileInClearText = TR_NOOP(
    "The password file holds every password in clear text: keep it safe, and delete it "
    "once the passwords are handed out.");
inline constexpr const char* kMessagePasswordFileEncrypted =
    TR_NOOP("The password file is encrypted: only the secret keys of its recipients open it.");

// The reminder for the password file at `passwordFile`, clear or encrypted, translated.
const char* PasswordFileReminder(const std::string& passwordFile);
