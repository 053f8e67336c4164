// Our host's documents: opening with repair, the Standard security handler and what its record
// becomes in the saved file (checked with libqpdf, poppler and mupdf), and atomic saves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "HostCore.h"
#include "HostDocuments.h"
#include "HostSecurity.h"
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"
#include "plugin/HostCalls.h"

namespace fs = std::filesystem;

namespace {

// The code a host call raised inside `body`, or 0 when it raised nothing.
HostErrorCode RaisedBy(const std::function<void()>& body) {
    // The exception code is read only when RunGuarded reports a raise. A clean run maps to 0, so
    // callers can compare the result straight against error codes.
    return RunGuarded(body) ? 0 : HostGetExceptionCode();
}

std::string ErrorString(HostErrorCode code) {
    // The buffer is zero-filled, so the string ends at a NUL even if the call writes nothing into
    // it.
    std::array<char, 256> buffer{};
    HostGetErrorString(code, buffer.data(), buffer.size());
    return buffer.data();
}

// A document opened through the host's table, closed at the end of the scope.
class OpenedDocument {
  public:
    // The open runs guarded. A raise is stored in raised_, and document_ keeps its null value
    // because the assignment happens only when HostOpenDocument returns. The repair choice is
    // passed as the host's 16-bit boolean.
    explicit OpenedDocument(const std::string& path, bool repair = true) {
        raised_ = RaisedBy([&] {
            HostPathObject pathObject(path);
            document_ = HostOpenDocument(pathObject.Get(), HostGetDefaultFileSystem(),
                                         static_cast<hostabi::HostDocumentPasswordProc>(nullptr),
                                         static_cast<HostBool16>(repair ? 1 : 0));
        });
    }
    // Closing runs guarded so that a raise from HostCloseDocument cannot leave the destructor. A
    // null handle from a failed open is skipped.
    ~OpenedDocument() {
        if (document_ != nullptr) {
            HostDocument document = document_;
            RunGuarded([&] { HostCloseDocument(document); });
        }
    }
    // Copies are forbidden because two copies would close the same handle twice.
    OpenedDocument(const OpenedDocument&) = delete;
    OpenedDocument& operator=(const OpenedDocument&) = delete;

    HostDocument Get() const { return document_; }
    HostErrorCode Raised() const { return raised_; }

  private:
    HostDocument document_ = nullptr;
    HostErrorCode raised_ = 0;
};

// The default flags ask for a full save with garbage collection. The document's own version is
// read into the params first, so the copy is written at the version it was opened with.
HostErrorCode SaveTo(HostDocument document, const std::string& path,
                     std::uint16_t flags = kHostSaveFull | kHostSaveCollectGarbage) {
    return RaisedBy([&] {
        HostPathObject pathObject(path);
        HostSaveParams params{};
        params.recordSize = sizeof(HostSaveParams);
        params.saveFlags = flags;
        params.path = pathObject.Get();
        HostGetDocumentVersion(document, &params.majorVersion, &params.minorVersion);
        HostSaveDocument(document, &params);
    });
}

// An empty optional means that password is not set at all, which is distinct from an empty
// password. The permission word defaults to all 32 bits set.
struct SecurityChoice {
    std::optional<std::string> openPassword;
    std::optional<std::string> permissionsPassword;
    std::uint32_t permissions = 0xFFFFFFFF;
};

// Keeps the order the host needs: choose the Standard handler, then ask for a fresh record, fill
// it, and hand it back. A failed ASSERT only returns from the lambda, so a null record skips the
// rest without raising.
HostErrorCode ApplyStandardSecurity(HostDocument document, const SecurityChoice& choice) {
    return RaisedBy([&] {
        HostSetNewSecurityHandler(document, HostAtomFromString("Standard"));
        auto* record = static_cast<HostSecurityData*>(HostNewSecurityData(document));
        ASSERT_NE(record, nullptr);
        if (choice.openPassword) {
            // Each password sets both of its flags together.
            record->newOpenPassword = record->hasOpenPassword = 1;
            std::strcpy(record->openPassword, choice.openPassword->c_str());
        }
        if (choice.permissionsPassword) {
            record->newPermissionsPassword = record->hasPermissionsPassword = 1;
            std::strcpy(record->permissionsPassword, choice.permissionsPassword->c_str());
        }
        record->permissions = choice.permissions;
        // A 16-byte key is the 128-bit key the readers later report.
        // SecurityHandlerAndRecordAreChecked shows a 5-byte key is refused.
        record->keyLength = 16;
        HostSetNewSecurityData(document, record);
    });
}

// The names are sorted so comparisons do not depend on directory order. Hidden names are included,
// so a leftover temporary file shows up.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class HostDocumentsTest : public ::testing::Test {
  protected:
    // Every test must end with no document open and no host exception frame pushed, so a leaked
    // handle or an unbalanced guard fails the test that caused it. Members are destroyed after
    // TearDown, so these checks run while host_ and dir_ still exist.
    void TearDown() override {
        EXPECT_EQ(host::LiveDocumentCount(), 0u);
        EXPECT_EQ(host::ExceptionFrameDepth(), 0u);
    }

    BoundHost host_;
    TempDir dir_;
};

// ---- opening ----

struct OpenCase {
    const char* name;
    // Builds the input from a suggested path and returns the path it actually used. Some makers
    // keep only the file name, or never create a file.
    std::function<std::string(const std::string&)> make;
    bool repair;
    // 0 when the open must succeed.
    HostErrorCode expected;
    // The page count of the saved copy, read only when expected is 0.
    int pages;
};

