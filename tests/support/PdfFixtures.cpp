/*
 * Writes PDF files for tests and returns the path it wrote. Well-formed documents are built with
 * qpdf: text pages in one Helvetica font, with optional encryption, a form field, a signature
 * field or large image pages. WriteToMemory serializes them and WriteBytes stores the bytes.
 * Damaged documents are made either by editing those bytes or by assembling raw object text with
 * RawPdf, which computes a matching cross-reference table. RawPageTree builds page trees node by
 * node for WritePageTreePdf. Page i always shows PageText(pageText, i), so a test can tell which
 * page it reads.
 */
#include "PdfFixtures.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Configure = std::function<void(QPDFWriter&)>;

// Parentheses and backslashes get a backslash in front so the text stays one PDF literal string,
// and every other byte passes through unchanged. For example, a(b becomes (a\(b).
std::string PdfStringLiteral(const std::string& text) {
    std::string literal = "(";
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            literal.push_back('\\');
        }
        literal.push_back(c);
    }
    return literal + ")";
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Parent folders are created first. A failed open also leaves the stream failed, so the flush
    // check throws for both open and write errors.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write fixture " + path);
    }
}

// A single indirect font object is made per document, and every page refers to it as /F1.
QPDFObjectHandle NewHelvetica(QPDF& pdf) {
    return pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
}

// Adds a page that shows `text`, with `extraContent` drawn before it; returns the page.
QPDFObjectHandle AddTextPage(QPDF& pdf, QPDFObjectHandle font, const std::string& text,
                             QPDFObjectHandle xobjects = QPDFObjectHandle::newNull(),
                             const std::string& extraContent = std::string()) {
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    resources.replaceKey("/Font", fonts);
    // The parameter defaults to null, so /XObject is only added when the caller passes a
    // dictionary.
    if (xobjects.isDictionary()) {
        resources.replaceKey("/XObject", xobjects);
    }
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Resources", resources);
    // Any extra content is drawn first, then the text at 18 points at (72, 700) on a 612 by 792
    // media box.
    page.replaceKey("/Contents", pdf.newStream(extraContent + "BT /F1 18 Tf 72 700 Td " +
                                               PdfStringLiteral(text) + " Tj ET\n"));
    // Passing false to addPage appends the page at the end, so pages keep their loop order.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    return page;
}

void BuildTextDocument(QPDF& pdf, int pages, const std::string& pageText) {
    // emptyPDF must come first: it gives the QPDF object a fresh document with an empty page tree,
    // which later makeIndirectObject and addPage calls need.
    pdf.emptyPDF();
    QPDFObjectHandle font = NewHelvetica(pdf);
    for (int i = 0; i < pages; ++i) {
        AddTextPage(pdf, font, PageText(pageText, i));
    }
}

std::string WriteToMemory(QPDF& pdf, const Configure& configure = {}) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // Writer options have to be set between setOutputMemory and write, so the configure callback
    // runs here.
    if (configure) {
        configure(writer);
    }
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string WriteDocument(QPDF& pdf, const std::string& path, const Configure& configure = {}) {
    WriteBytes(path, WriteToMemory(pdf, configure));
    return path;
}

// With object streams disabled, every object sits at the top level and the file ends in a classic
// xref table. The damaged-xref and truncation fixtures rely on this when they search the bytes.
std::string SimpleDocumentBytes(int pages) {
    QPDF pdf;
    BuildTextDocument(pdf, pages, kDefaultPageText);
    return WriteToMemory(pdf,
                         [](QPDFWriter& writer) { writer.setObjectStreamMode(qpdf_o_disable); });
}

}  // namespace

std::string PageText(const std::string& pageText, int index) {
    return pageText + " " + std::to_string(index + 1);
}

std::string WriteSimplePdf(const std::string& path, int pages, const std::string& pageText) {
    QPDF pdf;
    BuildTextDocument(pdf, pages, pageText);
    return WriteDocument(pdf, path,
                         [](QPDFWriter& writer) { writer.setObjectStreamMode(qpdf_o_disable); });
}

std::string WriteUserPasswordPdf(const std::string& path, const std::string& userPassword,
                                 const std::string& ownerPassword) {
    QPDF pdf;
    BuildTextDocument(pdf, 1, kDefaultPageText);
    return WriteDocument(pdf, path, [&](QPDFWriter& writer) {
        // R6 security handler with user and owner passwords, every boolean permission true and
        // full printing.
        writer.setR6EncryptionParameters(userPassword.c_str(), ownerPassword.c_str(), true, true,
                                         true, true, true, true, qpdf_r3p_full, true);
    });
}

