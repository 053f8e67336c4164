#include "batch/BatchContext.h"

#include <sys/stat.h>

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
    std::sort(context.inputs.begin(), context.inputs.end());
    return context;
}

}  // namespace batch_detail
