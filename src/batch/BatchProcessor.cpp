#include "batch/BatchProcessor.h"

#include "batch/OutputNaming.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordGenerator.h"
#include "platform/Files.h"
#include "platform/TestHooks.h"
#include "plugin/CAcrobatDoc.h"
#include "plugin/HostCalls.h"

#include <sys/stat.h>

#include <exception>
#include <set>
#include <utility>

namespace {

// The document's pending copy, dropped on every way out unless it was placed.
class PendingCopy {
  public:
    explicit PendingCopy(CAcrobatDoc& document) : document_(document) {}
    ~PendingCopy() { document_.DiscardPending(); }
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    bool Save(const std::string& folder, std::string& reason) {
        return document_.SavePending(folder, reason);
    }
    PlaceResult Place(const std::string& finalPath, bool replaceExisting, std::string& reason) {
        return document_.PlacePending(finalPath, replaceExisting, reason);
    }

  private:
    CAcrobatDoc& document_;
};

// The progress display of a started batch; hidden and removed on every way out.
class ShownMonitor {
  public:
    ShownMonitor(CProgressMonitorWrapper& monitor, int total) : monitor_(monitor) {
        monitor_.CreateDialogWindow();
        monitor_.Show();
        monitor_.SetStatusText(kMessageSecuringDocuments);
        monitor_.SetTotal(total);
    }
    ~ShownMonitor() { monitor_.DestroyDialogWindow(); }
    ShownMonitor(const ShownMonitor&) = delete;
    ShownMonitor& operator=(const ShownMonitor&) = delete;

  private:
    CProgressMonitorWrapper& monitor_;
};

using FileIdentity = std::pair<dev_t, ino_t>;

bool IdentityOf(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    identity = {info.st_dev, info.st_ino};
    return true;
}

// What one batch knows while it secures its documents.
struct BatchContext {
    std::set<FileIdentity> inputs;  // never a target of a copy or of the password file
    CProgressMonitorWrapper* monitor = nullptr;