std::string WriteAes128PasswordPdf(const std::string& path, const std::string& userPassword,
                                   const std::string& ownerPassword) {
    QPDF pdf;
    BuildTextDocument(pdf, 1, kDefaultPageText);
    return WriteDocument(pdf, path, [&](QPDFWriter& writer) {
        // R4 security handler with the final use-AES argument true, and every permission granted.
        writer.setR4EncryptionParametersInsecure(userPassword.c_str(), ownerPassword.c_str(), true,
                                                 true, true, true, true, true, qpdf_r3p_full, true,
                                                 true);
    });
}

std::string WriteOwnerPasswordOnlyPdf(const std::string& path, const std::string& ownerPassword) {
    QPDF pdf;
    BuildTextDocument(pdf, 1, kDefaultPageText);
    return WriteDocument(pdf, path, [&](QPDFWriter& writer) {
        // The empty user password means the file opens without one, while several permission flags
        // are false, so only the owner password grants full access.
        writer.setR4EncryptionParametersInsecure("", ownerPassword.c_str(), true, false, true,
                                                 false, true, false, qpdf_r3p_full, true, true);
    });
}

std::string WriteFormFieldPdf(const std::string& path) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = NewHelvetica(pdf);
    QPDFObjectHandle page = AddTextPage(pdf, font, PageText(kDefaultPageText, 0));
    // One object serves as both the widget annotation and the text field, which is why the same
    // handle goes into the page's /Annots and the form's /Fields.
    QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Filled value) /F 4 "
        "/Rect [72 600 300 624] /DA (/Helv 12 Tf 0 g) >>"));
    field.replaceKey("/P", page);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({field}));
    QPDFObjectHandle form = QPDFObjectHandle::parse("<< /DA (/Helv 0 Tf 0 g) >>");
    form.replaceKey("/Fields", QPDFObjectHandle::newArray({field}));
    QPDFObjectHandle helv = QPDFObjectHandle::newDictionary();
    helv.replaceKey("/Helv", font);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", helv);
    // /DR maps /Helv to the page font so that the /DA strings of the form and the field resolve.
    form.replaceKey("/DR", resources);
    pdf.getRoot().replaceKey("/AcroForm", form);
    return WriteDocument(pdf, path);
}

std::string WriteObjectStreamPdf(const std::string& path, int pages) {
    QPDF pdf;
    BuildTextDocument(pdf, pages, kDefaultPageText);
    // Objects are packed into compressed object streams instead of being written at the top level.
    return WriteDocument(pdf, path,
                         [](QPDFWriter& writer) { writer.setObjectStreamMode(qpdf_o_generate); });
}

std::string WriteDamagedXrefPdf(const std::string& path, int pages) {
    std::string bytes = SimpleDocumentBytes(pages);
    // Bytes inserted after the header move every object away from its recorded offset.
    const auto afterHeader = bytes.find('\n', bytes.find('\n') + 1) + 1;
    bytes.insert(afterHeader, "% these bytes shift every object of the file\n");
    WriteBytes(path, bytes);
    return path;
}

std::string WriteTruncatedPdf(const std::string& path) {
    const std::string bytes = SimpleDocumentBytes(3);
    // The cut is at two thirds of the offset of the last xref. For example, an xref at byte 900
    // leaves 600 bytes, which ends inside the object bodies with no xref or trailer.
    const auto xref = bytes.rfind("\nxref");
    WriteBytes(path, bytes.substr(0, xref * 2 / 3));
    return path;
}

std::string WriteNotAPdf(const std::string& path) {
    WriteBytes(path, "This is a plain text file, not a PDF document.\n");
    return path;
}

std::string WriteSignedPdf(const std::string& path) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = NewHelvetica(pdf);
    QPDFObjectHandle page = AddTextPage(pdf, font, PageText(kDefaultPageText, 0));
    // The signature dictionary has a fixed byte range and 256 zero bytes as contents, so it only
    // looks like a signature and cannot be verified.
    QPDFObjectHandle signature = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Sig /Filter /Sealbatch.TestSigner /SubFilter /ETSI.CAdES.detached "
        "/ByteRange [0 100 200 100] /M (D:20240101120000Z) /Name (Test Signer) >>"));
    signature.replaceKey("/Contents", QPDFObjectHandle::newString(std::string(256, '\0')));
    QPDFObjectHandle field = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /F 132 /Rect [0 0 0 0] >>"));
    field.replaceKey("/V", signature);
    field.replaceKey("/P", page);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({field}));
    // The field is hung on the page's annotations and on the form's fields, the same way as the
    // form field fixture above.
    QPDFObjectHandle form = QPDFObjectHandle::parse("<< /SigFlags 3 >>");
    form.replaceKey("/Fields", QPDFObjectHandle::newArray({field}));
    pdf.getRoot().replaceKey("/AcroForm", form);
    return WriteDocument(pdf, path);
}