TEST_F(HostDocumentsTest, OpensReadableDocumentsAndRaisesANamedReasonForOthers) {
    const OpenCase cases[] = {
        {"one page", [](auto& p) { return WriteSimplePdf(p); }, true, 0, 1},
        {"several pages", [](auto& p) { return WriteSimplePdf(p, 5); }, true, 0, 5},
        {"object streams", [](auto& p) { return WriteObjectStreamPdf(p, 3); }, true, 0, 3},
        {"form field", [](auto& p) { return WriteFormFieldPdf(p); }, true, 0, 1},
        {"owner password only", [](auto& p) { return WriteOwnerPasswordOnlyPdf(p); }, true, 0, 1},
        {"signed", [](auto& p) { return WriteSignedPdf(p); }, true, 0, 1},
        {"damaged xref, repaired", [](auto& p) { return WriteDamagedXrefPdf(p, 2); }, true, 0, 2},
        {"damaged xref, no repair", [](auto& p) { return WriteDamagedXrefPdf(p, 2); }, false,
         host::kErrorDamagedDocument, 0},
        {"truncated", [](auto& p) { return WriteTruncatedPdf(p); }, true,
         host::kErrorDamagedDocument, 0},
        {"not a PDF", [](auto& p) { return WriteNotAPdf(p); }, true, host::kErrorNotAPdf, 0},
        {"empty file", [this](auto& p) { return dir_.WriteFile(fs::path(p).filename(), ""); }, true,
         host::kErrorNotAPdf, 0},
        {"user password", [](auto& p) { return WriteUserPasswordPdf(p); }, true,
         host::kErrorDocumentNeedsPassword, 0},
        {"missing", [](auto& p) { return p; }, true, host::ErrorFromErrno(ENOENT), 0},
        {"folder", [this](auto& p) { return dir_.MakeFolder(fs::path(p).filename()); }, true,
         host::ErrorFromErrno(EISDIR), 0},
        {"named pipe, never read",
         [](auto& p) {
             // Reading a FIFO with no writer would block. The expected kErrorNotAFile shows the
             // host refuses the pipe without reading it.
             EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
             return p;
         },
         true, host::kErrorNotAFile, 0},
    };
    // index runs across both passes, so every case gets a fresh input name each time.
    int index = 0;
    // Small files are read into memory whole; larger ones are parsed from their file.
    for (const off_t readWholeLimit : {off_t{64 * 1024 * 1024}, off_t{0}}) {
        // SetLargestFileReadWhole returns the previous limit, which is restored after the pass. A
        // 64 MiB limit reads every fixture whole, and 0 makes every input be parsed from its file.
        const off_t previousLimit = host::SetLargestFileReadWhole(readWholeLimit);
        for (const auto& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (readWholeLimit == 0 ? ", from the file" : ""));
            const std::string path =
                test.make(dir_ / ("input-" + std::to_string(index++) + ".pdf"));
            OpenedDocument doc(path, test.repair);
            EXPECT_EQ(doc.Raised(), test.expected);
            if (test.expected != 0) {
                // A failed open must leave no live document. Its reason must have a real message:
                // rfind with position 0 checks that the text does not start with the fallback
                // phrase.
                EXPECT_EQ(doc.Get(), nullptr);
                EXPECT_EQ(host::LiveDocumentCount(), 0u);
                EXPECT_NE(ErrorString(test.expected).rfind("Unknown host error", 0), 0u);
                continue;
            }
            ASSERT_NE(doc.Get(), nullptr);
            // index was already advanced at the input, so output-N pairs with input-(N-1). For
            // example, the first case reads input-0.pdf and writes output-1.pdf.
            const std::string output = dir_ / ("output-" + std::to_string(index) + ".pdf");
            EXPECT_EQ(SaveTo(doc.Get(), output), 0);
            // The opened document is judged by what libqpdf reads from a full save, not by the
            // host's own view of it.
            const QpdfFacts saved = ReadWithQpdf(output);
            EXPECT_TRUE(saved.opened) << saved.error;
            EXPECT_EQ(saved.pages, test.pages);
        }
        host::SetLargestFileReadWhole(previousLimit);
    }
    EXPECT_EQ(ErrorString(host::kErrorDocumentNeedsPassword),
              "The document needs a password to open.");
}

TEST_F(HostDocumentsTest, DocumentFileVersionAndMonitorDescribeTheOpenedInput) {
    const std::string input = WriteObjectStreamPdf(dir_ / "in.pdf");
    OpenedDocument doc(input);
    ASSERT_NE(doc.Get(), nullptr);
    std::string filePath;
    std::int16_t major = 0;
    std::int16_t minor = 0;
    HostProgressMonitor monitor = nullptr;
    // Set to a non-null value so the final null check shows that the monitor call overwrote it.
    void* clientData = &major;
    ASSERT_EQ(RaisedBy([&] {
                  HostFile file = HostGetDocumentFile(doc.Get());
                  EXPECT_EQ(HostGetDocumentFile(doc.Get()), file);  // the same record each time
                  HostPathObject path = HostPathObject::Adopt(HostGetFilePath(file));
                  char* text =
                      HostDisplayStringFromPath(static_cast<HostFileSystem>(nullptr), path.Get());
                  filePath = text;
                  // The display string is allocated by the host and returned through HostFree.
                  HostFree(text);
                  HostGetDocumentVersion(doc.Get(), &major, &minor);
                  monitor = HostGetDocumentProgressMonitor(&clientData);
              }),
              0);
    EXPECT_EQ(filePath, input);
    const std::string version = ReadWithQpdf(input).version;
    // The version the host reports is compared as major.minor text against the header version
    // libqpdf reads.
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor), version);
    EXPECT_NE(monitor, nullptr);
    // The monitor must come back non-null, and its client data must be null.
    EXPECT_EQ(clientData, nullptr);

    // A header version no reader accepts is reported as the version a save writes instead.
    OpenedDocument odd(WriteDamagedPdf(dir_ / "odd.pdf", PdfDamage::UnreadableHeaderVersion));
    ASSERT_EQ(RaisedBy([&] { HostGetDocumentVersion(odd.Get(), &major, &minor); }), 0);
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor), "1.7");
}

