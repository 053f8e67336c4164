/*
 * Secures one open document. DrawPasswords fills a copy of the policy's security settings with
 * supplied or generated passwords, and the document applies them. With SaveFile off, only a
 * password record keyed by the document's name is written. Otherwise a pending copy is saved, and
 * RecordAndPlace picks its final name, writes its record and moves the copy there, withdrawing the
 * record when placement does not happen. PendingCopy's destructor discards the pending copy on
 * every return, and SecureDocument runs all this for a single document outside a batch.
 */
#include "batch/DocumentSecuring.h"

#include "batch/BatchProcessor.h"
#include "batch/OutputNaming.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordGenerator.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "platform/Translation.h"
#include "plugin/HostCalls.h"

#include <cerrno>
#include <optional>

using namespace batch_detail;

namespace batch_detail {

// Each round picks a name, rejects it if it holds one of the run's inputs or its password file,
// writes the record for that name, then places the copy; only a placed copy returns true.
bool RecordAndPlace(BatchSettings& settings, const BatchContext& context, PendingCopy& copy,
                    const std::string& input, const std::string& name,
                    const DocumentPasswords& drawn, std::string& outputPath, std::string& errorText,
                    std::string& reason) {
    // The wanted path names the copy in messages when no concrete name has been chosen yet.
    const std::string wanted =
        MakeOutputPath(context.outputFolder, settings.KeepTreeFolder, input, name);
    // With overwriting allowed, both ChooseOutputPath and Place may take a name that already holds
    // a file.
    const bool replace = !settings.DoNotOverwrite;
    // When the input lies below KeepTreeFolder, its relative subfolder is recreated in the output
    // folder first; ELOOP there means a folder on the way is a symbolic link.
    if (const std::string subfolder = SubfolderBelow(settings.KeepTreeFolder, input);
        !subfolder.empty()) {
        if (const int error = MakeFoldersBelow(context.outputFolder, subfolder); error != 0) {
            errorText = FormatMessage(Tr(kMessageSaveFailed), wanted);
            reason = error == ELOOP ? Tr(kReasonFolderIsLink) : ErrorReason(error);
            return false;
        }
    }
    // Every round either places the copy or finds its name taken by something that was not
    // there a moment ago; a bounded number of rounds keeps a busy folder from holding the run.
    constexpr int kRounds = 1000;
    for (int round = 0; round < kRounds; ++round) {
        // The lambda lets ChooseOutputPath ask whether a candidate was already placed by this run.
        outputPath = ChooseOutputPath(wanted, replace, [&context](const std::string& candidate) {
            return context.PlacedByThisRun(candidate);
        });
        // One look at what the name holds now serves both checks.
        FileIdentity found;
        const bool exists = IdentityOf(outputPath, found);
        // Comparing by identity catches an input reached through a different spelling of the same
        // file.
        const bool isInput = exists && context.IsInput(found);
        const bool isPasswordFile =
            IsPasswordFileOfRun(settings, outputPath, exists ? std::optional(found) : std::nullopt);
        if (isInput || isPasswordFile) {
            errorText = FormatMessage(Tr(kMessageSaveFailed), outputPath);
            reason = Tr(isInput ? kReasonTargetIsInput : kReasonTargetIsPasswordFile);
            return false;
        }
        // Tested after the name checks but before the record is written, so an interrupted run
        // leaves no record for this copy.
        if (context.Abandoned()) {
            errorText = FormatMessage(Tr(kMessageSaveFailed), outputPath);
            reason = Tr(kReasonInterrupted);
            return false;
        }
        std::string recordReason;
        // The record goes in before the copy is placed, so a placed copy has its record; a
        // document outside a batch records an empty RecordedInput.
        if (!WritePasswordRecord(settings, outputPath, drawn.openPassword,
                                 drawn.permissionsPassword, &recordReason,
                                 input.empty() ? RecordedInput{} : RecordedInputOf(input))) {
            errorText = FormatMessage(Tr(kMessageRecordFailed), name);
            reason = recordReason;
            return false;
        }
        ReachTestStep("record-written");
        std::string placeReason;
        switch (copy.Place(outputPath, replace, placeReason)) {
            case PlaceResult::Placed:
                ReachTestStep("copy-placed");
                // Only copies placed while replacement is allowed are remembered in
                // replacingPlaced, by file identity.
                if (replace) {
                    if (FileIdentity placed; IdentityOf(outputPath, placed)) {
                        context.replacingPlaced.insert(placed);
                    }
                }
                return true;
            // The name was taken between the choice and the move, so the record just written is
            // withdrawn and the next round tries again.
            case PlaceResult::NameTaken:
                WithdrawLastPasswordRecord(settings);
                continue;
            case PlaceResult::Failed:
                // The record is withdrawn here too, so the password file keeps no record for a
                // copy that was never placed.
                WithdrawLastPasswordRecord(settings);
                errorText = FormatMessage(Tr(kMessageSaveFailed), outputPath);
                reason = placeReason;
                return false;
        }
    }
    // This is reached only when all 1000 rounds ended in NameTaken.
    errorText = FormatMessage(Tr(kMessageSaveFailed), wanted);
    reason = Tr(kReasonNoFreeName);
    return false;
}

bool DrawPasswords(BatchSettings& settings, const std::string& input, const std::string& name,
                   DocumentPasswords& drawn, std::string& errorText, std::string& reason) {
    const SecurityPolicy& policy = settings.Policy;
    drawn.security = policy.Security;
    // Protection is switched on when either password is wanted, whatever the stored switch says.
    drawn.security.PasswordProtect = policy.HasOpenPassword || policy.HasPermissionPassword;
    // A password is supplied only when the policy wants it and its data-source switch is set;
    // otherwise it is generated below.
    const bool suppliedOpen =
        policy.HasOpenPassword && policy.Security.UseDataSourceForOpenPassword;
    const bool suppliedPermissions =
        policy.HasPermissionPassword && policy.Security.UseDataSourceForPermissionsPassword;
    if (suppliedOpen || suppliedPermissions) {
        const auto entry = settings.SuppliedPasswordsByInput.find(input);
        // A missing entry gets a generic message naming the input, while an entry marked not found
        // carries its own error; reason stays empty in both cases.
        if (entry == settings.SuppliedPasswordsByInput.end() || !entry->second.found) {
            errorText = entry == settings.SuppliedPasswordsByInput.end()
                            ? FormatMessage(Tr(kMessageNoSuppliedPasswords), input)
                            : entry->second.error;
            return false;
        }
        if (suppliedOpen) {
            drawn.security.Password = entry->second.openPassword;
        }
        if (suppliedPermissions) {
            drawn.security.PermPassword = entry->second.permissionsPassword;
        }
    }
    // Generation happens only for passwords that were not supplied; the open password is drawn
    // before the permissions password.
    if (policy.HasOpenPassword && !suppliedOpen &&
        !GeneratePassword(settings.Password, drawn.security.Password)) {
        errorText = Tr(kMessageOpenPasswordFailed);
        reason = NoNewPasswordReason(settings.Password);
        return false;
    }
    if (policy.HasPermissionPassword && !suppliedPermissions &&
        !GeneratePassword(settings.Password, drawn.security.PermPassword)) {
        errorText = FormatMessage(Tr(kMessagePermissionsPasswordFailed), name);
        reason = NoNewPasswordReason(settings.Password);
        return false;
    }
    // The recorded password is the one just drawn when the policy wants it, else the stored one;
    // with no open password, the record gets policy.Security.Password.
    drawn.openPassword =
        policy.HasOpenPassword ? drawn.security.Password : policy.Security.Password;
    drawn.permissionsPassword =
        policy.HasPermissionPassword ? drawn.security.PermPassword : policy.Security.PermPassword;
    return true;
}

bool SecureOneDocument(BatchSettings& settings, const BatchContext& context, CAcrobatDoc& document,
                       const std::string& input, std::string& errorText, std::string& savedCopy,
                       std::string& reason) {
    // The outputs are cleared first so a caller that reuses them sees no stale values, even on the
    // early return below.
    errorText.clear();
    reason.clear();
    savedCopy.clear();
    const SecurityPolicy& policy = settings.Policy;
    if (!policy.HasOpenPassword && !policy.HasPermissionPassword) {
        return true;  // nothing to secure, save or record; validation refuses such settings
    }
    const std::string name = document.GetFileName(true);
    DocumentPasswords drawn;
    if (!DrawPasswords(settings, input, name, drawn, errorText, reason)) {
        return false;
    }
    if (!document.ApplySecurity(drawn.security)) {
        errorText = FormatMessage(Tr(kMessageApplySecurityFailed), name);
        reason = document.LastFailure();
        return false;
    }
    // Without saving, the record is keyed by the document's name and no copy is made, so savedCopy
    // stays empty.
    if (!settings.SaveFile) {
        if (!WritePasswordRecord(settings, name, drawn.openPassword, drawn.permissionsPassword,
                                 &reason)) {
            errorText = FormatMessage(Tr(kMessageRecordFailed), name);
            return false;
        }
        return true;
    }
    // The linearize flag must be on the document before the pending copy is saved.
    if (settings.SaveLinearized) {
        document.SaveFlags |= kHostSaveLinearized;
    }
    // From here on, every return discards whatever pending copy remains, including after a
    // successful placement.
    PendingCopy copy(document);
    if (!copy.Save(context.outputFolder, reason)) {
        // Save has no final name yet, so the message shows the path the copy would have had.
        errorText = FormatMessage(
            Tr(kMessageSaveFailed),
            MakeOutputPath(context.outputFolder, settings.KeepTreeFolder, input, name));
        return false;
    }
    ReachTestStep("copy-saved");
    std::string outputPath;
    if (!RecordAndPlace(settings, context, copy, input, name, drawn, outputPath, errorText,
                        reason)) {
        return false;
    }
    // savedCopy is set only once placement has succeeded.
    savedCopy = outputPath;
    return true;
}

}  // namespace batch_detail

// Uses a fresh BatchContext with only its output folder set, passes an empty input, and fills the
// optional out-pointers only when they are non-null.
bool SecureDocument(BatchSettings& settings, CAcrobatDoc& document, std::string& errorText,
                    std::string* savedCopy, std::string* reason) {
    BatchContext context;
    context.outputFolder = ResolvedFolderPath(settings.OutputFolder);
    std::string copy;
    std::string why;
    const bool secured =
        SecureOneDocument(settings, context, document, std::string(), errorText, copy, why);
    if (savedCopy != nullptr) {
        *savedCopy = copy;
    }
    if (reason != nullptr) {
        *reason = why;
    }
    return secured;
}
