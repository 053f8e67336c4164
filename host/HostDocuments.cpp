#include "HostDocuments.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "HostCore.h"
#include "HostFiles.h"
#include "platform/Translation.h"

HostDocumentRecord::~HostDocumentRecord() {
    host::FreeFileRecord(file);
}

namespace host {
namespace {

// Documents are opened and closed on several threads at once.
std::mutex g_liveDocumentsMutex;

std::unordered_set<HostDocumentRecord*>& LiveDocuments() {
    static std::unordered_set<HostDocumentRecord*> documents;
    return documents;
}

HostProgressMonitorRecord g_silentMonitor{"console"};

// ---- opening ----

// ---- the page tree ----

// Attributes a page inherits from the nodes above it.
constexpr std::array<const char*, 4> kInheritedPageAttributes = {"/Resources", "/MediaBox",
                                                                 "/CropBox", "/Rotate"};
// Page trees deeper than this are treated as damage, not followed.
constexpr int kMaximumPageTreeDepth = 256;
// Nodes and pages reached again through shared nodes, beyond which a tree is damaged beyond
// repair: a few shared nodes above each other would otherwise multiply into billions of pages.
constexpr std::size_t kMaximumRepeatedVisits = 1 << 16;

struct WalkedPage {
    QPDFObjectHandle page;
    std::map<std::string, QPDFObjectHandle> inherited;  // from the nodes above it on its path
    bool repeated = false;                              // the same object came earlier
};

struct PageTreeWalk {
    bool missingKids = false;        // a kid refers to a null object, or one libqpdf did not find
    std::set<QPDFObjGen> ancestors;  // the nodes from the root down to the one being walked
    std::set<QPDFObjGen> reached;
    std::size_t repeatedVisits = 0;
    std::vector<WalkedPage> pages;
    bool damaged = false;
};

// Collects the pages below `node` in order, as independent readers list them: a node or page
// reached again (a shared node, a page listed twice) is walked again and its pages listed again; a
// kid that lists its own ancestor (a loop), that is no dictionary, or that has /Kids that are no
// array is skipped; any of these, or a /Count that is not the number of pages below its node,
// marks the tree damaged. Returns the number of pages collected below `node`; throws when shared
// nodes repeat too much to be followed.
std::size_t WalkPageTree(QPDFObjectHandle node, std::map<std::string, QPDFObjectHandle> inherited,
                         int depth, PageTreeWalk& walk) {
    if (!node.isDictionary() || depth > kMaximumPageTreeDepth) {
        walk.missingKids = walk.missingKids || (node.isIndirect() && node.isNull());
        walk.damaged = true;
        return 0;
    }
    bool repeated = false;
    if (node.isIndirect()) {
        if (walk.ancestors.count(node.getObjGen()) != 0) {
            walk.damaged = true;
            return 0;
        }
        repeated = !walk.reached.insert(node.getObjGen()).second;
        if (repeated && ++walk.repeatedVisits > kMaximumRepeatedVisits) {
            throw std::runtime_error("the page tree repeats its nodes too often");
        }
        walk.damaged = walk.damaged || repeated;
    }
    // A dictionary without /Kids is a page whatever its /Type says, as readers take it.
    if (node.getKey("/Type").isNameAndEquals("/Page") || !node.hasKey("/Kids")) {
        walk.pages.push_back({node, std::move(inherited), repeated});
        return 1;
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) {
        walk.damaged = true;
        return 0;
    }
    for (const char* key : kInheritedPageAttributes) {
        if (node.hasKey(key)) {
            inherited[key] = node.getKey(key);
        }
    }
    if (node.isIndirect()) {
        walk.ancestors.insert(node.getObjGen());
    }
    std::size_t below = 0;
    for (auto& kid : kids.aitems()) {
        below += WalkPageTree(kid, inherited, depth + 1, walk);
    }
    if (node.isIndirect()) {
        walk.ancestors.erase(node.getObjGen());
    }
    QPDFObjectHandle count = node.getKey("/Count");
    if (!count.isInteger() || count.getIntValue() != static_cast<long long>(below)) {
        walk.damaged = true;
    }
    return below;
}

// The objects packed in `stream`, an object stream: object number and text, in order.
std::vector<std::pair<int, std::string>> PackedObjects(QPDFObjectHandle stream) {
    QPDFObjectHandle dictionary = stream.getDict();
    QPDFObjectHandle count = dictionary.getKey("/N");
    QPDFObjectHandle first = dictionary.getKey("/First");
    if (!count.isInteger() || !first.isInteger()) {
        return {};
    }
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    const std::string bytes(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    const long long start = first.getIntValue();
    if (start < 0 || static_cast<std::size_t>(start) > bytes.size()) {
        return {};
    }
    std::istringstream header(bytes.substr(0, static_cast<std::size_t>(start)));
    std::vector<std::pair<int, std::size_t>> entries;  // object number, offset in `bytes`
    int number = 0;
    long long offset = 0;
    for (long long i = 0; i < count.getIntValue() && header >> number >> offset; ++i) {
        if (number <= 0 || offset < 0 || offset > static_cast<long long>(bytes.size())) {
            break;
        }
        entries.emplace_back(number, static_cast<std::size_t>(start + offset));
    }
    std::vector<std::pair<int, std::string>> objects;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t from = entries[i].second;
        const std::size_t to = i + 1 < entries.size() ? entries[i + 1].second : bytes.size();
        if (from < to && to <= bytes.size()) {
            objects.emplace_back(entries[i].first, bytes.substr(from, to - from));
        }
    }
    return objects;
}

// When libqpdf rebuilds a damaged cross-reference table it finds only the objects written at the
// top level of the file, not those packed in object streams, which readers that rebuild the table
// find. Puts back every packed object that the table lacks; returns whether any was.
bool RecoverObjectsFromObjectStreams(QPDF& pdf) {
    const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
    std::vector<std::pair<QPDFObjGen, QPDFObjectHandle>> recovered;
    for (const auto& [objGen, entry] : table) {
        QPDFObjectHandle stream = pdf.getObject(objGen);
        if (!stream.isStream() || !stream.getDict().getKey("/Type").isNameAndEquals("/ObjStm")) {
            continue;
        }
        std::vector<std::pair<int, std::string>> packed;
        try {
            packed = PackedObjects(stream);
        } catch (const std::exception&) {
            continue;  // a stream that does not decode gives nothing back
        }
        for (const auto& [number, text] : packed) {
            const QPDFObjGen packedObjGen(number, 0);
            if (table.count(packedObjGen) != 0) {
                continue;
            }
            try {
                recovered.emplace_back(packedObjGen, QPDFObjectHandle::parse(&pdf, text));
            } catch (const std::exception&) {
                // an object that does not parse stays missing
            }
        }
    }
    for (auto& [objGen, object] : recovered) {
        pdf.replaceObject(objGen, object);
    }
    return !recovered.empty();
}

// A damaged page tree becomes one flat node listing, in order, every page that readers list: a
// page listed twice becomes two pages, the later one a copy of its own (a page object can have one
// parent only); each page gets the attributes it inherited on its path; broken kids and loops are
// left out, and /Count is the number of pages kept. A sound tree is left as it is.
void RepairPageTree(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle tree = root.getKey("/Pages");
    if (!tree.isDictionary()) {
        return;
    }
    PageTreeWalk walk;
    WalkPageTree(tree, {}, 0, walk);
    if (walk.missingKids && RecoverObjectsFromObjectStreams(pdf)) {
        walk = PageTreeWalk();
        WalkPageTree(tree, {}, 0, walk);
    }
    if (!walk.damaged) {
        return;
    }
    // Copies are made before any page is changed, so that each starts from the page as read.
    for (WalkedPage& walked : walk.pages) {
        if (walked.repeated) {
            walked.page = pdf.makeIndirectObject(walked.page.shallowCopy());
        }
    }
    QPDFObjectHandle flat = QPDFObjectHandle::newDictionary();
    flat.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    flat = pdf.makeIndirectObject(flat);
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (WalkedPage& walked : walk.pages) {
        QPDFObjectHandle page = walked.page;
        if (!page.isIndirect()) {
            page = pdf.makeIndirectObject(page);
        }
        for (const auto& [key, value] : walked.inherited) {
            if (!page.hasKey(key)) {
                page.replaceKey(key, value);
            }
        }
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/Parent", flat);
        kids.appendItem(page);
    }
    flat.replaceKey("/Kids", kids);
    flat.replaceKey("/Count",
                    QPDFObjectHandle::newInteger(static_cast<long long>(kids.getArrayNItems())));
    root.replaceKey("/Pages", flat);
    pdf.updateAllPagesCache();
}

// Fails with a libqpdf exception when the catalog or the page tree cannot be read; returns the
// number of pages.
std::size_t CheckDocumentStructure(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot();
    if (!root.isDictionary() || !root.getKey("/Pages").isDictionary()) {
        throw std::runtime_error("the document has no page tree");
    }
    return pdf.getAllPages().size();
}

// Readers take a file as a PDF document when "%PDF-" appears in its first kilobyte.
bool LooksLikePdf(const char* head, std::size_t size) {
    const std::string_view text(head, size);
    return text.find("%PDF-") != std::string_view::npos;
}

bool FileLooksLikePdf(std::string_view bytes, FILE* input) {
    if (input == nullptr) {
        return LooksLikePdf(bytes.data(), std::min<std::size_t>(bytes.size(), 1024));
    }
    char head[1024];
    const ssize_t got = ::pread(::fileno(input), head, sizeof head, 0);
    return got > 0 && LooksLikePdf(head, static_cast<std::size_t>(got));
}

// Parses the opened input; returns 0 or the host error code of the failure.
// Files up to this size are read into memory in one go: parsing then seeks in memory instead of
// making hundreds of system calls per document. Larger ones are mapped, so that no second whole
// copy of them is held while several documents are under way, and parsing touches only the pages
// it reads.
off_t g_largestFileReadWhole = off_t{4} * 1024 * 1024;

bool g_repairsEnabled = true;

// Parses the document from `bytes` when `input` is null, else from `input`.
// On success `pageCount` is the number of pages, and `pageTreeRebuilt` tells whether the page tree
// had to be repaired.
HostErrorCode ParseDocument(QPDF& pdf, std::string_view bytes, FILE* input,
                            const std::string& description, bool repair, std::size_t& pageCount,
                            bool& pageTreeRebuilt) {
    const bool looksLikePdf = FileLooksLikePdf(bytes, input);
    try {
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(repair);
        if (input == nullptr) {
            pdf.processMemoryFile(description.c_str(), bytes.data(), bytes.size());
        } else {
            pdf.processFile(description.c_str(), input, true);
        }
        if (repair && g_repairsEnabled) {
            const QPDFObjGen treeBefore = pdf.getRoot().getKey("/Pages").getObjGen();
            RepairPageTree(pdf);
            pageTreeRebuilt = pdf.getRoot().getKey("/Pages").getObjGen() != treeBefore;
        }
        pageCount = CheckDocumentStructure(pdf);
        return pageCount > 0 ? 0 : kErrorNoPages;
    } catch (const QPDFExc& error) {
        if (error.getErrorCode() == qpdf_e_password) {
            return kErrorDocumentNeedsPassword;
        }
        return looksLikePdf ? kErrorDamagedDocument : kErrorNotAPdf;
    } catch (const QPDFSystemError& error) {
        return ErrorFromErrno(error.getErrno());
    } catch (const std::bad_alloc&) {
        return ErrorFromErrno(ENOMEM);
    } catch (const std::exception&) {
        return looksLikePdf ? kErrorDamagedDocument : kErrorNotAPdf;
    }
}

// ---- what changed and what was lost ----

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the input's path no longer names the file as it was opened: it is gone, names another
// file, or the file has another size or time of change. What was read of it may then mix two
// versions or lack what was cut off, and no repair can tell.
bool InputChangedSinceOpened(const HostDocumentRecord& doc) {
    if (doc.mapped && doc.mapped->Truncated()) {
        return true;
    }
    struct stat now {};
    if (::stat(doc.path.c_str(), &now) != 0) {
        return true;
    }
    return now.st_dev != doc.device || now.st_ino != doc.inode || now.st_size != doc.size ||
           !SameTime(now.st_mtim, doc.modified) || !SameTime(now.st_ctim, doc.changed);
}

// The fonts, images and page contents that the pages name by an indirect reference that resolves
// to nothing, each object once.
std::size_t CountLostPageObjects(QPDF& pdf) {
    std::set<QPDFObjGen> lost;
    const auto note = [&lost](QPDFObjectHandle named) {
        if (named.isIndirect() && named.isNull()) {
            lost.insert(named.getObjGen());
        }
    };
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle contents = page.getKey("/Contents");
        if (contents.isArray()) {
            for (auto& part : contents.aitems()) {
                note(part);
            }
        } else {
            note(contents);
        }
        QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
        if (!resources.isDictionary()) {
            continue;
        }
        for (const char* kind : {"/Font", "/XObject"}) {
            QPDFObjectHandle named = resources.getKey(kind);
            if (!named.isDictionary()) {
                continue;
            }
            // Every entry: a key whose value resolves to null is hidden from the key list.
            for (const auto& entry : named.getDictAsMap()) {
                note(entry.second);
            }
        }
    }
    return lost.size();
}

// ---- saving ----

// Writes to a file descriptor through a buffer, keeping the errno of a failed write; what is
// left in the buffer goes out with Drain(). An abort request stops it at the next chunk. It never
// throws: libqpdf finishes its pipelines in destructors, where a throw would terminate the process.
// After a failure everything else is dropped, and the writer's caller asks Failed() once the writer
// returns.
class DescriptorPipeline final : public Pipeline {
  public:
    explicit DescriptorPipeline(int fd) : Pipeline("save", nullptr), fd_(fd) {
        buffer_.reserve(kBufferSize);
    }