TEST_F(HostDocumentsTest, ClosedOrUnknownDocumentHandlesRaiseInsteadOfCrashing) {
    HostDocument closed = nullptr;
    {
        OpenedDocument doc(WriteSimplePdf(dir_ / "in.pdf"));
        // closed keeps the raw handle after the scope has closed the document.
        closed = doc.Get();
    }
    // A handle that was closed and a null handle must each raise kErrorBadParameter rather than be
    // used.
    EXPECT_EQ(RaisedBy([&] { HostGetDocumentFile(closed); }), host::kErrorBadParameter);
    EXPECT_EQ(RaisedBy([&] { HostCloseDocument(static_cast<HostDocument>(nullptr)); }),
              host::kErrorBadParameter);
}

// ---- damaged page trees ----

// The text of each page in `text` as poppler and mupdf extract it (each page ends in a form feed).
std::vector<std::string> PageTexts(const std::string& text) {
    // Text after the last form feed is dropped, because each page ends in one. For example,
    // "a\fb\f" gives two pages, "a" and "b", each normalized.
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t end = text.find('\f'); end != std::string::npos;
         start = end + 1, end = text.find('\f', start)) {
        pages.push_back(NormalizedText(text.substr(start, end - start)));
    }
    return pages;
}

// What libqpdf reads of the page tree's root in a copy opened with `password`.
struct TreeRoot {
    int kids = 0;
    int nodesAmongKids = 0;
};
// Counts the root's direct /Kids entries, and how many of them are intermediate /Pages nodes
// rather than pages.
TreeRoot ReadTreeRoot(const std::string& path, const std::string& password) {
    QPDF pdf;
    pdf.processFile(path.c_str(), password.c_str());
    TreeRoot root;
    for (auto& kid : pdf.getRoot().getKey("/Pages").getKey("/Kids").aitems()) {
        ++root.kids;
        root.nodesAmongKids += kid.getKey("/Type").isNameAndEquals("/Pages") ? 1 : 0;
    }
    return root;
}

TEST_F(HostDocumentsTest, DamagedPageTreesKeepEveryPageThatReadersSeeInTheirOrder) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;
        int readersSee;  // pages, as the reference reader counts and shows them in the input
        // poppler loses pages of the input that mupdf finds: mupdf is the reference reader
        bool onlyMupdfFindsAll = false;
    };
    // tree(damage, pages) returns a maker that writes a page-tree fixture with that damage. pages
    // defaults to 6.
    const auto tree = [](PageTreeDamage damage, int pages = 6) {
        return [=](const std::string& path) { return WritePageTreePdf(path, damage, pages); };
    };
    const Case cases[] = {
        {"sound tree", tree(PageTreeDamage::None), 6},
        {"page listed twice", tree(PageTreeDamage::PageListedTwice), 7},
        {"page listed twice among 30", tree(PageTreeDamage::PageListedTwice, 30), 31},
        {"shared node", tree(PageTreeDamage::SharedNode), 8},
        {"loops back to an ancestor and to itself", tree(PageTreeDamage::LoopToAncestor), 6},
        {"null kid", tree(PageTreeDamage::NullKid), 6},
        {"missing kid", tree(PageTreeDamage::MissingKid), 6},
        {"kid that is no dictionary", tree(PageTreeDamage::NonDictionaryKid), 6},
        {"kid without /Type or /Kids", tree(PageTreeDamage::KidWithoutTypeOrKids), 7},
        {"wrong counts below the root", tree(PageTreeDamage::WrongNodeCounts, 30), 30},
        {"cross-reference offsets all wrong", [](auto& p) { return WriteDamagedXrefPdf(p, 5); }, 5},
        {"pages packed in an object stream, no cross-reference section",
         tree(PageTreeDamage::PagesPackedWithoutXref), 6, true},
    };
    const std::string password = "open-T1";
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // index advances on the output name, so tree-N.pdf pairs with secured-N.pdf. The final
        // checks rely on secured-0 being the sound tree and secured-1 the page listed twice.
        const std::string input = test.make(dir_ / ("tree-" + std::to_string(index) + ".pdf"));
        const std::string output = dir_ / ("secured-" + std::to_string(index++) + ".pdf");
        // Poppler's view of the input sets the expectation, and its page count must equal
        // readersSee before the host is involved.
        const PopplerFacts original = ReadWithPoppler(input);
        ASSERT_TRUE(original.opened) << original.error;
        ASSERT_EQ(original.pages, test.readersSee);
        std::vector<std::string> pages = PageTexts(original.text);
        // In this case poppler's page texts must differ from mupdf's. Mupdf, which finds every
        // page, becomes the reference.
        if (test.onlyMupdfFindsAll) {
            const MupdfFacts reference = ReadWithMupdf(input);
            ASSERT_EQ(reference.pages, test.readersSee);
            EXPECT_NE(PageTexts(reference.text), pages);
            pages = PageTexts(reference.text);
        }
        // There is one text per page, so a page whose form feed is missing would fail here.
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(original.pages));
        {
            // The inner scope closes the document before the copy is read and before TearDown
            // counts live documents.
            OpenedDocument doc(input);
            ASSERT_NE(doc.Get(), nullptr) << ErrorString(doc.Raised());
            // Every permission is granted, so only the pages and their order are under test.
            ASSERT_EQ(ApplyStandardSecurity(doc.Get(), {password, "perm-T1", 0xFFFFFFFF}), 0);
            ASSERT_EQ(SaveTo(doc.Get(), output), 0);
        }
        // The secured copy must show the same pages in the same order to poppler, mupdf and
        // libqpdf, each opened with the open password.
        const PopplerFacts poppler = ReadWithPoppler(output, password);
        EXPECT_TRUE(poppler.opened) << poppler.error;
        EXPECT_EQ(poppler.pages, original.pages);
        EXPECT_EQ(PageTexts(poppler.text), pages);
        const MupdfFacts mupdf = ReadWithMupdf(output, password);
        EXPECT_TRUE(mupdf.authenticated) << mupdf.error;
        EXPECT_EQ(mupdf.pages, original.pages);
        EXPECT_EQ(PageTexts(mupdf.text), pages);
        EXPECT_EQ(ReadWithQpdf(output, password).pages, original.pages);
    }
    // A sound tree keeps its nodes; a mended one lists its pages directly.
    EXPECT_EQ(ReadTreeRoot(dir_ / "secured-0.pdf", password).nodesAmongKids, 2);
    // The page listed twice in a 6-page tree comes back as 7 direct kids and no intermediate node.
    // The mended tree lists every page, duplicate included.
    const TreeRoot mended = ReadTreeRoot(dir_ / "secured-1.pdf", password);
    EXPECT_EQ(mended.kids, 7);
    EXPECT_EQ(mended.nodesAmongKids, 0);
}