std::string WriteLargePdf(const std::string& path, std::size_t bytes, int pages) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = NewHelvetica(pdf);
    constexpr std::size_t kWidth = 1024;
    // Each page gets an equal share of the requested size, but at least one row of 1024 RGB pixels
    // (3072 bytes). The height is the share divided by 3072, rounded down. For example, 10,485,760
    // bytes over 2 pages gives 5,242,880 per page and 1706 rows.
    const std::size_t perPage =
        std::max<std::size_t>(bytes / static_cast<std::size_t>(pages), kWidth * 3);
    const std::size_t height = perPage / (kWidth * 3);
    // A fixed seed makes the pixels, and with them the file, the same on every run.
    std::mt19937_64 random(20240601);
    for (int i = 0; i < pages; ++i) {
        std::string pixels(kWidth * height * 3, '\0');
        // The buffer length is a multiple of 3072, which is a multiple of 8, so filling 8 bytes at
        // a time covers every byte.
        for (std::size_t at = 0; at + 8 <= pixels.size(); at += 8) {
            const std::uint64_t value = random();
            std::copy_n(reinterpret_cast<const char*>(&value), 8, pixels.data() + at);
        }
        QPDFObjectHandle image = pdf.newStream(pixels);
        image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(kWidth));
        image.getDict().replaceKey("/Height",
                                   QPDFObjectHandle::newInteger(static_cast<long long>(height)));
        image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im1", image);
        // The image is drawn scaled to 468 by 500 at (72, 150), underneath the page text.
        AddTextPage(pdf, font, PageText(kDefaultPageText, i), xobjects,
                    "q 468 0 0 500 72 150 cm /Im1 Do Q\n");
    }
    // Random pixels do not shrink, so the compressed file is about as large as asked.
    return WriteDocument(pdf, path, [](QPDFWriter& writer) { writer.setCompressStreams(true); });
}

