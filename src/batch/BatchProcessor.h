// Secures a list of documents one after the other: passwords, security, secured copy, record.
// A failing document becomes one line of the error list and the batch goes on.
#pragma once

#include "batch/InputCollection.h"
#include "batch/ProgressMonitor.h"
#include "platform/Translation.h"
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

// The texts below are English keys of the catalog: shown through Tr(), in the user's language.
inline constexpr const char* kMessageNoPdfFiles = TR_NOOP("No PDF files selected.");
inline constexpr const char* kMessageCannotOpenPasswordFile =
    TR_NOOP("Can't open password file: %s.");
inline constexpr const char* kMessageSecuringDocuments = TR_NOOP("Securing documents...");
inline constexpr const char* kMessageSecuringAndSaving = TR_NOOP("Securing and saving %s...");
inline constexpr const char* kMessageCannotOpenInput = TR_NOOP("Can't open input document: %s.");
inline constexpr const char* kMessageOpenPasswordFailed =
    TR_NOOP("Error getting open password for a document.");
inline constexpr const char* kMessagePermissionsPasswordFailed =
    TR_NOOP("Error getting permissions password for %s.");
inline constexpr const char* kMessageApplySecurityFailed =
    TR_NOOP("Error applying security settings for %s.");
inline constexpr const char* kMessageSaveFailed = TR_NOOP("Error saving output document: %s.");
inline constexpr const char* kMessageRecordFailed =
    TR_NOOP("Error writing password record for %s.");
inline constexpr const char* kMessageNoSuppliedPasswords =
    TR_NOOP("The password data source has no passwords for %s.");
inline constexpr const char* kMessageDocumentFailed = TR_NOOP("Error securing %s.");
inline constexpr const char* kMessagePasswordFileIsInput =
    TR_NOOP("Can't use %s as a password file: it is one of the input documents.");
// {0}: the password file, {1}: the input.
inline constexpr const char* kMessagePasswordFileTemporaryIsInput = TR_NOOP(
    "Can't use {0} as a password file: one of the input documents has the name of a "
    "temporary file of it, which a run removes: {1}.");
inline constexpr const char* kMessagePasswordFileIsDocument =
    TR_NOOP("Can't use %s as a password file: it is a PDF document.");
// A run that would put a copy in the place of an input ({0}: the input whose copy it is, {1}: the
// input it would replace).
inline constexpr const char* kMessageCopyWouldReplaceInput =
    TR_NOOP("The copy of {0} would replace the input document {1}; inputs are never replaced.");
inline constexpr const char* kReasonInterrupted = TR_NOOP("Interrupted.");
inline constexpr const char* kReasonTargetIsInput =
    TR_NOOP("A file of that name is one of the input documents, which are never replaced.");
inline constexpr const char* kReasonTargetIsPasswordFile =
    TR_NOOP("That name is the password file of this run.");
inline constexpr const char* kReasonNotStarted =
    TR_NOOP("The run was interrupted before this document.");
inline constexpr const char* kReasonStoppedDiskFull =
    TR_NOOP("The disk was full; the run stopped before this document.");
inline constexpr const char* kReasonFolderIsLink =
    TR_NOOP("A folder on the way is a symbolic link, which is never followed.");
inline constexpr const char* kReasonNoFreeName = TR_NOOP("No free numbered name was found.");