TEST_F(HostDocumentsTest, PageTreesBeyondMendingRaiseANamedReason) {
    const struct {
        const char* name;
        PageTreeDamage damage;
        HostErrorCode expected;
    } cases[] = {
        {"only broken kids", PageTreeDamage::OnlyBrokenKids, host::kErrorNoPages},
        {"shared nodes listing millions of pages", PageTreeDamage::SharedNodesExploding,
         host::kErrorDamagedDocument},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        OpenedDocument doc(WritePageTreePdf(dir_ / (std::string(test.name) + ".pdf"), test.damage));
        // Each open must fail with its named reason and hand back no document.
        EXPECT_EQ(doc.Raised(), test.expected);
        EXPECT_EQ(doc.Get(), nullptr);
    }
}

// ---- security ----

// What a reader should see in a secured file.
struct SecuredExpectation {
    bool print;
    bool printHighResolution;
    bool modify;
    bool copy;
    bool annotate;
    bool fillForms;
    bool assemble;
};

struct SecurityCase {
    const char* name;
    SecurityChoice choice;
    SecuredExpectation expect;
};

constexpr SecuredExpectation kEverything{true, true, true, true, true, true, true};

// Maps each expectation onto its bit in the PDF permission word: print 0x4, modify 0x8, copy 0x10,
// annotate 0x20, fill forms 0x100, assemble 0x400, high-quality print 0x800. kEverything gives
// 0xD3C.
std::uint32_t ExpectedBits(const SecuredExpectation& e) {
    return (e.print ? 0x4u : 0u) | (e.modify ? 0x8u : 0u) | (e.copy ? 0x10u : 0u) |
           (e.annotate ? 0x20u : 0u) | (e.fillForms ? 0x100u : 0u) | (e.assemble ? 0x400u : 0u) |
           (e.printHighResolution ? 0x800u : 0u);
}

void CheckWithQpdf(const std::string& path, const SecurityCase& test,
                   const std::vector<std::string>& inputContents) {
    const SecurityChoice& choice = test.choice;
    // A missing open password is read with the empty string.
    const std::string openPassword = choice.openPassword.value_or("");
    const QpdfFacts facts = ReadWithQpdf(path, openPassword);
    ASSERT_TRUE(facts.opened) << facts.error;
    EXPECT_TRUE(facts.encrypted);
    // Every case must come out as AES-128, whatever passwords were chosen: V 4, R 4, a 128-bit
    // key, /AESV2 streams and encrypted metadata.
    EXPECT_EQ(facts.V, 4);
    EXPECT_EQ(facts.R, 4);
    EXPECT_EQ(facts.keyLengthBits, 128);
    EXPECT_EQ(facts.streamCipher, "/AESV2");
    EXPECT_TRUE(facts.encryptMetadata);
    // Only the seven bits the expectation describes are compared, and 0x200 is checked on its own
    // line.
    constexpr std::uint32_t kOwnedBits = 0x4 | 0x8 | 0x10 | 0x20 | 0x100 | 0x400 | 0x800;
    EXPECT_EQ(facts.P & kOwnedBits, ExpectedBits(test.expect)) << std::hex << facts.P;
    EXPECT_EQ(facts.P & 0x200u, 0x200u);  // accessibility is always granted
    EXPECT_EQ(facts.pageContents, inputContents);
    // The owner password is the permissions password, else the open password; with neither, no
    // password gives owner rights.
    const bool openGivesOwnerRights = choice.openPassword && !choice.permissionsPassword;
    // For example, "open password only" gets owner rights from its open password, while "both
    // passwords" does not.
    EXPECT_EQ(facts.ownerPasswordMatched, openGivesOwnerRights);
    if (choice.openPassword) {
        const QpdfFacts withoutPassword = ReadWithQpdf(path);
        EXPECT_FALSE(withoutPassword.opened);
        // A near miss, the open password plus "x", must also fail to open.
        EXPECT_FALSE(ReadWithQpdf(path, openPassword + "x").opened);
    }
    if (choice.permissionsPassword) {
        const QpdfFacts asOwner = ReadWithQpdf(path, *choice.permissionsPassword);
        EXPECT_TRUE(asOwner.opened) << asOwner.error;
        EXPECT_TRUE(asOwner.ownerPasswordMatched);
    }
}

