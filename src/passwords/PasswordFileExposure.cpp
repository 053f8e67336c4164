#include "passwords/PasswordFileExposure.h"

#include "passwords/EncryptedFile.h"
#include "platform/Files.h"

namespace {

bool LiesInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    const std::string resolvedFolder = ResolvedFolderPath(folder);
    const std::string parent = ResolvedFolderPath(ParentFolder(path));
    return parent == resolvedFolder ||
           parent.starts_with(resolvedFolder == "/" ? resolvedFolder : resolvedFolder + "/");
}

}  // namespace

std::string ExposedPasswordFileWarning(const std::string& passwordFile,
                                       const std::string& outputFolder,
                                       const std::string& inputFolder) {
    if (NamesEncryptedFile(passwordFile)) {
        return {};
    }
    const char* where = LiesInside(passwordFile, outputFolder)  ? "the output folder"
                        : LiesInside(passwordFile, inputFolder) ? "the input folder"
                                                                : nullptr;
    if (where == nullptr) {
        return {};
    }
    std::string warning = "Warning: the password file " + AbsolutePath(passwordFile);
    warning.append(" is in clear text inside ").append(where);
    warning.append(
        ": whoever gets the folder can open every copy. Keep it elsewhere or encrypt it.");
    return warning;
}
