// What the parts of a batch (BatchProcessor.cpp and the files beside it) share while it runs:
// the identities of its inputs, its output folder and the copies it placed. Not for use outside
// this folder.
#pragma once

#include "batch/BatchProcessor.h"
#include "batch/InputCollection.h"
#include "batch/ProgressMonitor.h"

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace batch_detail {

using FileIdentity = std::pair<dev_t, ino_t>;

// The copies a batch placed, kept in one block of text: a large batch places many thousands.
class PlacedCopies {
  public:
    void Add(const std::string& path) {
        paths_ += path;
        paths_ += '\0';
    }
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (std::size_t start = 0; start < paths_.size();) {
            const std::size_t end = paths_.find('\0', start);
            visit(paths_.substr(start, end - start));
            start = end + 1;
        }
    }

  private:
    std::string paths_;
};

// The device and inode of what `path` names, links followed; false when it names nothing.
bool IdentityOf(const std::string& path, FileIdentity& identity);

// What one batch knows while it secures its documents.
struct BatchContext {
    std::vector<FileIdentity> inputs;  // sorted; never a target of a copy or the password file
    // The output folder resolved once at the start (absolute, links resolved): copies go there
    // and records name them there, so a record holds wherever it is read from.
    std::string outputFolder;
    CProgressMonitorWrapper* monitor = nullptr;

    bool IsInput(const std::string& path) const {
        FileIdentity identity;
        return IdentityOf(path, identity) && IsInput(identity);
    }
    bool IsInput(const FileIdentity& identity) const {
        return std::binary_search(inputs.begin(), inputs.end(), identity);
    }
    bool Abandoned() const { return monitor != nullptr && monitor->IsAbandoned(); }

    // Copies this run placed by replacing (kept only then): overwriting is for earlier runs'
    // files, never for a copy of the same run. Written only by the one thread that records and
    // places, in input order.
    mutable std::set<FileIdentity> replacingPlaced;
    bool PlacedByThisRun(const std::string& path) const {
        FileIdentity identity;
        return !replacingPlaced.empty() && IdentityOf(path, identity) &&
               replacingPlaced.count(identity) != 0;
    }
};

// The batch's view of its inputs: their identities, sorted.
BatchContext ContextOf(const PathList& inputs);

// Whether a document's failure means the disk is full, so that the run starts no new document:
// no space or quota left, or a password file or journal that may grow no more (a file size
// limit). A copy larger than that limit fails alone: a smaller one may still fit, and a resumed
// run would otherwise stop at the same document every time.
bool MeansDiskFull(const BatchError& error);

}  // namespace batch_detail
