// Secures a list of documents one after the other: passwords, security, secured copy, record.
// A failing document becomes one line of the error list and the batch goes on.
#pragma once

#include "batch/InputCollection.h"
#include "batch/ProgressMonitor.h"
#include "settings/BatchSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CAcrobatDoc;

// One failure of a batch. `message` is the system's own text, as the error list shows it;
// `input` the input's path as given (empty for a failure of the whole run); `reason` what the
// host or the system knew about the cause ("No space left on device."), empty when nothing.
struct BatchError {
    std::string message;
    std::string input{};
    std::string reason{};

    bool operator==(const BatchError&) const = default;
};

using ErrorList = std::vector<BatchError>;

enum class InputStatus { kSecured, kFailed, kNotProcessed, kAlreadySecured };

// What became of one input of a batch.
struct InputOutcome {
    std::string input;
    InputStatus status = InputStatus::kNotProcessed;
    // What the input's record names: the copy's path, or the document's name when no copy is
    // saved; empty unless secured (or already secured).
    std::string copy{};
    // Empty when secured; a failure's reason, else its message.
    std::string reason{};
    // Where the record is in the password file ("line 3" of a CSV file, "record 3" of an XML
    // file); empty unless secured and the file could be read back after the run.
    std::string record{};
};

// "secured", "failed", "not processed" or "already secured".
const char* StatusText(InputStatus status);

// Runs the batch over `inputs` in order, showing progress on `monitor` and stopping before the
// next document once it reports a cancel. Returns true when the batch ran (whatever happened to
// single documents, also after a cancel); false when it could not start, with exactly one entry
// in `errors`, and nothing written. It does not start when the password file or a file that goes
// with it (journal, rescued records, resume list, temporaries) is one of the inputs, or when the
// password file holds a PDF document (with an empty `input`), nor when, with overwriting, a copy's
// name is an input (both by identity, whatever the spelling; that entry names the input in
// `input`). `securedCount` counts documents secured and recorded. `notices` (when given) receives
// what the user should know that is no failure, such as records recovered from a run that died, or,
// in input order, each document that was secured only after repairs of damage (RepairsNotice). With
// `jobs` above 1, documents are opened, secured and written on that many threads while passwords,
// names, records and placement keep input order, so the results are the same.
//
// For every document the secured copy is first written where nobody sees it, then its record is
// written and has reached the operating system, and only then is the copy put under its name:
// a run that dies at any moment leaves no copy without its record. A copy that cannot be put in
// place takes its record back; a numbered name that another program took meanwhile is given up
// for the next number.
//
// `outcomes` (when given) receives one entry per input, in input order, once the batch ran: the
// inputs a cancel left untouched are kNotProcessed, with the reason kReasonNotStarted.
//
// A full disk (MeansDiskFull in BatchContext.h) stops the run as a cancel does: once a document
// fails for it, no new document is started, those under way are finished or fail, every record
// and copy placed so far is kept, and the untouched inputs are kNotProcessed with the reason
// kReasonStoppedDiskFull (StoppedByFullDisk in RunResult.h tells it). Finding where each record
// lies in the password file reads the whole file back; `locateRecords` false leaves `record` empty
// instead. With settings.KeepTreeFolder set, each copy goes below the output folder at its input's
// path relative to that folder; the subfolders are made as needed and never followed through a
// symbolic link.
//
// The resume list beside the password file (ResumeList.h) is kept as the run ends: a run that
// ends before it tried every input (a cancel) puts the inputs it secured on it; a run that tried
// every input takes all its inputs off it. With `resume` given and `skipSecured` set, the run
// adds to the password file (whatever AppendPasswords says) and skips every input that a run
// which did not finish secured (FindSecuredEarlier): a skipped input is neither secured nor
// failed in this run and its outcome is kAlreadySecured, with its copy and record. `resume`
// then receives how many were skipped, else how many could have been. Both are counted once
// the password file is open, before the progress display is shown.
struct BatchResume {
    bool skipSecured = false;
    int skipped = 0;
    int securedEarlier = 0;  // without skipSecured: inputs a resumed run would skip
};