namespace {

// A document from numbered object bodies (object i + 1 is objects[i]) with a correct
// cross-reference table.
std::string RawPdf(const std::string& header, const std::vector<std::string>& objects,
                   const std::string& trailer) {
    // A second comment line of high bytes follows the header.
    std::string out = header + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Each offset is taken before "N 0 obj" is written, because that is where the xref entry
        // must point.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The single subsection starts at object 0 and counts the objects plus the free head entry.
    // Every entry is 20 bytes long: a 10-digit offset, a 5-digit generation and the type.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    // startxref is given the byte offset of the "xref" keyword recorded above.
    return out + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

std::string RawContentStream(int index, const std::string& pageText = kDefaultPageText) {
    const std::string content =
        "BT /F1 18 Tf 72 700 Td " + PdfStringLiteral(PageText(pageText, index)) + " Tj ET";
    // /Length is the exact byte count of the content, so the stream can be read without searching
    // for endstream.
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
           "\nendstream";
}

}  // namespace

std::string WriteDamagedPdf(const std::string& path, PdfDamage damage) {
    // 1 catalog, 2 page tree root, 3 and 6 pages, 4 and 7 their contents, 5 font, 8 a node.
    const std::string resources = damage == PdfDamage::DanglingFontReference
                                      ? "/Resources << /Font << /F1 9 0 R >> >>"
                                      : "/Resources << /Font << /F1 5 0 R >> >>";
    const std::string box = "/MediaBox [0 0 612 792]";
    std::string pageAttributes = resources + " " + box;
    std::string header = "%PDF-1.4";
    std::string root = "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>";
    std::string pageParent = "2 0 R";
    std::string node;
    // Size 8 counts the seven objects plus the free entry 0.
    std::string trailer = "<< /Size 8 /Root 1 0 R >>";
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    switch (damage) {
        case PdfDamage::UnreadableHeaderVersion:
            header = "%PDF-429497296.0";
            break;
        case PdfDamage::DirectCatalog:
            // The catalog moves into the trailer as a direct dictionary and object 1 becomes null,
            // so every other object keeps its number.
            trailer = "<< /Size 8 /Root " + catalog + " >>";
            catalog = "null";
            break;
        case PdfDamage::DirectCatalogWithoutSize:
            trailer = "<< /Root " + catalog + " >>";
            catalog = "null";
            break;
        case PdfDamage::PageTreeLoop:
            // Node 8 lists the root among its kids, so walking down from the root leads back to
            // it.
            root = "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>";
            node = "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 2 0 R] /Count 1 >>";
            break;
        case PdfDamage::PageCountTooHigh:
            // The root claims far more pages than its two kids provide.
            root = "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 1000 >>";
            break;
        case PdfDamage::PageCountZero:
            root = "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 0 >>";
            break;
        case PdfDamage::SharedPageTreeNode:
            // The same node 8 is listed twice, so walking the tree meets the two distinct pages
            // twice. Count 4 matches that walk.
            root = "<< /Type /Pages /Kids [8 0 R 8 0 R] /Count 4 >>";
            node = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 6 0 R] /Count 2 >>";
            pageParent = "8 0 R";
            break;
        case PdfDamage::InheritedAttributesWrongCount:
            root = "<< /Type /Pages /Kids [8 0 R] /Count 7 >>";
            // Resources and media box move up to node 8, so the pages have to inherit them. The
            // counts 7 and 3 don't match the two real pages.
            node = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 6 0 R] /Count 3 " + pageAttributes +
                   " >>";
            pageAttributes.clear();
            pageParent = "8 0 R";
            break;
        case PdfDamage::UnknownVersionWithExtensions:
            header = "%PDF-1.8";
            // A header version past 1.7, together with a developer extension entry that names 1.7
            // as its base version.
            catalog =
                "<< /Type /Catalog /Pages 2 0 R /Extensions << /ADBE << /BaseVersion /1.7 "
                "/ExtensionLevel 3 >> >> >>";
            break;
        case PdfDamage::UnreadableFontObject:
        case PdfDamage::DanglingFontReference:
            break;
    }
    // The lambda captures by reference and is only called below, after the switch has set
    // pageParent and pageAttributes.
    const auto page = [&](int contents) {
        return "<< /Type /Page /Parent " + pageParent + " " + pageAttributes + " /Contents " +
               std::to_string(contents) + " 0 R >>";
    };
    std::vector<std::string> objects = {
        catalog,
        root,
        page(4),
        RawContentStream(0),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        page(7),
        RawContentStream(1)};
    // The extra node becomes object 8, so /Size rises to 9, except in the case that leaves /Size
    // out on purpose.
    if (!node.empty()) {
        objects.push_back(node);
        if (damage != PdfDamage::DirectCatalogWithoutSize) {
            trailer = "<< /Size 9 /Root 1 0 R >>";
        }
    }
    std::string bytes = RawPdf(header, objects, trailer);
    if (damage == PdfDamage::UnreadableFontObject) {
        // The same length, so that every other offset of the table stays right.
        const auto font = bytes.find("5 0 obj\n<< /Type /Font");
        // The 7 bytes "5 0 obj" are swapped for 7 other bytes, so the header of object 5 can't be
        // read while every other offset stays right.
        bytes.replace(font, 7, "5 0 ???");
    }
    WriteBytes(path, bytes);
    return path;
}

namespace {

std::string Reference(std::size_t number) {
    return std::to_string(number) + " 0 R";
}

// A document of text pages under a page tree that is put together node by node: object 1 is the
// catalog, 2 the root of the page tree, 3 the font, then each page and its contents.
class RawPageTree {
  public:
    // Page i becomes object 4 + 2i and its contents object 5 + 2i. The root and the pages are null
    // until SetNode and SetPages fill them in, and every page's parent starts as the root.
    RawPageTree(int pages, const std::string& pageText)
        : objects_{"<< /Type /Catalog /Pages 2 0 R >>", "null",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                   "/WinAnsiEncoding >>"},
          parents_(static_cast<std::size_t>(pages), 2) {
        for (int i = 0; i < pages; ++i) {
            objects_.push_back("null");  // the page, once its parent is known
            objects_.push_back(RawContentStream(i, pageText));
        }
    }

    static constexpr std::size_t kRoot = 2;