    bool IsInput(const std::string& path) const {
        FileIdentity identity;
        return IdentityOf(path, identity) && inputs.count(identity) != 0;
    }
    bool Abandoned() const { return monitor != nullptr && monitor->IsAbandoned(); }
};

struct DocumentPasswords {
    StandardSecuritySettings security;
    std::string openPassword;
    std::string permissionsPassword;
};

// Draws the document's passwords into a copy of the stored security settings. Ordered: the
// passwords of a batch come from one sequence, in input order.
// A password whose UseDataSourceFor... switch is set comes from the data source instead; a
// document the data source gives no usable password fails with its reason.
bool DrawPasswords(BatchSettings& settings, const std::string& input, const std::string& name,
                   DocumentPasswords& drawn, std::string& errorText) {
    const SecurityPolicy& policy = settings.Policy;
    drawn.security = policy.Security;
    drawn.security.PasswordProtect = policy.HasOpenPassword || policy.HasPermissionPassword;
    const bool suppliedOpen =
        policy.HasOpenPassword && policy.Security.UseDataSourceForOpenPassword;
    const bool suppliedPermissions =
        policy.HasPermissionPassword && policy.Security.UseDataSourceForPermissionsPassword;
    if (suppliedOpen || suppliedPermissions) {
        const auto entry = settings.SuppliedPasswordsByInput.find(input);
        if (entry == settings.SuppliedPasswordsByInput.end() || !entry->second.found) {
            errorText = entry == settings.SuppliedPasswordsByInput.end()
                            ? FormatMessage(kMessageNoSuppliedPasswords, input)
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
    if (policy.HasOpenPassword && !suppliedOpen &&
        !GeneratePassword(settings.Password, drawn.security.Password)) {
        errorText = kMessageOpenPasswordFailed;
        return false;
    }
    if (policy.HasPermissionPassword && !suppliedPermissions &&
        !GeneratePassword(settings.Password, drawn.security.PermPassword)) {
        errorText = FormatMessage(kMessagePermissionsPasswordFailed, name);
        return false;
    }
    drawn.openPassword =
        policy.HasOpenPassword ? drawn.security.Password : policy.Security.Password;
    drawn.permissionsPassword =
        policy.HasPermissionPassword ? drawn.security.PermPassword : policy.Security.PermPassword;
    return true;
}

// Names, record and placement of a pending copy, in that order. Ordered: names are claimed and
// records written in input order.
bool RecordAndPlace(BatchSettings& settings, const BatchContext& context, PendingCopy& copy,
                    const std::string& name, const DocumentPasswords& drawn,
                    std::string& outputPath, std::string& errorText, std::string& reason) {
    const std::string wanted = MakeOutputPath(settings.OutputFolder, name);
    const bool replace = !settings.DoNotOverwrite;
    // Every round either places the copy or finds its name taken by something that was not
    // there a moment ago; a bounded number of rounds keeps a busy folder from holding the run.
    constexpr int kRounds = 1000;
    for (int round = 0; round < kRounds; ++round) {
        outputPath = wanted;
        if (!replace) {
            MakeUniqueOutputPath(outputPath);
        }
        const bool isInput = context.IsInput(outputPath);
        const bool isPasswordFile = IsPasswordFileOfRun(settings, outputPath);
        if (isInput || isPasswordFile) {
            errorText = FormatMessage(kMessageSaveFailed, outputPath);
            reason = isInput ? kReasonTargetIsInput : kReasonTargetIsPasswordFile;
            return false;
        }
        if (context.Abandoned()) {
            errorText = FormatMessage(kMessageSaveFailed, outputPath);
            reason = kReasonInterrupted;
            return false;
        }
        std::string recordReason;
        if (!WritePasswordRecord(settings, outputPath, drawn.openPassword,
                                 drawn.permissionsPassword, &recordReason)) {
            errorText = FormatMessage(kMessageRecordFailed, name);
            reason = recordReason;
            return false;
        }
        ReachTestStep("record-written");
        std::string placeReason;
        switch (copy.Place(outputPath, replace, placeReason)) {
            case PlaceResult::Placed:
                ReachTestStep("copy-placed");
                return true;
            case PlaceResult::NameTaken:
                WithdrawLastPasswordRecord(settings);
                continue;
            case PlaceResult::Failed:
                WithdrawLastPasswordRecord(settings);
                errorText = FormatMessage(kMessageSaveFailed, outputPath);
                reason = placeReason;
                return false;
        }
    }
    errorText = FormatMessage(kMessageSaveFailed, wanted);
    reason = kReasonNoFreeName;
    return false;
}

bool SecureOneDocument(BatchSettings& settings, const BatchContext& context, CAcrobatDoc& document,
                       const std::string& input, std::string& errorText, std::string& savedCopy,
                       std::string& reason) {
    errorText.clear();
    reason.clear();
    savedCopy.clear();
    const SecurityPolicy& policy = settings.Policy;
    if (!policy.HasOpenPassword && !policy.HasPermissionPassword) {
        return true;  // nothing to secure, save or record; validation refuses such settings
    }
    const std::string name = document.GetFileName(true);
    DocumentPasswords drawn;
    if (!DrawPasswords(settings, input, name, drawn, errorText)) {
        return false;
    }
    if (!document.ApplySecurity(drawn.security)) {
        errorText = FormatMessage(kMessageApplySecurityFailed, name);
        reason = document.LastFailure();
        return false;
    }
    if (!settings.SaveFile) {
        if (!WritePasswordRecord(settings, name, drawn.openPassword, drawn.permissionsPassword,
                                 &reason)) {
            errorText = FormatMessage(kMessageRecordFailed, name);
            return false;
        }
        return true;
    }
    if (settings.SaveLinearized) {
        document.SaveFlags |= kHostSaveLinearized;
    }
    PendingCopy copy(document);
    if (!copy.Save(settings.OutputFolder, reason)) {
        errorText = FormatMessage(kMessageSaveFailed, MakeOutputPath(settings.OutputFolder, name));
        return false;
    }
    ReachTestStep("copy-saved");
    std::string outputPath;
    if (!RecordAndPlace(settings, context, copy, name, drawn, outputPath, errorText, reason)) {
        return false;
    }
    savedCopy = outputPath;
    return true;
}

}  // namespace

bool SecureBatch(BatchSettings& settings, const PathList& inputs, ErrorList& errors,
                 int& securedCount, CProgressMonitorWrapper& monitor,
                 std::vector<std::string>* notices) {
    securedCount = 0;
    errors.clear();
    const int total = static_cast<int>(inputs.size());
    if (total < 1) {
        errors.push_back({kMessageNoPdfFiles});
        return false;
    }
    BatchContext context;
    context.monitor = &monitor;
    for (const auto& input : inputs) {
        FileIdentity identity;
        if (IdentityOf(input, identity)) {
            context.inputs.insert(identity);
        }
    }
    // Records would be written into a document, or a replaced password file would take it.
    if (context.IsInput(settings.PasswordFile)) {
        errors.push_back({FormatMessage(kMessagePasswordFileIsInput, settings.PasswordFile)});
        return false;
    }
    if (!EnsureParentFolder(settings.PasswordFile)) {
        errors.push_back({kMessageCantCreatePasswordFile});
        return false;
    }
    std::string openError;
    if (!OpenPasswordFile(settings, openError)) {
        // Never leave the user with an empty reason.
        errors.push_back({openError.empty()
                              ? FormatMessage(kMessageCannotOpenPasswordFile, settings.PasswordFile)
                              : openError});
        return false;
    }
    if (const std::string notice = PasswordFileNotice(settings);
        !notice.empty() && notices != nullptr) {
        notices->push_back(notice);
    }

    SeedForBatch();
    ResetUsedPasswords(settings.Password, inputs.size());
    std::vector<std::string> savedCopies;  // of this batch, removed if their records are lost
    {
        ShownMonitor shown(monitor, total);
        for (int i = 0; i < total; ++i) {
            monitor.SetProgress(i);
            if (monitor.IsCancelled()) {
                break;
            }
            const std::string& path = inputs[static_cast<std::size_t>(i)];
            // No exception of one document may end the batch, whose records are still to write.
            try {
                CAcrobatDoc document;
                if (!document.Open(path)) {
                    errors.push_back({FormatMessage(kMessageCannotOpenInput, path), path,
                                      document.LastFailure()});
                    continue;
                }
                monitor.SetDetailText(
                    FormatMessage(kMessageSecuringAndSaving, document.GetFileName(true)));
                std::string errorText;
                std::string savedCopy;
                std::string reason;
                if (SecureOneDocument(settings, context, document, path, errorText, savedCopy,
                                      reason)) {
                    ++securedCount;
                    if (!savedCopy.empty()) {
                        savedCopies.push_back(savedCopy);
                    }
                } else {
                    errors.push_back({errorText, path, reason});
                }
            } catch (const std::exception& failure) {
                errors.push_back({FormatMessage(kMessageDocumentFailed, path), path,
                                  std::string(failure.what()) + "."});
            }
        }
        // The XML file, or a replaced CSV file, is written only now. When that fails its
        // records stay in the journal for the next run; when even the journal is gone the copies
        // could never be opened, so they are removed and nothing counts as secured.
        std::string closeError;
        bool recordsKept = false;
        if (!ClosePasswordFileChecked(settings, closeError, &recordsKept)) {
            errors.push_back({closeError});
            if (!recordsKept) {
                for (const auto& copy : savedCopies) {
                    RemoveFile(copy);
                }
                securedCount = 0;
            }
        }
        monitor.Hide();
        settings.Password.UsedPasswords.clear();
    }
    return true;
}

bool SecureDocument(BatchSettings& settings, CAcrobatDoc& document, std::string& errorText,
                    std::string* savedCopy, std::string* reason) {
    BatchContext context;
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