    void write(unsigned char const* data, size_t length) override {
        if (failed_) {
            return;
        }
        if (buffer_.size() + length > kBufferSize) {
            Flush();
        }
        if (length >= kBufferSize) {
            WriteAll(data, length);
        } else if (!failed_) {
            buffer_.insert(buffer_.end(), data, data + length);
        }
    }
    // libqpdf finishes its pipelines after every stream it encrypts: the bytes go out when the
    // buffer is full and once the writer is done (Drain), not in a write call per stream.
    void finish() override {}
    void Drain() { Flush(); }

    bool Failed() const { return failed_; }
    int FailedErrno() const { return failedErrno_; }
    bool Interrupted() const { return interrupted_; }

  private:
    static constexpr std::size_t kBufferSize = 1 << 18;

    void Flush() {
        WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void WriteAll(const unsigned char* data, std::size_t length) {
        if (failed_) {
            return;
        }
        if (AbortRequested()) {
            interrupted_ = failed_ = true;
            return;
        }
        while (length > 0) {
            const ssize_t written = ::write(fd_, data, length);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                failedErrno_ = errno;
                failed_ = true;
                return;
            }
            data += written;
            length -= static_cast<std::size_t>(written);
        }
    }

    int fd_;
    int failedErrno_ = 0;
    bool failed_ = false;
    bool interrupted_ = false;
    std::vector<unsigned char> buffer_;
};

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// What is at a save's target now (links followed).
struct ExistingTarget {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

ExistingTarget InspectTarget(const std::string& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        return {};
    }
    return {true, info.st_dev, info.st_ino};
}

// The input is never written: not by its own name, nor through another name or a link.
void RefuseInputAsTarget(const HostDocumentRecord& doc, const ExistingTarget& existing) {
    if (existing.exists && existing.device == doc.device && existing.inode == doc.inode) {
        Raise(kErrorSaveOntoInput);
    }
}

bool g_readBackEnabled = true;

// Header versions that readers accept.
bool IsAcceptedVersion(const std::string& version) {
    static const std::set<std::string> accepted = {"1.0", "1.1", "1.2", "1.3", "1.4",
                                                   "1.5", "1.6", "1.7", "2.0"};
    return accepted.count(version) != 0;
}

// The version written when the input's cannot be read as one: every feature a copy may use is in
// it, and every reader opens it.
constexpr const char* kFallbackVersion = "1.7";

// Repairs at writing what would make the copy unreadable while the input was readable: a catalog
// held directly in the trailer becomes an indirect object, and a trailer without /Size gets one
// (libqpdf writes the right value only for a key that is there).
void RepairForWriting(QPDF& pdf) {
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (root.isDictionary() && !root.isIndirect()) {
        trailer.replaceKey("/Root", pdf.makeIndirectObject(root));
    }
    if (!trailer.getKey("/Size").isInteger()) {
        trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    }
}

HostErrorCode WriteDocument(HostDocumentRecord& doc, const HostSaveParams& params, int fd) {
    DescriptorPipeline output(fd);
    try {
        if (g_repairsEnabled) {
            RepairForWriting(doc.pdf);
        }
        QPDFWriter writer(doc.pdf);
        writer.setOutputPipeline(&output);
        writer.setLinearization((params.saveFlags & kHostSaveLinearized) != 0);
        if (!IsAcceptedVersion(doc.pdf.getPDFVersion()) && g_repairsEnabled) {
            writer.forcePDFVersion(kFallbackVersion,
                                   doc.newSecurity ? ExtensionLevelNeeded(*doc.newSecurity) : 0);
        } else if (params.majorVersion > 0 && params.minorVersion >= 0) {
            const std::string asked =
                std::to_string(params.majorVersion) + "." + std::to_string(params.minorVersion);
            if (IsAcceptedVersion(asked)) {
                writer.setMinimumPDFVersion(asked);
            }
        }
        if (doc.newSecurity) {
            ConfigureEncryption(writer, *doc.newSecurity);
        }
        writer.write();
        output.Drain();
    } catch (const QPDFSystemError& error) {
        return ErrorFromErrno(error.getErrno());
    } catch (const std::bad_alloc&) {
        return ErrorFromErrno(ENOMEM);
    } catch (const std::exception&) {
        return kErrorDocumentSaveFailed;
    }
    if (output.Interrupted()) {
        return kErrorInterrupted;
    }
    if (output.Failed()) {
        return ErrorFromErrno(output.FailedErrno());
    }
    return 0;
}

// The standard padding of passwords in the Standard security handler's revisions 2 to 4.
constexpr unsigned char kPasswordPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string PaddedPassword(const std::string& password) {
    std::string padded = password.substr(0, sizeof kPasswordPadding);
    padded.append(reinterpret_cast<const char*>(kPasswordPadding),
                  sizeof kPasswordPadding - padded.size());
    return padded;
}

// The bytes of the written copy, for parsing them back. A small copy is read into a buffer that
// the thread keeps for the next one: unmapping a file in a process with several threads makes
// every processor flush its address translations. A large copy is mapped read-only instead, so
// that parsing touches only the pages it reads, with no copy of the bytes.
class WrittenBytes {
  public:
    explicit WrittenBytes(int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            error_ = errno;
            return;
        }
        size_ = static_cast<std::size_t>(info.st_size);
        if (size_ == 0) {
            return;
        }
        if (size_ <= kLargestCopyReadIntoBuffer) {
            static thread_local std::string buffer;
            buffer.resize(size_);
            std::size_t done = 0;
            while (done < size_) {
                const ssize_t got =
                    ::pread(fd, buffer.data() + done, size_ - done, static_cast<off_t>(done));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    error_ = got < 0 ? errno : EIO;
                    return;
                }
                done += static_cast<std::size_t>(got);
            }
            data_ = buffer.data();
            return;
        }
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            error_ = errno;
            return;
        }
        data_ = static_cast<const char*>(mapped);
        mapped_ = true;
    }
    ~WrittenBytes() {
        if (mapped_) {
            ::munmap(const_cast<char*>(data_), size_);
        }
    }
    WrittenBytes(const WrittenBytes&) = delete;
    WrittenBytes& operator=(const WrittenBytes&) = delete;

    const char* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    int Error() const { return error_; }

  private:
    static constexpr std::size_t kLargestCopyReadIntoBuffer = std::size_t{1} << 20;

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    int error_ = 0;
    bool mapped_ = false;
};