    std::string Page(int index) const { return Reference(PageNumber(index)); }
    // Objects are numbered from 1, so the new object's number is the vector size after the push.
    std::size_t Add(const std::string& body) {
        objects_.push_back(body);
        return objects_.size();
    }
    // Makes object `number` a node over `kids` under `parent` (0: none), counting `count` pages;
    // the pages among the kids get it as their parent.
    void SetNode(std::size_t number, const std::vector<std::string>& kids, long long count,
                 std::size_t parent) {
        // The count is written exactly as given so callers can state wrong counts on purpose. A
        // page is recognised by the exact text of its reference, and the last node that lists a
        // page becomes its parent.
        std::string body = "<< /Type /Pages";
        if (parent != 0) {
            body += " /Parent " + Reference(parent);
        }
        body += " /Kids [";
        for (const std::string& kid : kids) {
            body += " " + kid;
            for (std::size_t i = 0; i < parents_.size(); ++i) {
                if (kid == Page(static_cast<int>(i))) {
                    parents_[i] = number;
                }
            }
        }
        objects_[number - 1] = body + " ] /Count " + std::to_string(count) + " >>";
    }
    std::string Bytes() {
        // Page bodies are written only now, so their /Parent entries reflect every earlier SetNode
        // call.
        SetPages();
        return RawPdf("%PDF-1.4", objects_,
                      "<< /Size " + std::to_string(objects_.size() + 1) + " /Root 1 0 R >>");
    }
    // The pages from `firstPacked` on packed in one object stream, the other objects at the top
    // level, and no cross-reference section.
    std::string BytesWithPagesPacked(int firstPacked) {
        // Pages from firstPacked on go into one object stream after the top-level objects. The
        // offsets header lists each packed page's number and its offset into the packed bodies,
        // and /First is that header's length. startxref 0 points at no xref, so a reader has to
        // reconstruct. For example, with 6 pages and firstPacked 3, objects 10, 12 and 14 are
        // packed and /N is 3.
        SetPages();
        std::string offsets;
        std::string packed;
        std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
        for (std::size_t number = 1; number <= objects_.size(); ++number) {
            if (number >= PageNumber(firstPacked) && IsPage(number)) {
                offsets += std::to_string(number) + " " + std::to_string(packed.size()) + " ";
                packed += objects_[number - 1] + "\n";
            } else {
                out += std::to_string(number) + " 0 obj\n" + objects_[number - 1] + "\nendobj\n";
            }
        }
        const std::size_t stream = objects_.size() + 1;
        out += std::to_string(stream) + " 0 obj\n<< /Type /ObjStm /N " +
               std::to_string(parents_.size() - static_cast<std::size_t>(firstPacked)) +
               " /First " + std::to_string(offsets.size()) + " /Length " +
               std::to_string(offsets.size() + packed.size()) + " >>\nstream\n" + offsets + packed +
               "\nendstream\nendobj\n";
        return out + "trailer\n<< /Size " + std::to_string(stream + 1) +
               " /Root 1 0 R >>\nstartxref\n0\n%%EOF\n";
    }

  private:
    // Index 0 is object 4, index 1 is object 6, and so on.
    static std::size_t PageNumber(int index) { return 4 + 2 * static_cast<std::size_t>(index); }
    bool IsPage(std::size_t number) const {
        // Page objects are the even numbers from 4 up to, but not including, the first number past
        // the last page. For example, with 6 pages they are 4 through 14, and the odd numbers
        // between them are the contents.
        return number >= 4 && number % 2 == 0 &&
               number < PageNumber(static_cast<int>(parents_.size()));
    }
    void SetPages() {
        for (std::size_t i = 0; i < parents_.size(); ++i) {
            objects_[PageNumber(static_cast<int>(i)) - 1] =
                "<< /Type /Page /Parent " + Reference(parents_[i]) +
                " /Resources << /Font << /F1 3 0 R >> >> /MediaBox [0 0 612 792] /Contents " +
                Reference(PageNumber(static_cast<int>(i)) + 1) + " >>";
        }
    }

    std::vector<std::string> objects_;  // object i + 1 is objects_[i]
    std::vector<std::size_t> parents_;  // per page
};

}  // namespace

