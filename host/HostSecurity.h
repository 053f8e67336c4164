// The Standard security handler: what a security record becomes in a saved file.
//
// Passwords: the open password is the user password and the permissions password the owner
// password. With no permissions password the owner password is the open password; with neither,
// the owner password is a random secret nobody knows, so that the permissions still hold.
//
// Permission word → PDF permission bits (the word's bits sit where the file's bits do):
//   0x004 print                 → print (bit 3)
//   0x800 high-quality print    → high-resolution print (bit 12), only together with 0x004
//   0x008 edit and 0x20000 templates → modify contents (bit 4): creating template pages changes
//         the document and the file has no bit of its own for it, so clearing either clears bit 4
//   0x010 copy                  → extract text and graphics (bit 5)
//   0x020 edit notes            → add or modify annotations, fill and author fields (bit 6)
//   0x100 fill forms            → fill forms (bit 9)
//   0x200 accessibility         → extract for accessibility (bit 10); AES-128 files always grant it
//   0x400 assemble              → assemble (bit 11)
// Every other bit of the word has no meaning in the file.
#pragma once

#include <HostAbi.h>

#include <cstdint>
#include <optional>
#include <string>

class QPDFWriter;

namespace host {

// The key length every security record starts with.
constexpr std::uint32_t kDefaultKeyLength = 16;
// A 32-byte key asks for AES-256 (V5, R6).
constexpr std::uint32_t kAes256KeyLength = 32;

// The security that a document's later saves apply.
struct NewSecurity {
    std::string userPassword;
    std::string ownerPassword;
    std::uint32_t permissions = 0xFFFFFFFF;
    std::uint32_t keyLength = kDefaultKeyLength;
};

struct PdfPermissions {
    bool print = false;
    bool printHighResolution = false;
    bool modify = false;
    bool copy = false;
    bool annotate = false;
    bool fillForms = false;
    bool accessibility = false;
    bool assemble = false;

    bool operator==(const PdfPermissions&) const = default;
};

PdfPermissions PdfPermissionsFromWord(std::uint32_t word);

// The revision of the Standard security handler that a key length gives: 4 for AES-128, 6 for
// AES-256.
int RevisionOfKeyLength(std::uint32_t keyLength);

// The bytes that the Standard security handler of `revision` takes for `typed`, a password as a
// person types it (UTF-8), as readers that follow the PDF rules convert it: PDFDocEncoding up to
// revision 4, UTF-8 unchanged from revision 5 on (the readers in use take it as it is, and so
// does libqpdf: no SASLprep is applied). Nothing when, up to revision 4, `typed` is not UTF-8 or
// holds a character that PDFDocEncoding lacks.
std::optional<std::string> PasswordBytesForRevision(const std::string& typed, int revision);

// True when a record with this key length can be applied.
bool IsSupportedKeyLength(std::uint32_t keyLength);

// The one place where a document's encryption is chosen: a 16-byte key is AES-128 (V4, R4,
// AESV2), a 32-byte key AES-256 (V5, R6, AESV3); metadata is encrypted.
void ConfigureEncryption(QPDFWriter& writer, const NewSecurity& security);

// The extension level of PDF 1.7 that `security` needs: a version forced below it would make the
// writer drop the encryption (AES-256 came to PDF 1.7 as extension level 8).
int ExtensionLevelNeeded(const NewSecurity& security);

// Registers HostCheckDocumentPassword (HostPasswordCheck.cpp).
void RegisterPasswordCheckOperations();

}  // namespace host