// True when the open password of `security` opens the copy: recovered through the owner password
// where the file keeps it (AES-128), tried directly where it does not (AES-256).
bool OpensWithOpenPassword(QPDF& copy, const WrittenBytes& written, const NewSecurity& security) {
    if (security.keyLength != kAes256KeyLength) {
        return copy.getPaddedUserPassword() == PaddedPassword(security.userPassword);
    }
    QPDF withOpenPassword;
    withOpenPassword.setSuppressWarnings(true);
    withOpenPassword.setAttemptRecovery(false);
    try {
        withOpenPassword.processMemoryFile("secured copy", written.Data(), written.Size(),
                                           security.userPassword.c_str());
    } catch (const QPDFExc& error) {
        if (error.getErrorCode() == qpdf_e_password) {
            return false;
        }
        throw;
    }
    return withOpenPassword.userPasswordMatched() || withOpenPassword.ownerPasswordMatched();
}

// Checks the copy just written to `fd` as a reader would: it parses; when it has new security, it
// opens with its permissions password, which must give back its open password (so both recorded
// passwords work, and the file key is proven); its header version is one readers accept, its
// catalog an indirect object, and it has the input's number of pages, both found and counted.
// Returns 0 or the reason it fails.
HostErrorCode ReadBack(const HostDocumentRecord& doc, int fd) {
    const WrittenBytes written(fd);
    if (written.Error() != 0) {
        return ErrorFromErrno(written.Error());
    }
    if (written.Data() == nullptr) {
        return kErrorReadBackUnreadable;
    }
    const std::string password = doc.newSecurity ? doc.newSecurity->ownerPassword : std::string();
    QPDF copy;
    try {
        copy.setSuppressWarnings(true);
        copy.setAttemptRecovery(false);
        copy.processMemoryFile("secured copy", written.Data(), written.Size(), password.c_str());
    } catch (const QPDFExc& error) {
        return error.getErrorCode() == qpdf_e_password ? kErrorReadBackPassword
                                                       : kErrorReadBackUnreadable;
    } catch (const std::bad_alloc&) {
        return ErrorFromErrno(ENOMEM);
    } catch (const std::exception&) {
        return kErrorReadBackUnreadable;
    }
    try {
        if (doc.newSecurity && (!copy.isEncrypted() || !copy.ownerPasswordMatched() ||
                                !OpensWithOpenPassword(copy, written, *doc.newSecurity))) {
            return kErrorReadBackPassword;
        }
        if (!IsAcceptedVersion(copy.getPDFVersion())) {
            return kErrorReadBackVersion;
        }
        QPDFObjectHandle root = copy.getTrailer().getKey("/Root");
        if (!root.isIndirect() || !root.isDictionary()) {
            return kErrorReadBackCatalog;
        }
        const auto& pages = copy.getAllPages();
        QPDFObjectHandle counted = root.getKey("/Pages").getKey("/Count");
        if (pages.empty() || pages.size() != doc.pageCount || !counted.isInteger() ||
            counted.getIntValue() != static_cast<long long>(pages.size())) {
            return kErrorReadBackPageCount;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return ErrorFromErrno(ENOMEM);
    } catch (const std::exception&) {
        return kErrorReadBackUnreadable;
    }
}

void CheckSaveParams(const HostSaveParams* params) {
    if (params == nullptr || params->recordSize < sizeof(HostSaveParams)) {
        Raise(kErrorBadParameter);
    }
    if ((params->saveFlags & kHostSaveFull) == 0) {
        Raise(kHostErrorNotSupported);  // every save rewrites the whole file
    }
}

// Writes the document into a new pending file of `folder` and checks it; raises on failure, and
// then nothing of it stays on disk.
std::unique_ptr<PendingFile> WritePending(HostDocumentRecord& doc, const HostSaveParams& params,
                                          const std::string& folder) {
    if (AbortRequested()) {
        Raise(kErrorInterrupted);
    }
    auto file = std::make_unique<PendingFile>(folder);
    HostErrorCode failure = WriteDocument(doc, params, file->Descriptor());
    if (failure == 0 && g_readBackEnabled) {
        failure = ReadBack(doc, file->Descriptor());
    }
    // Also after a failure: a change of the input is then the better reason.
    if (InputChangedSinceOpened(doc)) {
        failure = kErrorInputChanged;
    }
    if (failure != 0) {
        file.reset();
        Raise(failure);
    }
    return file;
}

// ---- table entries ----

HostDocument OpenDocument(HostPath path, HostFileSystem, hostabi::HostDocumentPasswordProc,
                          HostBool16 repair) {
    const std::string& text = PathText(path);
    if (text.empty()) {
        Raise(kErrorInvalidPath);
    }
    const int fd = ::open(text.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        RaiseErrno(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        RaiseErrno(err);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        // A folder says so; a pipe or a device is no document (and is never read, so never hangs).
        if (S_ISDIR(info.st_mode)) {
            RaiseErrno(EISDIR);
        }
        Raise(kErrorNotAFile);
    }
    auto doc = std::make_unique<HostDocumentRecord>();
    doc->path = text;
    doc->device = info.st_dev;
    doc->inode = info.st_ino;
    doc->size = info.st_size;
    doc->modified = info.st_mtim;
    doc->changed = info.st_ctim;
    FILE* input = nullptr;  // owned by the document once parsing starts
    if (info.st_size <= g_largestFileReadWhole) {
        const bool read = ReadWholeDescriptor(fd, info.st_size, doc->content);
        const int err = errno;
        ::close(fd);
        if (!read) {
            RaiseErrno(err);
        }
    } else {
        doc->mapped = MappedInput::Map(fd, info.st_size);
        if (doc->mapped) {
            ::close(fd);  // the mapping keeps the file
        } else if (input = ::fdopen(fd, "rb"); input == nullptr) {
            const int err = errno;
            ::close(fd);
            RaiseErrno(err);
        }
    }
    const std::string_view bytes =
        doc->mapped ? std::string_view(doc->mapped->Data(), doc->mapped->Size()) : doc->content;
    // No password procedure is ever asked: a document that needs a password does not open.
    if (const HostErrorCode failure = ParseDocument(doc->pdf, bytes, input, text, repair != 0,
                                                    doc->pageCount, doc->pageTreeRebuilt);
        failure != 0) {
        Raise(InputChangedSinceOpened(*doc) ? kErrorInputChanged : failure);
    }
    {
        const std::lock_guard lock(g_liveDocumentsMutex);
        LiveDocuments().insert(doc.get());
    }
    return doc.release();
}

}  // namespace

off_t SetLargestFileReadWhole(off_t bytes) {
    return std::exchange(g_largestFileReadWhole, bytes);
}

off_t LargestFileReadWhole() {
    return g_largestFileReadWhole;
}

bool SetReadBackEnabled(bool enabled) {
    return std::exchange(g_readBackEnabled, enabled);
}

bool SetDamageRepairsEnabled(bool enabled) {
    return std::exchange(g_repairsEnabled, enabled);
}

namespace {

void CloseDocument(HostDocument document) {
    HostDocumentRecord& doc = DocumentFrom(document);
    {
        const std::lock_guard lock(g_liveDocumentsMutex);
        LiveDocuments().erase(&doc);
    }
    delete &doc;
}

void SetDocumentFlags(HostDocument document, std::int32_t flags) {
    DocumentFrom(document).flags |= flags;
}

HostFile GetDocumentFile(HostDocument document) {
    HostDocumentRecord& doc = DocumentFrom(document);
    if (doc.file == nullptr) {
        doc.file = NewReadFileRecord(doc.path);
    }
    return doc.file;
}

void GetDocumentVersion(HostDocument document, std::int16_t* major, std::int16_t* minor) {
    std::string version = DocumentFrom(document).pdf.getPDFVersion();
    if (!IsAcceptedVersion(version)) {
        version = kFallbackVersion;  // what a save writes instead
    }
    int parsedMajor = 1;
    int parsedMinor = 0;
    if (std::sscanf(version.c_str(), "%d.%d", &parsedMajor, &parsedMinor) != 2) {
        parsedMajor = 1;
        parsedMinor = 0;
    }
    if (major != nullptr) {
        *major = static_cast<std::int16_t>(parsedMajor);
    }
    if (minor != nullptr) {
        *minor = static_cast<std::int16_t>(parsedMinor);
    }
}

void SaveDocument(HostDocument document, HostSaveParams* params) {
    HostDocumentRecord& doc = DocumentFrom(document);
    CheckSaveParams(params);
    const std::string& target = PathText(params->path);
    if (target.empty()) {
        Raise(kErrorInvalidPath);
    }
    const ExistingTarget existing = InspectTarget(target);
    RefuseInputAsTarget(doc, existing);
    std::unique_ptr<PendingFile> file = WritePending(doc, *params, FolderOf(target));
    file->Place(target, true);
}

void SavePendingDocument(HostDocument document, HostSaveParams* params) {
    HostDocumentRecord& doc = DocumentFrom(document);
    CheckSaveParams(params);
    const std::string& folder = PathText(params->path);
    if (folder.empty()) {
        Raise(kErrorInvalidPath);
    }
    doc.pending.reset();
    doc.pending = WritePending(doc, *params, folder);
}

HostBool16 PlacePendingDocument(HostDocument document, HostPath target,
                                HostBool16 replaceExisting) {
    HostDocumentRecord& doc = DocumentFrom(document);
    if (!doc.pending) {
        Raise(kErrorNoPendingCopy);
    }
    const std::string& text = PathText(target);
    if (text.empty()) {
        Raise(kErrorInvalidPath);
    }
    if (replaceExisting != 0) {
        RefuseInputAsTarget(doc, InspectTarget(text));
    }
    // Without replacing, the input's own name is taken like any other existing name. A replaced
    // file's mode is not kept: a copy never takes over what a file or a link's target allowed.
    const bool placed = doc.pending->Place(text, replaceExisting != 0);
    if (placed) {
        doc.pending.reset();
    }
    return placed ? 1 : 0;
}

void DiscardPendingDocument(HostDocument document) {
    DocumentFrom(document).pending.reset();
}

void GetDocumentRepairs(HostDocument document, HostDocumentRepairs* repairs) {
    HostDocumentRecord& doc = DocumentFrom(document);
    if (repairs == nullptr || repairs->recordSize < sizeof(HostDocumentRepairs)) {
        Raise(kErrorBadParameter);
    }
    // libqpdf keeps the warnings it suppresses.
    const std::size_t warnings = doc.pdf.numWarnings() + (doc.pageTreeRebuilt ? 1 : 0);
    std::size_t lost = 0;
    if (warnings > 0) {
        try {
            lost = CountLostPageObjects(doc.pdf);
        } catch (const std::bad_alloc&) {
            RaiseErrno(ENOMEM);
        } catch (const std::exception&) {
            Raise(kErrorDamagedDocument);
        }
    }
    const auto clamped = [](std::size_t count) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX));
    };
    repairs->warnings = clamped(warnings);
    repairs->lostObjects = clamped(lost);
}