void CheckWithPoppler(const std::string& path, const SecurityCase& test,
                      const std::string& inputText) {
    const SecurityChoice& choice = test.choice;
    const std::string openPassword = choice.openPassword.value_or("");
    // Without its open password, and with a near miss, the copy must not open in poppler.
    if (choice.openPassword) {
        EXPECT_FALSE(ReadWithPoppler(path).opened);
        EXPECT_FALSE(ReadWithPoppler(path, openPassword + "x").opened);
    }
    const PopplerFacts facts = ReadWithPoppler(path, openPassword);
    ASSERT_TRUE(facts.opened) << facts.error;
    EXPECT_TRUE(facts.encrypted);
    EXPECT_EQ(facts.algorithm, "AES");
    // Poppler's flags cover print, copy, change and add notes. The other permissions are checked
    // through the qpdf and mupdf readers.
    EXPECT_EQ(facts.print, test.expect.print);
    EXPECT_EQ(facts.copy, test.expect.copy);
    EXPECT_EQ(facts.change, test.expect.modify);
    EXPECT_EQ(facts.addNotes, test.expect.annotate);
    EXPECT_EQ(NormalizedText(facts.text), inputText);
    if (choice.permissionsPassword) {
        EXPECT_TRUE(ReadWithPoppler(path, *choice.permissionsPassword, true).opened);
    }
}

void CheckWithMupdf(const std::string& path, const SecurityCase& test,
                    const std::string& inputText) {
    const SecurityChoice& choice = test.choice;
    const std::string openPassword = choice.openPassword.value_or("");
    if (choice.openPassword) {
        const MupdfFacts locked = ReadWithMupdf(path);
        // Without a password, mupdf must open the copy only as far as asking for one.
        EXPECT_TRUE(locked.needsPassword);
        EXPECT_FALSE(locked.authenticated);
    }
    const MupdfFacts facts = ReadWithMupdf(path, openPassword);
    ASSERT_TRUE(facts.opened) << facts.error;
    EXPECT_TRUE(facts.authenticated);
    // A password is needed exactly when an open password was chosen.
    EXPECT_EQ(facts.needsPassword, choice.openPassword.has_value());
    EXPECT_TRUE(facts.encrypted);
    EXPECT_EQ(facts.V, 4);
    EXPECT_EQ(facts.R, 4);
    EXPECT_EQ(facts.keyLengthBits, 128);
    EXPECT_EQ(facts.streamCipher, "AESV2");
    // 0xD3C is the union of the seven bits ExpectedBits can set, the same as kOwnedBits in
    // CheckWithQpdf. P is cast to unsigned before masking.
    EXPECT_EQ(static_cast<std::uint32_t>(facts.P) & 0xD3Cu, ExpectedBits(test.expect));
    EXPECT_EQ(facts.print, test.expect.print);
    EXPECT_EQ(facts.copy, test.expect.copy);
    EXPECT_EQ(facts.edit, test.expect.modify);
    EXPECT_EQ(facts.annotate, test.expect.annotate);
    EXPECT_EQ(NormalizedText(facts.text), inputText);
    if (choice.permissionsPassword) {
        EXPECT_TRUE(ReadWithMupdf(path, *choice.permissionsPassword).authenticated);
    }
}

TEST_F(HostDocumentsTest, SecurityRecordBecomesAes128WithTheWordsPermissionBits) {
    // For example, 0xFFFDFAD3 clears 0x4, 0x8, 0x20, 0x100, 0x400 and 0x20000 and leaves 0x10, so
    // only copy stays on. High-quality print goes off with print even though 0x800 is still set.
    const SecurityCase cases[] = {
        {"both passwords, only copy off",
         {"open-Pass1", "perm-Pass1", 0xFFFFFFEF},
         {true, true, true, false, true, true, true}},
        {"both passwords, only copy on",
         {"open-Pass2", "perm-Pass2", 0xFFFDFAD3},
         {false, false, false, true, false, false, false}},
        {"both passwords, everything allowed",
         {"open-Pass3", "perm-Pass3", 0xFFFFFFFF},
         kEverything},
        {"only templates off clears modify",
         {"open-Pass4", "perm-Pass4", 0xFFFDFFFF},
         {true, true, false, true, true, true, true}},
        {"print without high quality",
         {"open-Pass5", "perm-Pass5", 0xFFFFF7FF},
         {true, false, true, true, true, true, true}},
        {"open password only", {"open-Only", std::nullopt, 0xFFFFFFFF}, kEverything},
        {"permissions password only",
         {std::nullopt, "perm-Only", 0xFFFDFAC3},
         {false, false, false, false, false, false, false}},
        {"no password, restricted",
         {std::nullopt, std::nullopt, 0xFFFFFFEF},
         {true, true, true, false, true, true, true}},
    };
    // Three pages with known text give the reference page contents and extracted text. The ASSERT
    // pins their normalized form.
    const std::string input = WriteSimplePdf(dir_ / "input.pdf", 3, "Quarterly report");
    const QpdfFacts inputFacts = ReadWithQpdf(input);
    const std::string inputText = NormalizedText(ReadWithPoppler(input).text);
    ASSERT_EQ(inputText, "Quarterly report 1 Quarterly report 2 Quarterly report 3");
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string output = dir_ / ("secured-" + std::to_string(index++) + ".pdf");
        {
            // The document is opened afresh for each case and closed before the copy is checked.
            OpenedDocument doc(input);
            ASSERT_NE(doc.Get(), nullptr);
            ASSERT_EQ(ApplyStandardSecurity(doc.Get(), test.choice), 0);
            ASSERT_EQ(SaveTo(doc.Get(), output), 0);
        }
        CheckWithQpdf(output, test, inputFacts.pageContents);
        CheckWithPoppler(output, test, inputText);
        CheckWithMupdf(output, test, inputText);
    }
}

TEST_F(HostDocumentsTest, PermissionWordMapsOntoPdfBits) {
    using host::PdfPermissions;
    // All 32 bits set turns all eight fields on, and a zero word turns them all off.
    EXPECT_EQ(host::PdfPermissionsFromWord(0xFFFFFFFF),
              (PdfPermissions{true, true, true, true, true, true, true, true}));
    EXPECT_EQ(host::PdfPermissionsFromWord(0),
              (PdfPermissions{false, false, false, false, false, false, false, false}));
    // High-quality print needs print; modify needs edit and template creation.
    EXPECT_EQ(host::PdfPermissionsFromWord(0x800 | 0x20000 | 0x200),
              (PdfPermissions{false, false, false, false, false, false, true, false}));
    // These six bits leave out 0x800, 0x20000 and 0x200, so the second, third and seventh fields
    // stay false while the others follow their bits.
    EXPECT_EQ(host::PdfPermissionsFromWord(0x4 | 0x8 | 0x10 | 0x20 | 0x100 | 0x400),
              (PdfPermissions{true, false, false, true, true, true, false, true}));
}

