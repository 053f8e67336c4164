#include "HostDocuments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "HostCore.h"
#include "HostFiles.h"

HostDocumentRecord::~HostDocumentRecord() {
    host::FreeFileRecord(file);
}

namespace host {
namespace {

std::unordered_set<HostDocumentRecord*>& LiveDocuments() {
    static std::unordered_set<HostDocumentRecord*> documents;
    return documents;
}

HostProgressMonitorRecord g_silentMonitor{"console"};

// ---- opening ----

// Fails with a libqpdf exception when the catalog or the page tree cannot be read.
void CheckDocumentStructure(QPDF& pdf) {
    QPDFObjectHandle root = pdf.getRoot();
    if (!root.isDictionary() || !root.getKey("/Pages").isDictionary()) {
        throw std::runtime_error("the document has no page tree");
    }
    pdf.getAllPages();
}

// Parses the opened input; returns 0 or the host error code of the failure.
// Files up to this size are read into memory in one go: parsing then seeks in memory instead of
// making hundreds of system calls per document.
off_t g_largestFileReadWhole = 64 * 1024 * 1024;

// Reads all of `fd` (of `size` bytes) into `content`; false with errno set on a read error.
bool ReadWhole(int fd, off_t size, std::string& content) {
    content.resize(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                content.resize(filled);  // the file shrank while it was read
                return true;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

// Parses the document from `content` when it holds the file, else from `input`.
HostErrorCode ParseDocument(QPDF& pdf, const std::string& content, FILE* input,
                            const std::string& description, bool repair) {
    try {
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(repair);
        if (input == nullptr) {
            pdf.processMemoryFile(description.c_str(), content.data(), content.size());
        } else {
            pdf.processFile(description.c_str(), input, true);
        }
        CheckDocumentStructure(pdf);
        return 0;
    } catch (const QPDFExc& error) {
        return error.getErrorCode() == qpdf_e_password ? kErrorDocumentNeedsPassword
                                                       : kErrorDamagedDocument;
    } catch (const QPDFSystemError& error) {
        return ErrorFromErrno(error.getErrno());
    } catch (const std::bad_alloc&) {
        return ErrorFromErrno(ENOMEM);
    } catch (const std::exception&) {
        return kErrorDamagedDocument;
    }
}

// ---- saving ----

// Writes to a file descriptor through a buffer, keeping the errno of a failed write.
class DescriptorPipeline final : public Pipeline {
  public:
    explicit DescriptorPipeline(int fd) : Pipeline("save", nullptr), fd_(fd) {
        buffer_.reserve(kBufferSize);
    }

    void write(unsigned char const* data, size_t length) override {
        if (buffer_.size() + length > kBufferSize) {
            Flush();
        }
        if (length >= kBufferSize) {
            WriteAll(data, length);
        } else {
            buffer_.insert(buffer_.end(), data, data + length);
        }
    }
    void finish() override { Flush(); }

    int FailedErrno() const { return failedErrno_; }

  private:
    static constexpr std::size_t kBufferSize = 1 << 18;

    void Flush() {
        WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void WriteAll(const unsigned char* data, std::size_t length) {
        while (length > 0) {
            const ssize_t written = ::write(fd_, data, length);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                failedErrno_ = errno;
                throw std::runtime_error("write failed");
            }
            data += written;
            length -= static_cast<std::size_t>(written);
        }
    }

    int fd_;
    int failedErrno_ = 0;
    std::vector<unsigned char> buffer_;
};

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A file beside the target that becomes the target only when it is complete. It is created with
// the usual permissions of a new file (the process's umask applies).
class TemporaryOutput {
  public:
    explicit TemporaryOutput(const std::string& folder) {
        const std::string prefix = folder + (folder.back() == '/' ? "" : "/") + ".sealbatch-save-" +
                                   std::to_string(::getpid()) + "-";
        static unsigned counter = 0;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            path_ = prefix + std::to_string(++counter);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) {
                RaiseErrno(errno);
            }
        }
        if (fd_ < 0) {
            RaiseErrno(EEXIST);
        }
        created_ = true;
    }
    ~TemporaryOutput() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (created_ && !committed_) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    int Descriptor() const { return fd_; }

    // Renames the written content over `target`, keeping a replaced file's permissions; raises on
    // failure. The content is not synced file by file: that would multiply the cost of a batch
    // that replaces many small files, and a crash can cost at most a copy whose input is never
    // written and stays as it was.
    void CommitAs(const std::string& target, std::optional<mode_t> replacedFileMode) {
        if (replacedFileMode && ::fchmod(fd_, *replacedFileMode) != 0) {
            RaiseErrno(errno);
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            RaiseErrno(errno);
        }
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            RaiseErrno(errno);
        }
        committed_ = true;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

// What is at a save's target now (links followed).
struct ExistingTarget {
    bool exists = false;
    bool regularFile = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
};

ExistingTarget InspectTarget(const std::string& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        return {};
    }
    return {true, S_ISREG(info.st_mode), info.st_dev, info.st_ino,
            static_cast<mode_t>(info.st_mode & 07777)};
}

// The input is never written: not by its own name, nor through another name or a link.
void RefuseInputAsTarget(const HostDocumentRecord& doc, const ExistingTarget& existing) {
    if (existing.exists && existing.device == doc.device && existing.inode == doc.inode) {
        Raise(kErrorSaveOntoInput);
    }
}

HostErrorCode WriteDocument(HostDocumentRecord& doc, const HostSaveParams& params, int fd) {
    DescriptorPipeline output(fd);
    try {
        QPDFWriter writer(doc.pdf);
        writer.setOutputPipeline(&output);
        writer.setLinearization((params.saveFlags & kHostSaveLinearized) != 0);
        if (params.majorVersion > 0 && params.minorVersion >= 0) {
            writer.setMinimumPDFVersion(std::to_string(params.majorVersion) + "." +
                                        std::to_string(params.minorVersion));
        }
        if (doc.newSecurity) {
            ConfigureEncryption(writer, *doc.newSecurity);
        }
        writer.write();
        return 0;
    } catch (const QPDFSystemError& error) {
        return ErrorFromErrno(error.getErrno());
    } catch (const std::bad_alloc&) {
        return ErrorFromErrno(ENOMEM);
    } catch (const std::exception&) {
        return output.FailedErrno() != 0 ? ErrorFromErrno(output.FailedErrno())
                                         : kErrorDocumentSaveFailed;
    }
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
        Raise(kErrorDamagedDocument);
    }
    auto doc = std::make_unique<HostDocumentRecord>();
    doc->path = text;
    doc->device = info.st_dev;
    doc->inode = info.st_ino;
    FILE* input = nullptr;  // owned by the document once parsing starts
    if (info.st_size <= g_largestFileReadWhole) {
        const bool read = ReadWhole(fd, info.st_size, doc->content);
        const int err = errno;
        ::close(fd);
        if (!read) {
            RaiseErrno(err);
        }
    } else {
        input = ::fdopen(fd, "rb");
        if (input == nullptr) {
            const int err = errno;
            ::close(fd);
            RaiseErrno(err);
        }
    }
    // No password procedure is ever asked: a document that needs a password does not open.
    if (const HostErrorCode failure =
            ParseDocument(doc->pdf, doc->content, input, text, repair != 0);
        failure != 0) {
        Raise(failure);
    }
    LiveDocuments().insert(doc.get());
    return doc.release();
}

}  // namespace

