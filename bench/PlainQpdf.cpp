/*
 * Opens one PDF with libqpdf and writes it encrypted to another path; libqpdf errors leave as
 * exceptions.
 */
#include "PlainQpdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

void SecureWithPlainQpdf(const std::string& input, const std::string& output,
                         const std::string& openPassword, const std::string& permissionsPassword) {
    QPDF pdf;
    pdf.processFile(input.c_str());
    QPDFWriter writer(pdf, output.c_str());
    // The false after the accessibility flag forbids text extraction; printing is allowed in full,
    // and metadata is encrypted with AES.
    writer.setR4EncryptionParametersInsecure(openPassword.c_str(), permissionsPassword.c_str(),
                                             true, false, true, true, true, true, qpdf_r3p_full,
                                             true, true);
    writer.write();
}
