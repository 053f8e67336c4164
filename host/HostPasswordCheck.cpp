// HostCheckDocumentPassword: what one password opens in a saved document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFSystemError.hh>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "HostCore.h"
#include "HostDocuments.h"
#include "HostFiles.h"
#include "HostSecurity.h"

namespace host {
namespace {

// Reads the document at `path` whole into `content` when it is a regular file small enough to
// hold (parsing it from memory then takes no system call per seek, where parsing through the C
// library makes hundreds for each password tried); returns whether it did, or 0 with `error` set
// to the host error code of a file that cannot be opened or read.
bool ReadSmallDocument(const std::string& path, std::string& content, HostErrorCode& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = ErrorFromErrno(errno);
        return false;
    }
    struct stat info {};
    bool read = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size <= LargestFileReadWhole()) {
        read = ReadWholeDescriptor(fd, info.st_size, content);
        if (!read) {
            error = ErrorFromErrno(errno);
        }
    }
    ::close(fd);
    return read;
}

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What `password`, as a person types it (UTF-8), opens in the document at `path`. It is given as
// a reader that follows the PDF rules gives it: in PDFDocEncoding to revisions 2 to 4, as UTF-8
// from revision 5 on; bytes that open the document only under the other revision's rule open
// nothing (a copy secured with the UTF-8 bytes of a revision 4 password does not open in such a
// reader).
std::int32_t CheckDocumentPassword(HostPath path, HostFileSystem /*fs*/, const char* password) {
    if (password == nullptr) {
        Raise(kErrorBadParameter);
    }
    const std::string& file = PathText(path);
    const std::string typed = password;
    std::vector<std::string> candidates = {typed};
    if (!IsAscii(typed)) {
        constexpr int kLastPdfDocEncodedRevision = 4;
        if (auto encoded = PasswordBytesForRevision(typed, kLastPdfDocEncodedRevision)) {
            candidates.insert(candidates.begin(), *std::move(encoded));
        }
    }
    HostErrorCode failure = 0;
    std::string content;
    std::int32_t result = kHostDocumentEncrypted;
    try {
        const bool inMemory = ReadSmallDocument(file, content, failure);
        // No candidate is tried on a file that could not be read.
        for (std::size_t i = 0; i < candidates.size() && failure == 0; ++i) {
            const std::string& bytes = candidates[i];
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.setAttemptRecovery(false);
            try {
                if (inMemory) {
                    pdf.processMemoryFile(file.c_str(), content.data(), content.size(),
                                          bytes.c_str());
                } else {
                    pdf.processFile(file.c_str(), bytes.c_str());
                }
            } catch (const QPDFExc& error) {
                if (error.getErrorCode() != qpdf_e_password) {
                    throw;
                }
                continue;
            }
            int revision = 0;
            int permissions = 0;
            const bool encrypted = pdf.isEncrypted(revision, permissions);
            if (encrypted && PasswordBytesForRevision(typed, revision) != bytes) {
                continue;
            }
            // The pages must be reachable: a password that matches a damaged copy opens nothing.
            if (QPDFPageDocumentHelper(pdf).getAllPages().empty()) {
                failure = kErrorDamagedDocument;
                break;
            }
            result = kHostPasswordOpensDocument;
            if (encrypted) {
                result |= kHostDocumentEncrypted;
                if (pdf.ownerPasswordMatched()) {
                    result |= kHostPasswordIsOwner;
                }
            }
            break;
        }
    } catch (const QPDFSystemError& error) {
        failure = ErrorFromErrno(error.getErrno());
    } catch (const std::bad_alloc&) {
        failure = ErrorFromErrno(ENOMEM);
    } catch (const std::exception&) {
        failure = kErrorDamagedDocument;
    }
    if (failure != 0) {
        Raise(failure);  // outside the try blocks: the raise unwinds to the caller's region
    }
    return result;
}

}  // namespace

void RegisterPasswordCheckOperations() {
    TableFor(hostabi::TableId::PDModel)
        .Set<hostabi::HostCheckDocumentPasswordOp>(&CheckDocumentPassword);
}

}  // namespace host
