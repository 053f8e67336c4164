// HostCheckDocumentPassword: what one password opens in a saved document.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFSystemError.hh>

#include <cerrno>
#include <exception>
#include <new>

#include "HostCore.h"
#include "HostFiles.h"
#include "HostSecurity.h"

namespace host {
namespace {

std::int32_t CheckDocumentPassword(HostPath path, HostFileSystem /*fs*/, const char* password) {
    if (password == nullptr) {
        Raise(kErrorBadParameter);
    }
    const std::string& file = PathText(path);
    HostErrorCode failure = 0;
    std::int32_t result = 0;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false);
        try {
            pdf.processFile(file.c_str(), password);
        } catch (const QPDFExc& error) {
            if (error.getErrorCode() != qpdf_e_password) {
                throw;
            }
            return kHostDocumentEncrypted;
        }
        // The pages must be reachable: a password that matches a damaged copy opens nothing.
        if (QPDFPageDocumentHelper(pdf).getAllPages().empty()) {
            failure = kErrorDamagedDocument;
        } else {
            result = kHostPasswordOpensDocument;
        }
        if (failure == 0 && pdf.isEncrypted()) {
            result |= kHostDocumentEncrypted;
            if (pdf.ownerPasswordMatched()) {
                result |= kHostPasswordIsOwner;
            }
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
