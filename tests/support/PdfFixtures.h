// Small PDF documents made with libqpdf for tests and benchmarks. Each maker writes the file at
// `path` (creating its folder) and returns the path. Page i (0-based) of a made document shows
// PageText(pageText, i) in Helvetica.
#pragma once

#include <cstddef>
#include <string>

inline constexpr const char* kDefaultPageText = "Sealbatch test page";
inline constexpr const char* kFixtureUserPassword = "user-secret";
inline constexpr const char* kFixtureOwnerPassword = "owner-secret";

std::string PageText(const std::string& pageText, int index);

// `pages` pages, no encryption, a classic cross-reference table.
std::string WriteSimplePdf(const std::string& path, int pages = 1,
                           const std::string& pageText = kDefaultPageText);

// Needs `userPassword` to open; full rights with `ownerPassword`.
std::string WriteUserPasswordPdf(const std::string& path,
                                 const std::string& userPassword = kFixtureUserPassword,
                                 const std::string& ownerPassword = kFixtureOwnerPassword);

// AES-128 (revision 4) that needs `userPassword` to open; full rights with `ownerPassword`. The
// passwords are applied as the bytes given, whatever their encoding.
std::string WriteAes128PasswordPdf(const std::string& path, const std::string& userPassword,
                                   const std::string& ownerPassword = kFixtureOwnerPassword);

// Opens without a password, but copying and changing are restricted by an owner password.
std::string WriteOwnerPasswordOnlyPdf(const std::string& path,
                                      const std::string& ownerPassword = kFixtureOwnerPassword);

// One page with a filled text field named "Name" in an interactive form.
std::string WriteFormFieldPdf(const std::string& path);

// Objects packed in object streams, with a cross-reference stream.
std::string WriteObjectStreamPdf(const std::string& path, int pages = 3);

// A simple document whose cross-reference table and startxref point to the wrong offsets; readers
// have to rebuild the table to read it.
std::string WriteDamagedXrefPdf(const std::string& path, int pages = 2);

// The first part of a simple document only: no cross-reference table and no trailer.
std::string WriteTruncatedPdf(const std::string& path);

// A text file with a ".pdf" name.
std::string WriteNotAPdf(const std::string& path);

// One page with a signature field holding a signature value (the signature bytes are dummies).
std::string WriteSignedPdf(const std::string& path);

// About `bytes` bytes, most of them incompressible image data spread over `pages` pages.
std::string WriteLargePdf(const std::string& path, std::size_t bytes, int pages = 4);

// Kinds of damage found in the wild that readers meet in a document's structure.
enum class PdfDamage {
    UnreadableHeaderVersion,        // the header says "%PDF-429497296.0"
    DirectCatalog,                  // the trailer holds the catalog itself
    DirectCatalogWithoutSize,       // ... and has no /Size
    PageTreeLoop,                   // a node of the page tree lists its own ancestor among its kids
    PageCountTooHigh,               // the page tree counts 1000 pages
    PageCountZero,                  // the page tree counts no pages
    SharedPageTreeNode,             // one node with both pages is listed twice (readers show four
                                    // pages), under a wrong count
    InheritedAttributesWrongCount,  // the pages inherit their resources and box from a node
                                    // whose /Count is wrong
    UnreadableFontObject,           // where the table points, the font object is garbled: no
                                    // repair finds it
    DanglingFontReference,          // a sound file whose font is a reference to an object that
                                    // does not exist (readers take null)
    UnknownVersionWithExtensions,   // the header says "%PDF-1.8", a version no standard has, and
                                    // the catalog names Adobe's extensions of PDF 1.7
};

// Two pages showing PageText(kDefaultPageText, 0 and 1), written byte by byte (a correct
// cross-reference table over exactly the damage named) so that no writer tidies the damage away.
std::string WriteDamagedPdf(const std::string& path, PdfDamage damage);

// Kinds of damage found in the wild in a document's page tree. The tree is two nodes below the
// root, the first holding the first half of the pages and the second the rest, before the damage.
enum class PageTreeDamage {
    None,                    // a sound tree
    PageListedTwice,         // the third page from the end is listed twice in a row
    SharedNode,              // a node with the first two pages is listed first and last by the root
    LoopToAncestor,          // the first node lists the root among its kids, the second itself
    NullKid,                 // the second kid of the first node is an object holding null
    MissingKid,              // ... a reference to an object the file does not have
    NonDictionaryKid,        // ... an array
    KidWithoutTypeOrKids,    // ... a dictionary with neither /Type nor /Kids: readers show it as a
                             // blank page
    WrongNodeCounts,         // the first node counts three times its pages, the second none
    OnlyBrokenKids,          // the root lists a null, a missing object and an array: no page at all
    SharedNodesExploding,    // 24 nodes each list the next one twice, the last one every page
    PagesPackedWithoutXref,  // a sound tree whose second half of pages is packed in an object
                             // stream, in a file without cross-reference section: readers have
                             // to rebuild it
};

// `pages` pages (at least 6) showing PageText(pageText, i), written byte by byte (a correct
// cross-reference table over exactly the damage named) under a page tree with `damage`; the
// root's /Count is the number of pages readers list.
std::string WritePageTreePdf(const std::string& path, PageTreeDamage damage, int pages = 6,
                             const std::string& pageText = "Potato");