off_t SetLargestFileReadWhole(off_t bytes) {
    return std::exchange(g_largestFileReadWhole, bytes);
}

namespace {

void CloseDocument(HostDocument document) {
    HostDocumentRecord& doc = DocumentFrom(document);
    LiveDocuments().erase(&doc);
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
    const std::string version = DocumentFrom(document).pdf.getPDFVersion();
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
    if (params == nullptr || params->recordSize < sizeof(HostSaveParams)) {
        Raise(kErrorBadParameter);
    }
    if ((params->saveFlags & kHostSaveFull) == 0) {
        Raise(kHostErrorNotSupported);  // every save rewrites the whole file
    }
    const std::string& target = PathText(params->path);
    if (target.empty()) {
        Raise(kErrorInvalidPath);
    }
    const ExistingTarget existing = InspectTarget(target);
    RefuseInputAsTarget(doc, existing);
    TemporaryOutput output(FolderOf(target));
    if (const HostErrorCode failure = WriteDocument(doc, *params, output.Descriptor());
        failure != 0) {
        Raise(failure);
    }
    output.CommitAs(target,
                    existing.regularFile ? std::optional<mode_t>(existing.mode) : std::nullopt);
}

HostProgressMonitor GetDocumentProgressMonitor(void** outClientData) {
    if (outClientData != nullptr) {
        *outClientData = nullptr;
    }
    return &g_silentMonitor;
}

}  // namespace

HostDocumentRecord& DocumentFrom(HostDocument document) {
    if (document == nullptr || LiveDocuments().count(document) == 0) {
        Raise(kErrorBadParameter);
    }
    return *document;
}

std::size_t LiveDocumentCount() {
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
    TableFor(hostabi::TableId::AcroView)
        .Set<hostabi::HostGetDocumentProgressMonitorOp>(&GetDocumentProgressMonitor);
    RegisterErrorText(kErrorDocumentNeedsPassword, "The document needs a password to open.");
    RegisterErrorText(kErrorDamagedDocument,
                      "The file is damaged or is not a PDF document, and it could not be "
                      "repaired.");
    RegisterErrorText(kErrorSaveOntoInput,
                      "The document cannot be saved over the file it was opened from.");
    RegisterSecurityOperations();
}

}  // namespace host