TEST_F(HostDocumentsTest, SecurityOfRestrictedOrSignedInputsIsNotReplaced) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;
        HostErrorCode expected;
    };
    const Case cases[] = {
        {"owner password only", [](auto& p) { return WriteOwnerPasswordOnlyPdf(p); },
         host::kErrorNoOwnerRights},
        {"signed", [](auto& p) { return WriteSignedPdf(p); }, host::kErrorSignedDocument},
        {"plain form field", [](auto& p) { return WriteFormFieldPdf(p); }, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string input = test.make(dir_ / (std::string(test.name) + ".pdf"));
        // The input's bytes are kept to show that neither a refused nor an accepted security
        // change touches the input file.
        const std::string before = ReadFileBytes(input);
        OpenedDocument doc(input);
        ASSERT_NE(doc.Get(), nullptr);
        EXPECT_EQ(ApplyStandardSecurity(doc.Get(), {"open-x1", "perm-x1", 0xFFFFFFEF}),
                  test.expected);
        // A refused input keeps its own protection when saved; an accepted one gets the new one.
        const std::string output = dir_ / (std::string(test.name) + "-out.pdf");
        ASSERT_EQ(SaveTo(doc.Get(), output), 0);
        // A refused input keeps its old protection and is read with the empty password. Only an
        // accepted one needs open-x1.
        const QpdfFacts saved = ReadWithQpdf(output, test.expected == 0 ? "open-x1" : "");
        EXPECT_TRUE(saved.opened) << saved.error;
        // Only the signed input comes out unencrypted. The owner-password input keeps its own
        // encryption, and the form-field input gets the new one.
        EXPECT_EQ(saved.encrypted, test.expected != host::kErrorSignedDocument);
        if (test.expected == host::kErrorNoOwnerRights) {
            // The owner-password input's own restriction stays: no owner match, and poppler
            // refuses copying.
            EXPECT_FALSE(saved.ownerPasswordMatched);
            EXPECT_FALSE(ReadWithPoppler(output).copy);
        }
        EXPECT_EQ(ReadFileBytes(input), before);
    }
    EXPECT_NE(ErrorString(host::kErrorNoOwnerRights).find("permissions password"),
              std::string::npos);
    EXPECT_NE(ErrorString(host::kErrorSignedDocument).find("signed"), std::string::npos);
}

TEST_F(HostDocumentsTest, SecurityHandlerAndRecordAreChecked) {
    OpenedDocument doc(WriteSimplePdf(dir_ / "in.pdf"));
    OpenedDocument other(WriteSimplePdf(dir_ / "other.pdf"));
    ASSERT_NE(doc.Get(), nullptr);
    // Before a handler is chosen, asking for a record returns null without raising.
    EXPECT_EQ(RaisedBy([&] { EXPECT_EQ(HostNewSecurityData(doc.Get()), nullptr); }), 0);
    // PubSec is refused with kErrorUnknownSecurityHandler.
    EXPECT_EQ(RaisedBy([&] { HostSetNewSecurityHandler(doc.Get(), HostAtomFromString("PubSec")); }),
              host::kErrorUnknownSecurityHandler);

    HostSecurityData* record = nullptr;
    HostSecurityData* otherRecord = nullptr;
    // A record is made for each of two documents so that one can be handed to the wrong document.
    ASSERT_EQ(RaisedBy([&] {
                  HostSetNewSecurityHandler(doc.Get(), HostAtomFromString("Standard"));
                  HostSetNewSecurityHandler(other.Get(), HostAtomFromString("Standard"));
                  record = static_cast<HostSecurityData*>(HostNewSecurityData(doc.Get()));
                  otherRecord = static_cast<HostSecurityData*>(HostNewSecurityData(other.Get()));
              }),
              0);
    ASSERT_NE(record, nullptr);
    // The host hands out an empty 532-byte record with a 16-byte key.
    EXPECT_EQ(record->recordSize, 532u);
    EXPECT_EQ(record->keyLength, 16u);
    EXPECT_EQ(record->newOpenPassword, 0);
    // The open-password field is 256 bytes, all zero in a fresh record.
    EXPECT_EQ(std::string(record->openPassword, 256), std::string(256, '\0'));

    // A record that belongs to another document is refused.
    EXPECT_EQ(RaisedBy([&] { HostSetNewSecurityData(doc.Get(), otherRecord); }),
              host::kErrorNoSecurityData);
    // A 5-byte key is refused with the same code.
    record->keyLength = 5;
    EXPECT_EQ(RaisedBy([&] { HostSetNewSecurityData(doc.Get(), record); }),
              host::kErrorNoSecurityData);
    record->keyLength = 16;
    // With the key restored, a password that fills every byte of its field with no terminating NUL
    // is refused too.
    record->newOpenPassword = record->hasOpenPassword = 1;
    std::memset(record->openPassword, 'a', sizeof record->openPassword);  // no NUL
    EXPECT_EQ(RaisedBy([&] { HostSetNewSecurityData(doc.Get(), record); }),
              host::kErrorNoSecurityData);
}

// ---- saving ----

