/*
 * Reads each input's device and inode and keeps them sorted for BatchContext's lookups. Also
 * decides from a document's error whether the disk is full, so that the run starts no new
 * document.
 */
#include "batch/BatchContext.h"

#include "platform/Files.h"
#include "platform/Translation.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace batch_detail {

bool IdentityOf(const std::string& path, FileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    identity = {info.st_dev, info.st_ino};
    return true;
}

BatchContext ContextOf(const PathList& inputs) {
    BatchContext context;
    for (const auto& input : inputs) {
        FileIdentity identity;
        if (IdentityOf(input, identity)) {
            context.inputs.push_back(identity);
        }
    }
    // Sorting is what lets IsInput use binary_search; inputs that name nothing were left out and
    // match nothing.
    std::sort(context.inputs.begin(), context.inputs.end());
    return context;
}

bool MeansDiskFull(const BatchError& error) {
    if (error.reason == ErrorReason(ENOSPC) || error.reason == ErrorReason(EDQUOT)) {
        return true;
    }
    // A file size limit counts only for a failed record: its message must begin with the
    // translated text up to "%s" (all of it if there is no "%s").
    const std::string_view recordFailed(Tr(kMessageRecordFailed));
    return error.reason == ErrorReason(EFBIG) &&
           error.message.starts_with(recordFailed.substr(0, recordFailed.find("%s")));
}

}  // namespace batch_detail
