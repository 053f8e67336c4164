/*
 * Decides whether a document's security may be replaced, and turns a plug-in's security record
 * into the NewSecurity that later saves hand to ConfigureEncryption. A plug-in uses the table
 * entries in order. SetNewSecurityHandler chooses the Standard handler, NewSecurityData hands out
 * a zeroed record that the document owns, and SetNewSecurityData checks that record, checks the
 * refusal and converts the passwords into the bytes that the record's revision takes. The refusal
 * is worked out once for each document and then kept.
 */
#include "HostSecurity.h"

#include <sys/random.h>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <cerrno>
#include <cstring>
#include <exception>
#include <set>

#include "HostCore.h"
#include "HostDocuments.h"
#include "platform/Translation.h"

namespace host {
namespace {

constexpr const char* kStandardHandlerName = "Standard";
// The size of each password field of the record; it bounds the search for the field's terminator.
constexpr std::size_t kPasswordFieldSize = sizeof(HostSecurityData::openPassword);

// Nesting deeper than this in a form's field tree is treated as damage, not followed.
constexpr int kMaximumFieldDepth = 64;

// A field value counts as a signature when it is a dictionary with a /Contents string or a
// /ByteRange array, so an unsigned field whose /V is missing or null does not count.
bool IsSignatureValue(QPDFObjectHandle value) {
    return value.isDictionary() &&
           (value.getKey("/Contents").isString() || value.getKey("/ByteRange").isArray());
}

// Walks the field tree depth first. /FT is inherited, so a kid without its own type takes its
// parent's: under a parent typed /Sig, a kid holding only a /V with /Contents counts as signed. A
// subtree past the depth limit yields false instead of raising.
bool FieldsCarrySignature(QPDFObjectHandle fields, const std::string& inheritedType, int depth,
                          std::set<QPDFObjGen>& visited) {
    if (!fields.isArray() || depth > kMaximumFieldDepth) {
        return false;
    }
    for (auto& field : fields.aitems()) {
        if (!field.isDictionary()) {
            continue;
        }
        if (field.isIndirect() && !visited.insert(field.getObjGen()).second) {
            continue;  // a field reached twice (or a loop) is looked at once
        }
        QPDFObjectHandle type = field.getKey("/FT");
        const std::string fieldType = type.isName() ? type.getName() : inheritedType;
        if (fieldType == "/Sig" && IsSignatureValue(field.getKey("/V"))) {
            return true;
        }
        if (FieldsCarrySignature(field.getKey("/Kids"), fieldType, depth + 1, visited)) {
            return true;
        }
    }
    return false;
}

// Usage rights are signed grants that encryption by anyone else invalidates.
bool CarriesUsageRights(QPDF& pdf) {
    QPDFObjectHandle perms = pdf.getRoot().getKey("/Perms");
    return perms.isDictionary() && (perms.hasKey("/UR") || perms.hasKey("/UR3"));
}

// A signed document has a filled signature field, or a certification signature.
bool CarriesDigitalSignature(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle perms = root.getKey("/Perms");
    if (perms.isDictionary() && perms.hasKey("/DocMDP")) {
        return true;
    }
    QPDFObjectHandle form = root.getKey("/AcroForm");
    if (!form.isDictionary()) {
        return false;
    }
    std::set<QPDFObjGen> visited;
    return FieldsCarrySignature(form.getKey("/Fields"), std::string(), 0, visited);
}

// Why the document's security may not be replaced, or 0 when it may.
HostErrorCode SecurityChangeRefusal(HostDocumentRecord& doc) {
    // The optional keeps the answer, including 0, so later calls skip the tree walk.
    if (!doc.securityChangeRefusal) {
        HostErrorCode refusal = 0;
        try {
            // The checks run in this order and the first match wins, so an encrypted file opened
            // without its owner password reports that, even if it is also signed.
            if (doc.pdf.isEncrypted() && !doc.pdf.ownerPasswordMatched()) {
                refusal = kErrorNoOwnerRights;
            } else if (CarriesDigitalSignature(doc.pdf)) {
                refusal = kErrorSignedDocument;
            } else if (CarriesUsageRights(doc.pdf)) {
                refusal = kErrorUsageRights;
            }
        } catch (const std::exception&) {
            refusal = kErrorDamagedDocument;
        }
        doc.securityChangeRefusal = refusal;
    }
    return *doc.securityChangeRefusal;
}

void RequireRightToChangeSecurity(HostDocumentRecord& doc) {
    if (const HostErrorCode refusal = SecurityChangeRefusal(doc); refusal != 0) {
        Raise(refusal);
    }
}

// An owner password no one knows, for files that restrict permissions without a password.
std::string RandomOwnerPassword() {
    // The 16 random bytes become 32 lower-case hex characters. That is plain ASCII, so the
    // password is used as it is, without the conversion that typed passwords go through.
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may fill fewer bytes than asked for, or fail with EINTR when interrupted. The
        // loop then carries on from filled, and any other error raises.
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseErrno(errno);
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string password;
    for (const unsigned char byte : bytes) {
        password.push_back(kHex[byte >> 4]);
        password.push_back(kHex[byte & 0x0F]);
    }
    return password;
}

// The password of one field of the record, or nullopt when the field is not set.
std::optional<std::string> PasswordFromRecord(std::int16_t isSet, const char (&field)[256]) {
    if (isSet == 0) {
        return std::nullopt;
    }
    // The search stays inside the field, so a field with no NUL raises instead of being read past
    // its end; a field holding "abc" followed by a NUL gives "abc".
    const void* end = std::memchr(field, '\0', kPasswordFieldSize);
    if (end == nullptr) {
        Raise(kErrorNoSecurityData);  // not NUL-terminated inside its field
    }
    return std::string(field, static_cast<const char*>(end));
}

// ---- table entries ----

void SetNewSecurityHandler(HostDocument document, HostAtom handlerName) {
    HostDocumentRecord& doc = DocumentFrom(document);
    // The handler name is checked before the rights, so an unknown name raises even for a document
    // whose security could not be changed anyway.
    if (AtomText(handlerName) != kStandardHandlerName) {
        Raise(kErrorUnknownSecurityHandler);
    }
    RequireRightToChangeSecurity(doc);
    doc.standardHandlerChosen = true;
}

void* NewSecurityData(HostDocument document) {
    HostDocumentRecord& doc = DocumentFrom(document);
    if (!doc.standardHandlerChosen) {
        // No record is made unless the Standard handler was chosen, and the plug-in then gets
        // null.
        return nullptr;
    }
    auto record = std::make_unique<HostSecurityData>();
    // Zero-filling leaves both passwords empty and both "new" flags at 0. Every permission bit is
    // then set, granting everything, and the key length is 16, which means AES-128.
    std::memset(record.get(), 0, sizeof(HostSecurityData));
    record->recordSize = sizeof(HostSecurityData);
    record->permissions = 0xFFFFFFFF;
    record->keyLength = kDefaultKeyLength;
    // The document's vector owns the record, and the raw pointer handed out stays valid as long as
    // the record stays in the vector.
    doc.securityRecords.push_back(std::move(record));
    return doc.securityRecords.back().get();
}

void SetNewSecurityData(HostDocument document, void* securityData) {
    HostDocumentRecord& doc = DocumentFrom(document);
    if (!doc.standardHandlerChosen) {
        Raise(kErrorUnknownSecurityHandler);
    }
    const HostSecurityData* record = nullptr;
    // The pointer is matched against the records this document made, so any pointer that
    // NewSecurityData did not return for this document raises instead of being read.
    for (const auto& owned : doc.securityRecords) {
        if (owned.get() == securityData) {
            record = owned.get();
        }
    }
    // A recordSize that differs from the host's layout, or a key length other than 16 or 32, is
    // refused before any field is read.
    if (record == nullptr || record->recordSize != sizeof(HostSecurityData) ||
        !IsSupportedKeyLength(record->keyLength)) {
        Raise(kErrorNoSecurityData);
    }
    RequireRightToChangeSecurity(doc);

    const auto openPassword = PasswordFromRecord(record->newOpenPassword, record->openPassword);
    const auto permissionsPassword =
        PasswordFromRecord(record->newPermissionsPassword, record->permissionsPassword);
    // A key length of 32 gives revision 6 and 16 gives revision 4, which decides below whether the
    // passwords must fit PDFDocEncoding.
    const int revision = RevisionOfKeyLength(record->keyLength);
    const auto applied = [revision](const std::string& typed) {
        std::optional<std::string> bytes = PasswordBytesForRevision(typed, revision);
        if (!bytes) {
            Raise(kErrorPasswordOutsidePdfDocEncoding);
        }
        return *std::move(bytes);
    };
    NewSecurity security;
    // Worked cases: an open password "a" with no permissions password gives "a" for both; a
    // permissions password "b" alone gives an empty user password and owner "b"; with neither, the
    // user password is empty and the owner password is random.
    security.userPassword = applied(openPassword.value_or(std::string()));
    if (permissionsPassword) {
        security.ownerPassword = applied(*permissionsPassword);
    } else if (openPassword) {
        security.ownerPassword = security.userPassword;
    } else {
        security.ownerPassword = RandomOwnerPassword();
    }
    security.permissions = record->permissions;
    security.keyLength = record->keyLength;
    // Nothing is encrypted here; the saves that come later apply what is stored.
    doc.newSecurity = std::move(security);
}

}  // namespace

PdfPermissions PdfPermissionsFromWord(std::uint32_t word) {
    // has needs every bit of its mask, so a word of 0x804 grants high-resolution print, while
    // 0x800 alone grants no printing at all.
    const auto has = [word](std::uint32_t bits) { return (word & bits) == bits; };
    PdfPermissions permissions;
    permissions.print = has(kHostPermitPrint);
    permissions.printHighResolution = has(kHostPermitPrint | kHostPermitHighQualityPrint);
    permissions.modify = has(kHostPermitEdit | kHostPermitCreateTemplates);
    permissions.copy = has(kHostPermitCopy);
    permissions.annotate = has(kHostPermitEditNotes);
    permissions.fillForms = has(kHostPermitFillForms);
    permissions.accessibility = has(kHostPermitAccessibility);
    permissions.assemble = has(kHostPermitAssemble);
    return permissions;
}

int RevisionOfKeyLength(std::uint32_t keyLength) {
    // Every other length gives 4, which is why callers check IsSupportedKeyLength first, as
    // SetNewSecurityData does.
    return keyLength == kAes256KeyLength ? 6 : 4;
}

std::optional<std::string> PasswordBytesForRevision(const std::string& typed, int revision) {
    // From revision 5 on, the bytes are the typed UTF-8 unchanged. Below that, a conversion
    // failure becomes nullopt, which the caller reports as a character outside PDFDocEncoding.
    if (revision >= 5) {
        return typed;
    }
    std::string bytes;
    if (!QUtil::utf8_to_pdf_doc(typed, bytes)) {
        return std::nullopt;
    }
    return bytes;
}

bool IsSupportedKeyLength(std::uint32_t keyLength) {
    return keyLength == 16 || keyLength == kAes256KeyLength;
}

void ConfigureEncryption(QPDFWriter& writer, const NewSecurity& security) {
    const PdfPermissions allowed = PdfPermissionsFromWord(security.permissions);
    // Printing has three levels: none when print is off, full when high-resolution print is also
    // on, and low otherwise.
    const qpdf_r3_print_e print = !allowed.print                ? qpdf_r3p_none
                                  : allowed.printHighResolution ? qpdf_r3p_full
                                                                : qpdf_r3p_low;
    constexpr bool kEncryptMetadata = true;
    // Only a 32-byte key takes the revision 6 path; every other key length falls through to
    // revision 4 with AES.
    if (security.keyLength == kAes256KeyLength) {
        writer.setR6EncryptionParameters(
            security.userPassword.c_str(), security.ownerPassword.c_str(), allowed.accessibility,
            allowed.copy, allowed.assemble, allowed.annotate, allowed.fillForms, allowed.modify,
            print, kEncryptMetadata);
        return;
    }
    // Revision 4 is what a 16-byte AES key means.
    constexpr bool kUseAes = true;
    writer.setR4EncryptionParametersInsecure(
        security.userPassword.c_str(), security.ownerPassword.c_str(), allowed.accessibility,
        allowed.copy, allowed.assemble, allowed.annotate, allowed.fillForms, allowed.modify, print,
        kEncryptMetadata, kUseAes);
}

int ExtensionLevelNeeded(const NewSecurity& security) {
    constexpr int kAes256ExtensionLevel = 8;
    return security.keyLength == kAes256KeyLength ? kAes256ExtensionLevel : 0;
}

void RegisterSecurityOperations() {
    // Puts the three security entries into the model table and registers the text for each refusal
    // code. The texts are marked for translation here and not translated.
    auto& model = TableFor(hostabi::TableId::PDModel);
    model.Set<hostabi::HostNewSecurityDataOp>(&NewSecurityData);
    model.Set<hostabi::HostSetNewSecurityDataOp>(&SetNewSecurityData);
    model.Set<hostabi::HostSetNewSecurityHandlerOp>(&SetNewSecurityHandler);
    RegisterPasswordCheckOperations();
    RegisterErrorText(kErrorNoOwnerRights,
                      TR_NOOP("The document's security cannot be changed without its permissions "
                              "password."));
    RegisterErrorText(
        kErrorSignedDocument,
        TR_NOOP("The document is digitally signed; changing its security would invalidate "
                "the signature."));
    RegisterErrorText(kErrorUsageRights,
                      TR_NOOP("The document carries usage rights that new security would remove."));
    RegisterErrorText(kErrorUnknownSecurityHandler, TR_NOOP("The security handler is not known."));
    RegisterErrorText(kErrorNoSecurityData, TR_NOOP("The security data is missing or not valid."));
    RegisterErrorText(
        kErrorPasswordOutsidePdfDocEncoding,
        TR_NOOP("A password holds a character that AES-128 security cannot hold (it takes "
                "the characters of PDFDocEncoding only); AES-256 security takes any "
                "character."));
}

}  // namespace host
