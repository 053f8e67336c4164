/*
 * Warns when a password file kept in clear text lies inside the run's output folder or input
 * folder. Both the file's folder and the given folder are resolved before they are compared, so
 * links on either side are followed. An encrypted file name gets no warning.
 */
#include "passwords/PasswordFileExposure.h"

#include "passwords/EncryptedFile.h"
#include "platform/Files.h"
#include "platform/Translation.h"

namespace {

bool LiesInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    const std::string resolvedFolder = ResolvedFolderPath(folder);
    const std::string parent = ResolvedFolderPath(ParentFolder(path));
    // The trailing slash makes /data/out match /data/out/sub but not /data/outer. The root folder
    // already ends in a slash.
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
    // The output folder is checked first, so a file inside both folders gets the output-folder
    // warning.
    const char* pattern =
        LiesInside(passwordFile, outputFolder)
            ? Tr("Warning: the password file {0} is in clear text inside the output folder: "
                 "whoever gets the folder can open every copy. Keep it elsewhere or encrypt it.")
        : LiesInside(passwordFile, inputFolder)
            ? Tr("Warning: the password file {0} is in clear text inside the input folder: "
                 "whoever gets the folder can open every copy. Keep it elsewhere or encrypt it.")
            : nullptr;
    if (pattern == nullptr) {
        return {};
    }
    return FillIn(pattern, {AbsolutePath(passwordFile)});
}