bool SecureBatch(BatchSettings& settings, const PathList& inputs, ErrorList& errors,
                 int& securedCount, CProgressMonitorWrapper& monitor,
                 std::vector<std::string>* notices = nullptr, int jobs = 1,
                 std::vector<InputOutcome>* outcomes = nullptr, bool locateRecords = true,
                 BatchResume* resume = nullptr);

// Why a batch over `inputs` would not start because it would write over an input (see
// SecureBatch), or nothing. Checks only; the plan of a run shows the same refusal.
std::optional<BatchError> BatchWouldWriteOverAnInput(const BatchSettings& settings,
                                                     const PathList& inputs);

// Secures one open document: passwords, security, the saved copy (when SaveFile) and its record.
// On false, `errorText` says what failed and `reason` (when given) why. On true, `savedCopy`
// (when given) receives the path of the saved copy, or stays empty.
bool SecureDocument(BatchSettings& settings, CAcrobatDoc& document, std::string& errorText,
                    std::string* savedCopy = nullptr, std::string* reason = nullptr);

// The notice of an input secured after `warnings` repairs of its damage: "<input>: secured after
// repairs: 3 warnings".
std::string RepairsNotice(const std::string& input, std::uint32_t warnings);

inline constexpr const char* kMessageNoPdfFiles = "No PDF files selected.";
inline constexpr const char* kMessageCannotOpenPasswordFile = "Can't open password file: %s.";
inline constexpr const char* kMessageSecuringDocuments = "Securing documents...";
inline constexpr const char* kMessageSecuringAndSaving = "Securing and saving %s...";
inline constexpr const char* kMessageCannotOpenInput = "Can't open input document: %s.";
inline constexpr const char* kMessageOpenPasswordFailed =
    "Error getting open password for a document.";
inline constexpr const char* kMessagePermissionsPasswordFailed =
    "Error getting permissions password for %s.";
inline constexpr const char* kMessageApplySecurityFailed =
    "Error applying security settings for %s.";
inline constexpr const char* kMessageSaveFailed = "Error saving output document: %s.";
inline constexpr const char* kMessageRecordFailed = "Error writing password record for %s.";
inline constexpr const char* kMessageNoSuppliedPasswords =
    "The password data source has no passwords for %s.";
inline constexpr const char* kMessageDocumentFailed = "Error securing %s.";
inline constexpr const char* kMessagePasswordFileIsInput =
    "Can't use %s as a password file: it is one of the input documents.";
// Followed by " <the input>."
inline constexpr const char* kMessagePasswordFileTemporaryIsInput =
    "Can't use %s as a password file: one of the input documents has the name of a temporary file "
    "of it, which a run removes:";
inline constexpr const char* kMessagePasswordFileIsDocument =
    "Can't use %s as a password file: it is a PDF document.";
// A run that would put a copy in the place of an input (%s: the input whose copy it is), followed
// by " <the input it would replace>; inputs are never replaced."
inline constexpr const char* kMessageCopyWouldReplaceInput =
    "The copy of %s would replace the input document";
inline constexpr const char* kReasonInterrupted = "Interrupted.";
inline constexpr const char* kReasonTargetIsInput =
    "A file of that name is one of the input documents, which are never replaced.";
inline constexpr const char* kReasonTargetIsPasswordFile =
    "That name is the password file of this run.";
inline constexpr const char* kReasonNotStarted = "The run was interrupted before this document.";
inline constexpr const char* kReasonStoppedDiskFull =
    "The disk was full; the run stopped before this document.";
inline constexpr const char* kReasonFolderIsLink =
    "A folder on the way is a symbolic link, which is never followed.";
inline constexpr const char* kReasonNoFreeName = "No free numbered name was found.";