HostProgressMonitor GetDocumentProgressMonitor(void** outClientData) {
    if (outClientData != nullptr) {
        *outClientData = nullptr;
    }
    return &g_silentMonitor;
}

}  // namespace

HostDocumentRecord& DocumentFrom(HostDocument document) {
    const bool live = [&] {
        const std::lock_guard lock(g_liveDocumentsMutex);
        return document != nullptr && LiveDocuments().count(document) != 0;
    }();
    if (!live) {
        Raise(kErrorBadParameter);
    }
    return *document;
}

std::size_t LiveDocumentCount() {
    const std::lock_guard lock(g_liveDocumentsMutex);
    return LiveDocuments().size();
}

void RegisterDocumentOperations() {
    auto& model = TableFor(hostabi::TableId::PDModel);
    model.Set<hostabi::HostOpenDocumentOp>(&OpenDocument);
    model.Set<hostabi::HostCloseDocumentOp>(&CloseDocument);
    model.Set<hostabi::HostSetDocumentFlagsOp>(&SetDocumentFlags);
    model.Set<hostabi::HostGetDocumentFileOp>(&GetDocumentFile);
    model.Set<hostabi::HostGetDocumentVersionOp>(&GetDocumentVersion);
    model.Set<hostabi::HostSaveDocumentOp>(&SaveDocument);
    model.Set<hostabi::HostSavePendingDocumentOp>(&SavePendingDocument);
    model.Set<hostabi::HostPlacePendingDocumentOp>(&PlacePendingDocument);
    model.Set<hostabi::HostDiscardPendingDocumentOp>(&DiscardPendingDocument);
    model.Set<hostabi::HostGetDocumentRepairsOp>(&GetDocumentRepairs);
    TableFor(hostabi::TableId::AcroView)
        .Set<hostabi::HostGetDocumentProgressMonitorOp>(&GetDocumentProgressMonitor);
    RegisterErrorText(kErrorDocumentNeedsPassword,
                      TR_NOOP("The document needs a password to open."));
    RegisterErrorText(kErrorDamagedDocument, TR_NOOP("The document is damaged beyond repair."));
    RegisterErrorText(kErrorNotAPdf, TR_NOOP("The file is not a PDF document."));
    RegisterErrorText(kErrorNoPages, TR_NOOP("The document has no pages."));
    RegisterErrorText(kErrorNoPendingCopy,
                      TR_NOOP("No secured copy is waiting to be put in place."));
    RegisterErrorText(kErrorReadBackUnreadable,
                      TR_NOOP("The secured copy could not be read back: it does not parse."));
    RegisterErrorText(kErrorReadBackPassword,
                      TR_NOOP("The secured copy could not be read back: it does not open with the "
                              "password of its new security."));
    RegisterErrorText(
        kErrorReadBackPageCount,
        TR_NOOP("The secured copy could not be read back: its pages are not the input's "
                "pages."));
    RegisterErrorText(
        kErrorReadBackVersion,
        TR_NOOP("The secured copy could not be read back: its header version is not one "
                "readers accept."));
    RegisterErrorText(
        kErrorReadBackCatalog,
        TR_NOOP("The secured copy could not be read back: its catalog is not an indirect "
                "object."));
    RegisterErrorText(kErrorInputChanged, TR_NOOP("The document changed while it was being read."));
    RegisterErrorText(kErrorSaveOntoInput,
                      TR_NOOP("The document cannot be saved over the file it was opened from."));
    RegisterSecurityOperations();
}

}  // namespace host
