#include "batch/BatchProcessor.h"

#include "batch/OutputNaming.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordGenerator.h"
#include "platform/Files.h"
#include "plugin/CAcrobatDoc.h"
#include "plugin/HostCalls.h"

namespace {

// Ends the batch's use of the password file, the used passwords and the progress display;
// runs on every way out of a started batch, a cancel included.
class RunningBatch {
public:
    RunningBatch(BatchSettings& settings, CProgressMonitorWrapper& monitor)
        : settings_(settings), monitor_(monitor) {}
    ~RunningBatch() {
        ClosePasswordFile(settings_);
        if (monitorCreated_) {
            monitor_.Hide();
        }
        settings_.Password.UsedPasswords.clear();
        if (monitorCreated_) {
            monitor_.DestroyDialogWindow();
        }
    }
    RunningBatch(const RunningBatch&) = delete;
    RunningBatch& operator=(const RunningBatch&) = delete;

    void ShowMonitor(int total) {
        monitor_.CreateDialogWindow();
        monitorCreated_ = true;
        monitor_.Show();
        monitor_.SetStatusText(kMessageSecuringDocuments);
        monitor_.SetTotal(total);
    }

private:
    BatchSettings& settings_;
    CProgressMonitorWrapper& monitor_;
    bool monitorCreated_ = false;
};

}  // namespace

bool SecureBatch(BatchSettings& settings, const PathList& inputs, ErrorList& errors,
                 int& securedCount, CProgressMonitorWrapper& monitor) {
    securedCount = 0;
    errors.clear();
    const int total = static_cast<int>(inputs.size());
    if (total < 1) {
        errors.emplace_back(kMessageNoPdfFiles);
        return false;
    }
    if (!EnsureParentFolder(settings.PasswordFile)) {
        errors.emplace_back(kMessageCannotCreatePasswordFile);
        return false;
    }
    std::string openError;
    if (!OpenPasswordFile(settings, openError)) {
        // Never leave the user with an empty reason.
        errors.push_back(openError.empty()
                             ? FormatMessage(kMessageCannotOpenPasswordFile, settings.PasswordFile)
                             : openError);
        return false;
    }

    RunningBatch running(settings, monitor);
    SeedForBatch();
    ResetUsedPasswords(settings.Password, inputs.size());
    running.ShowMonitor(total);

    for (int i = 0; i < total; ++i) {
        monitor.SetProgress(i);
        if (monitor.IsCancelled()) {
            break;
        }
        CAcrobatDoc document;
        const std::string& path = inputs[static_cast<std::size_t>(i)];
        if (!document.Open(path)) {
            errors.push_back(FormatMessage(kMessageCannotOpenInput, path));
            continue;
        }
        monitor.SetDetailText(FormatMessage(kMessageSecuringAndSaving, document.GetFileName(true)));
        std::string errorText;
        if (SecureDocument(settings, document, errorText)) {
            ++securedCount;
        } else {
            errors.push_back(errorText);
        }
    }
    return true;
}

bool SecureDocument(BatchSettings& settings, CAcrobatDoc& document, std::string& errorText) {
    const SecurityPolicy& policy = settings.Policy;
    StandardSecuritySettings security = policy.Security;
    security.PasswordProtect = policy.HasOpenPassword || policy.HasPermissionPassword;
    errorText.clear();
    std::string outputPath;
    if (!security.PasswordProtect) {
        return true;
    }
    const std::string name = document.GetFileName(true);
    if (policy.HasOpenPassword && !GeneratePassword(settings.Password, security.Password)) {
        errorText = kMessageOpenPasswordFailed;
        return false;
    }
    if (policy.HasPermissionPassword &&
        !GeneratePassword(settings.Password, security.PermPassword)) {
        errorText = FormatMessage(kMessagePermissionsPasswordFailed, name);
        return false;
    }
    if (!document.ApplySecurity(security)) {
        errorText = FormatMessage(kMessageApplySecurityFailed, name);
        return false;
    }
    if (settings.SaveFile) {
        outputPath = MakeOutputPath(settings.OutputFolder, name);
        if (settings.DoNotOverwrite) {
            MakeUniqueOutputPath(outputPath);
        }
        if (settings.SaveLinearized) {
            document.SaveFlags |= kHostSaveLinearized;
        }
        if (!document.Save(outputPath)) {
            errorText = FormatMessage(kMessageSaveFailed, outputPath);
            return false;
        }
    } else {
        outputPath = name;
    }
    const std::string& openPassword =
        policy.HasOpenPassword ? security.Password : policy.Security.Password;
    const std::string& permissionsPassword =
        policy.HasPermissionPassword ? security.PermPassword : policy.Security.PermPassword;
    if (!WritePasswordRecord(settings, outputPath, openPassword, permissionsPassword)) {
        // Nobody could ever open a copy whose passwords were not recorded.
        if (settings.SaveFile) {
            RemoveFile(outputPath);
        }
        errorText = FormatMessage(kMessageRecordFailed, name);
        return false;
    }
    return true;
}