TEST_F(HostDocumentsTest, LinearizedSavePassesQpdfCheckAndReportsLinearized) {
    const std::string input = WriteSimplePdf(dir_ / "in.pdf", 4);
    const std::string output = dir_ / "linear.pdf";
    {
        OpenedDocument doc(input);
        ASSERT_EQ(ApplyStandardSecurity(doc.Get(), {"open-L1", "perm-L1", 0xFFFFFFEF}), 0);
        ASSERT_EQ(SaveTo(doc.Get(), output,
                         kHostSaveFull | kHostSaveCollectGarbage | kHostSaveLinearized),
                  0);
    }
    // qpdf --check must exit with 0 and report both a linearized file and no syntax or stream
    // errors.
    const ProgramResult check = RunProgram({"qpdf", "--check", "--password=open-L1", output});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("File is linearized"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos);
    // Poppler and libqpdf must also see the copy as linearized when it is opened with its
    // password.
    EXPECT_TRUE(ReadWithPoppler(output, "open-L1").linearized);
    EXPECT_TRUE(ReadWithQpdf(output, "open-L1").linearized);
}

TEST_F(HostDocumentsTest, SaveWithoutFullSaveFlagIsNotSupported) {
    OpenedDocument doc(WriteSimplePdf(dir_ / "in.pdf"));
    // Linearized without the full-save flag raises kHostErrorNotSupported, and no output file is
    // created.
    EXPECT_EQ(SaveTo(doc.Get(), dir_ / "out.pdf", kHostSaveLinearized), kHostErrorNotSupported);
    EXPECT_FALSE(PathExists(dir_ / "out.pdf"));
}

TEST_F(HostDocumentsTest, SaveOntoTheInputFailsWhateverItsSpellingAndLeavesItUntouched) {
    const std::string input = WriteSimplePdf(dir_ / "docs/input.pdf");
    // Each spelling reaches the same file: dot segments, a hop to the parent, a hard link, a file
    // symlink and a symlinked folder.
    ASSERT_EQ(::link(input.c_str(), (dir_ / "hardlink.pdf").c_str()), 0);
    fs::create_symlink(input, dir_ / "symlink.pdf");
    fs::create_directory_symlink(dir_ / "docs", dir_ / "docs-link");
    const std::string before = ReadFileBytes(input);
    const std::string spellings[] = {
        input,
        dir_ / "docs/./input.pdf",
        dir_ / "docs/../docs/input.pdf",
        dir_ / "hardlink.pdf",
        dir_ / "symlink.pdf",
        dir_ / "docs-link/input.pdf",
    };
    OpenedDocument doc(input);
    ASSERT_EQ(ApplyStandardSecurity(doc.Get(), {"open-S1", std::nullopt, 0xFFFFFFFF}), 0);
    for (const auto& target : spellings) {
        SCOPED_TRACE(target);
        // Every spelling must be refused as the input itself.
        EXPECT_EQ(SaveTo(doc.Get(), target), host::kErrorSaveOntoInput);
        // The input must be unchanged after each attempt.
        EXPECT_EQ(ReadFileBytes(input), before);
    }
    // docs holds only the input afterwards, so no refused save left a temporary file behind.
    EXPECT_EQ(Listing(dir_ / "docs"), std::vector<std::string>{"input.pdf"});
    EXPECT_EQ(ErrorString(host::kErrorSaveOntoInput),
              "The document cannot be saved over the file it was opened from.");
}

TEST_F(HostDocumentsTest, SaveReplacesAnExistingFileOnlyWithACompleteOne) {
    // 2 << 20 is 2,097,152, far above the 65,536-byte limit set below, so the save is cut off
    // part-way through.
    const std::string input = WriteLargePdf(dir_ / "in.pdf", 2 << 20, 2);
    const std::string target = dir_ / "out/existing.pdf";
    dir_.WriteFile("out/existing.pdf", "previous content");
    ::chmod(target.c_str(), 0640);
    OpenedDocument doc(input);
    ASSERT_NE(doc.Get(), nullptr);

    // A file size limit makes the write fail half-way, as a full disk would.
    struct sigaction ignore {};
    struct sigaction previousAction {};
    // SIGXFSZ is ignored so that going past the limit fails the write with EFBIG instead of ending
    // the process. The previous action and limit are restored right after the save.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousAction);
    rlimit previousLimit{};
    ::getrlimit(RLIMIT_FSIZE, &previousLimit);
    rlimit small = previousLimit;
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const HostErrorCode raised = SaveTo(doc.Get(), target);
    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_EQ(raised, host::ErrorFromErrno(EFBIG));
    // The message is the system's strerror text followed by a full stop.
    EXPECT_EQ(ErrorString(raised), std::string(std::strerror(EFBIG)) + ".");
    // A failed save leaves the existing file's bytes and no temporary file in its folder.
    EXPECT_EQ(ReadFileBytes(target), "previous content");
    EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{"existing.pdf"});

    // Under umask 022 a new file gets 0644, and the replaced file's 0640 must not carry over.
    const mode_t previousMask = ::umask(022);
    ASSERT_EQ(SaveTo(doc.Get(), target), 0);
    ::umask(previousMask);
    EXPECT_TRUE(ReadWithQpdf(target).opened);
    EXPECT_EQ(FileMode(target), 0644u);  // not the replaced file's 0640
    EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{"existing.pdf"});
}

