// Our host's documents over libqpdf, shared by the document operations and the Standard security
// handler. A document holds its input file open (libqpdf reads lazily) until it is closed.
#pragma once

#include <HostAbi.h>
#include <qpdf/QPDF.hh>

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostPendingFiles.h"
#include "HostSecurity.h"
#include "MappedInput.h"

struct HostDocumentRecord {
    HostDocumentRecord() = default;
    ~HostDocumentRecord();
    HostDocumentRecord(const HostDocumentRecord&) = delete;
    HostDocumentRecord& operator=(const HostDocumentRecord&) = delete;

    // The whole file when it is small enough to hold, else the file mapped (both declared before
    // `pdf`, which reads from them for as long as it lives); a file that cannot be mapped is read
    // through its descriptor.
    std::string content;
    std::unique_ptr<host::MappedInput> mapped;
    QPDF pdf;
    std::string path;  // as the document was opened
    dev_t device = 0;  // identity of the opened input, so that a save never writes onto it
    ino_t inode = 0;
    // The input as it was opened, before any of it was read: a copy counts only while the input
    // still has them.
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool pageTreeRebuilt = false;  // a repair when the document was opened
    HostFile file = nullptr;       // made on first HostGetDocumentFile, freed with the document
    std::int32_t flags = 0;
    std::size_t pageCount = 0;                   // as opened; every saved copy must have as many
    std::unique_ptr<host::PendingFile> pending;  // saved and checked, not yet placed

    // Standard security handler state.
    bool standardHandlerChosen = false;
    std::optional<HostErrorCode> securityChangeRefusal;              // decided once, on first need
    std::vector<std::unique_ptr<HostSecurityData>> securityRecords;  // handed out, owned here
    std::optional<host::NewSecurity> newSecurity;                    // applied by every later save
};

// The console face's progress monitor: it reports nothing.
struct HostProgressMonitorRecord {
    const char* description;
};

namespace host {

// Documents up to `bytes` long are read into memory whole when opened, larger ones through their
// file. Returns the previous limit; tests use it to exercise both ways of reading.
off_t SetLargestFileReadWhole(off_t bytes);
// The limit now; saved copies up to it are read whole when a password is checked, too.
off_t LargestFileReadWhole();

// Every save reads its copy back and checks it unless tests or benchmarks turn this off; returns
// the previous setting.
bool SetReadBackEnabled(bool enabled);

// Damaged page trees are repaired when a document is opened with repair, and a direct catalog or
// an unreadable header version when it is written, unless tests turn this off to show what the
// read-back then catches; returns the previous setting.
bool SetDamageRepairsEnabled(bool enabled);

// The document behind a handle; raises kErrorBadParameter for a null or unknown handle.
HostDocumentRecord& DocumentFrom(HostDocument document);

// Documents opened and not yet closed (for tests and diagnostics).
std::size_t LiveDocumentCount();

// Registered by RegisterDocumentOperations().
void RegisterSecurityOperations();

}  // namespace host