std::string WritePageTreePdf(const std::string& path, PageTreeDamage damage, int pages,
                             const std::string& pageText) {
    // Smaller documents are refused with an exception before anything is written.
    if (pages < 6) {
        throw std::invalid_argument("a damaged page tree needs at least 6 pages");
    }
    RawPageTree tree(pages, pageText);
    // The first half of the pages goes under one node and the rest under another. For example, 7
    // pages split into 3 and 4.
    const int half = pages / 2;
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (int i = 0; i < pages; ++i) {
        (i < half ? first : second).push_back(tree.Page(i));
    }
    // Placeholders reserve the two node numbers so that kids and references can name them before
    // their bodies exist.
    const std::size_t firstNode = tree.Add("null");
    const std::size_t secondNode = tree.Add("null");
    std::vector<std::string> rootKids = {Reference(firstNode), Reference(secondNode)};
    long long firstCount = half;
    long long secondCount = pages - half;
    long long listed = pages;
    const auto insertSecondKid = [&](const std::string& kid) {
        // The extra kid goes right after the first node's first page.
        first.insert(first.begin() + 1, kid);
    };
    switch (damage) {
        case PageTreeDamage::None:
        case PageTreeDamage::PagesPackedWithoutXref:
            break;
        case PageTreeDamage::PageListedTwice:
            // With 6 pages, the second node's kids become pages 3, 3, 4 and 5. Its count and the
            // root's count are raised to match that listing.
            second.insert(second.end() - 2, tree.Page(pages - 3));
            ++secondCount;
            ++listed;
            break;
        case PageTreeDamage::SharedNode: {
            const std::size_t shared = tree.Add("null");
            // The first two pages move into a node that the root lists twice, so the root's count
            // grows by 2 while the first node's count drops by 2.
            tree.SetNode(shared, {first[0], first[1]}, 2, RawPageTree::kRoot);
            first.erase(first.begin(), first.begin() + 2);
            firstCount -= 2;
            rootKids = {Reference(shared), Reference(firstNode), Reference(secondNode),
                        Reference(shared)};
            listed += 2;
            break;
        }
        case PageTreeDamage::LoopToAncestor:
            // The first node lists the root and the second node lists itself, while every count
            // stays as for a sound tree.
            first.push_back(Reference(RawPageTree::kRoot));
            second.push_back(Reference(secondNode));
            break;
        case PageTreeDamage::NullKid:
            insertSecondKid(Reference(tree.Add("null")));
            break;
        case PageTreeDamage::MissingKid:
            insertSecondKid(Reference(9999));
            break;
        case PageTreeDamage::NonDictionaryKid:
            insertSecondKid(Reference(tree.Add("[1 2 3]")));
            break;
        case PageTreeDamage::KidWithoutTypeOrKids:
            // A dictionary with only /Parent, and it is counted as if it were a page.
            insertSecondKid(Reference(tree.Add("<< /Parent " + Reference(firstNode) + " >>")));
            ++firstCount;
            ++listed;
            break;
        case PageTreeDamage::WrongNodeCounts:
            // The total on the root still matches the pages, but neither node count matches its
            // kids.
            firstCount *= 3;
            secondCount = 0;
            break;
        case PageTreeDamage::OnlyBrokenKids:
            // The root lists only broken kids and counts 0. The two nodes still get bodies but
            // can't be reached from the root.
            rootKids = {Reference(tree.Add("null")), Reference(9999), Reference(tree.Add("[]"))};
            listed = 0;
            break;
        case PageTreeDamage::SharedNodesExploding: {
            constexpr int kLevels = 24;
            // A chain of 24 nodes, each listing the one below twice, sits over a node holding the
            // first half of the pages. The objects stay few, but a full walk meets that bottom
            // node 2^24 times. For example, with 6 pages the root claims 3 × 16,777,216 + 3 =
            // 50,331,651 pages.
            std::size_t below = tree.Add("null");
            tree.SetNode(below, first, firstCount, 0);
            for (int level = 0; level < kLevels; ++level) {
                const std::size_t above = tree.Add("null");
                tree.SetNode(above, {Reference(below), Reference(below)}, 0, 0);
                below = above;
            }
            rootKids = {Reference(below), Reference(secondNode)};
            listed = (firstCount << kLevels) + secondCount;
            first.clear();  // the first node is left unlisted
            firstCount = 0;
            break;
        }
    }
    // The node bodies are written after the switch so that every change made there to the kid
    // lists and counts ends up in them.
    tree.SetNode(firstNode, first, firstCount, RawPageTree::kRoot);
    tree.SetNode(secondNode, second, secondCount, RawPageTree::kRoot);
    tree.SetNode(RawPageTree::kRoot, rootKids, listed, 0);
    // The packed variant starts packing at the first page of the second half.
    WriteBytes(path, damage == PageTreeDamage::PagesPackedWithoutXref
                         ? tree.BytesWithPagesPacked(half)
                         : tree.Bytes());
    return path;
}