// Another program may truncate an input while it is mapped: the pages past the new end raise
// SIGBUS when read. That must fail the document, not end the process, and later documents must
// still be read from their mapping.
TEST_F(HostDocumentsTest, AnInputTruncatedWhileMappedFailsItsDocumentAndNothingElse) {
    // A limit of 0 maps every input, and the previous limit is restored at the end.
    const off_t previousLimit = host::SetLargestFileReadWhole(0);  // map every input
    const std::string input = WriteLargePdf(dir_ / "in.pdf", 2 << 20, 2);
    const std::string untouched = WriteLargePdf(dir_ / "untouched.pdf", 1 << 20, 1);
    dir_.MakeFolder("out");
    {
        OpenedDocument doc(input);
        ASSERT_EQ(doc.Raised(), 0);
        ASSERT_EQ(ApplyStandardSecurity(doc.Get(), {"open-T1", "perm-T1", 0xFFFFFFFF}), 0);
        // Truncating to 4096 bytes after the open puts the mapping's later pages past the file's
        // end, so the save reads them and gets SIGBUS.
        ASSERT_EQ(::truncate(input.c_str(), 4096), 0);
        const HostErrorCode raised = SaveTo(doc.Get(), dir_ / "out/copy.pdf");
        EXPECT_EQ(raised, host::kErrorInputChanged) << ErrorString(raised);
    }
    // A failed save leaves no partial output.
    EXPECT_FALSE(PathExists(dir_ / "out/copy.pdf"));
    {
        // A second mapped document must still open and save, so the failure stayed with the first
        // document.
        OpenedDocument doc(untouched);
        ASSERT_EQ(doc.Raised(), 0);
        ASSERT_EQ(ApplyStandardSecurity(doc.Get(), {"open-T2", "perm-T2", 0xFFFFFFFF}), 0);
        EXPECT_EQ(SaveTo(doc.Get(), dir_ / "out/second.pdf"), 0);
    }
    host::SetLargestFileReadWhole(previousLimit);
    EXPECT_TRUE(ReadWithQpdf(dir_ / "out/second.pdf", "open-T2").opened);
}

// A saved document small enough is read whole for a password check, a larger one is parsed from
// its file: both give the same answer for every password, and the same reason for a file that
// cannot be read.
TEST_F(HostDocumentsTest, PasswordChecksAnswerAlikeFromMemoryAndFromTheFile) {
    const std::string secured = WriteUserPasswordPdf(dir_ / "secured.pdf");
    const std::string plain = WriteSimplePdf(dir_ / "plain.pdf");
    const std::string truncated = WriteTruncatedPdf(dir_ / "truncated.pdf");
    // A password that opens a secured document reports both flags. The owner password adds
    // kHostPasswordIsOwner.
    const std::int32_t opens = kHostPasswordOpensDocument | kHostDocumentEncrypted;
    const struct {
        const char* name;
        std::string path;
        std::string password;
        std::int32_t expected;
        HostErrorCode raised;
    } cases[] = {
        {"no password", secured, "", kHostDocumentEncrypted, 0},
        {"wrong password", secured, "guess", kHostDocumentEncrypted, 0},
        {"open password", secured, kFixtureUserPassword, opens, 0},
        {"owner password", secured, kFixtureOwnerPassword, opens | kHostPasswordIsOwner, 0},
        {"unsecured", plain, "", kHostPasswordOpensDocument, 0},
        {"damaged", truncated, "", 0, host::kErrorDamagedDocument},
        {"missing", dir_ / "missing.pdf", "", 0, host::ErrorFromErrno(ENOENT)},
    };
    // Both passes must give the same answers: whole in memory under 64 MiB, then from the file
    // with the limit at 0.
    for (const off_t readWholeLimit : {off_t{64 * 1024 * 1024}, off_t{0}}) {
        const off_t previousLimit = host::SetLargestFileReadWhole(readWholeLimit);
        for (const auto& test : cases) {
            SCOPED_TRACE(std::string(test.name) + (readWholeLimit == 0 ? ", from the file" : ""));
            std::int32_t result = 0;
            const HostErrorCode raised = RaisedBy([&] {
                HostPathObject pathObject(test.path);
                result = HostCheckDocumentPassword(pathObject.Get(), HostGetDefaultFileSystem(),
                                                   test.password.c_str());
            });
            EXPECT_EQ(raised, test.raised);
            // The result is compared only when nothing was raised. For example, the unsecured file
            // gives kHostPasswordOpensDocument alone, without kHostDocumentEncrypted.
            if (test.raised == 0) {
                EXPECT_EQ(result, test.expected);
            }
        }
        host::SetLargestFileReadWhole(previousLimit);
    }
}

TEST_F(HostDocumentsTest, NewFileGetsThePermissionsOfACreatedFile) {
    OpenedDocument doc(WriteSimplePdf(dir_ / "in.pdf"));
    for (const mode_t mask : {022, 077}) {
        const mode_t previous = ::umask(mask);
        // to_string prints the mask in decimal, so 022 gives out-18.pdf and 077 gives out-63.pdf.
        const std::string output = dir_ / ("out-" + std::to_string(mask) + ".pdf");
        const HostErrorCode raised = SaveTo(doc.Get(), output);
        ::umask(previous);
        EXPECT_EQ(raised, 0);
        // For mask 077 the expected mode is 0644 & ~077 = 0600. For 022 it stays 0644.
        EXPECT_EQ(FileMode(output), 0644u & ~mask);
    }
}

TEST_F(HostDocumentsTest, SaveFailuresNameTheirCause) {
    OpenedDocument doc(WriteSimplePdf(dir_ / "in.pdf"));
    dir_.WriteFile("plain-file", "x");
    dir_.MakeFolder("a-folder.pdf");
    struct Case {
        std::string target;
        int err;
    };
    const Case cases[] = {
        {dir_ / "missing/out.pdf", ENOENT},
        {dir_ / "plain-file/out.pdf", ENOTDIR},
        {dir_ / "a-folder.pdf", EISDIR},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.target);
        const HostErrorCode raised = SaveTo(doc.Get(), test.target);
        // Each failure maps its errno to a host code and a message of strerror text plus a full
        // stop.
        EXPECT_EQ(raised, host::ErrorFromErrno(test.err));
        EXPECT_EQ(ErrorString(raised), std::string(std::strerror(test.err)) + ".");
    }
    // No output or temporary file appears in the folder, and the folder used as a target stays
    // empty.
    EXPECT_EQ(Listing(dir_.Path()),
              (std::vector<std::string>{"a-folder.pdf", "in.pdf", "plain-file"}));
    EXPECT_TRUE(Listing(dir_ / "a-folder.pdf").empty());
}

}  // namespace
