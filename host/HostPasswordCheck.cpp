// HostCheckDocumentPassword: what one password opens in a saved document.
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
#include "HostFiles.h"
#include "HostSecurity.h"

namespace host {
namespace {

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
    std::int32_t result = kHostDocumentEncrypted;
    try {
        for (const std::string& bytes : candidates) {
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.setAttemptRecovery(false);
            try {
                pdf.processFile(file.c_str(), bytes.c_str());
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
