#include "batch/BatchProcessor.h"

#include "batch/OutputNaming.h"
#include "passwords/PasswordFile.h"
#include "passwords/PasswordGenerator.h"
#include "platform/Files.h"
#include "plugin/CAcrobatDoc.h"
#include "plugin/HostCalls.h"

namespace {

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

}  // namespace

bool SecureBatch(BatchSettings& settings, const PathList& inputs, ErrorList& errors,
                 int& securedCount, CProgressMonitorWrapper& monitor) {
    securedCount = 0;
    errors.clear();
    const int total = static_cast<int>(inputs.size());
    if (total < 1) {
        errors.push_back({kMessageNoPdfFiles});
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
            CAcrobatDoc document;
            const std::string& path = inputs[static_cast<std::size_t>(i)];
            if (!document.Open(path)) {
                errors.push_back({FormatMessage(kMessageCannotOpenInput, path), path});
                continue;
            }
            monitor.SetDetailText(
                FormatMessage(kMessageSecuringAndSaving, document.GetFileName(true)));
            std::string errorText;
            std::string savedCopy;
            if (SecureDocument(settings, document, errorText, &savedCopy)) {
                ++securedCount;
                if (!savedCopy.empty()) {
                    savedCopies.push_back(savedCopy);
                }
            } else {
                errors.push_back({errorText, path});
            }
        }
        // The XML file is written only now; if that fails its records are lost, so the copies
        // they belong to could never be opened: they are removed and nothing counts as secured.
        std::string closeError;
        if (!ClosePasswordFileChecked(settings, closeError)) {
            errors.push_back({closeError});
            for (const auto& copy : savedCopies) {
                RemoveFile(copy);
            }
            securedCount = 0;
        }
        monitor.Hide();
        settings.Password.UsedPasswords.clear();
    }
    return true;
}

bool SecureDocument(BatchSettings& settings, CAcrobatDoc& document, std::string& errorText,
                    std::string* savedCopy) {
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
    if (savedCopy != nullptr && settings.SaveFile) {
        *savedCopy = outputPath;
    }
    return true;
}
