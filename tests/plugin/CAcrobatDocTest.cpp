// CAcrobatDoc over our host: the permission word, when security is wanted, the record it fills,
// and open/save/close with their failures.
#include "plugin/CAcrobatDoc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "HostCore.h"
#include "HostDocuments.h"
#include "PdfFixtures.h"
#include "PdfReaders.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Replaces one entry of our host's tables for the lifetime of the object.
template <class Op>
class ScopedEntry {
  public:
    using Proc = typename Op::ProcType;
    explicit ScopedEntry(Proc replacement) {
        original_ =
            reinterpret_cast<Proc>(host::TableFor(Op::table).Table()->entries[Op::selector]);
        host::TableFor(Op::table).template Set<Op>(replacement);
    }
    ~ScopedEntry() { host::TableFor(Op::table).template Set<Op>(original_); }
    ScopedEntry(const ScopedEntry&) = delete;
    ScopedEntry& operator=(const ScopedEntry&) = delete;

    Proc Original() const { return original_; }

  private:
    Proc original_ = nullptr;
};

// What the spies below saw.
struct Seen {
    static inline int openCalls = 0;
    static inline std::vector<HostSecurityData> records;
    static inline std::vector<HostSaveParams> saves;
    static inline hostabi::HostOpenDocumentOp::ProcType open = nullptr;
    static inline hostabi::HostSetNewSecurityDataOp::ProcType setData = nullptr;
    static inline hostabi::HostSaveDocumentOp::ProcType save = nullptr;
};

HostDocument CountingOpen(HostPath path, HostFileSystem fs,
                          hostabi::HostDocumentPasswordProc passwordProc, HostBool16 repair) {
    ++Seen::openCalls;
    return Seen::open(path, fs, passwordProc, repair);
}

void RecordingSetData(HostDocument document, void* data) {
    Seen::records.push_back(*static_cast<HostSecurityData*>(data));
    Seen::setData(document, data);
}

void RecordingSave(HostDocument document, HostSaveParams* params) {
    Seen::saves.push_back(*params);
    Seen::save(document, params);
}

class CAcrobatDocTest : public ::testing::Test {
  protected:
    CAcrobatDocTest() : open_(&CountingOpen), setData_(&RecordingSetData), save_(&RecordingSave) {
        Seen::openCalls = 0;
        Seen::records.clear();
        Seen::saves.clear();
        Seen::open = open_.Original();
        Seen::setData = setData_.Original();
        Seen::save = save_.Original();
    }
    void TearDown() override {
        EXPECT_EQ(host::LiveDocumentCount(), 0u);
        EXPECT_EQ(host::ExceptionFrameDepth(), 0u);
    }

    BoundHost host_;
    TempDir dir_;
    ScopedEntry<hostabi::HostOpenDocumentOp> open_;
    ScopedEntry<hostabi::HostSetNewSecurityDataOp> setData_;
    ScopedEntry<hostabi::HostSaveDocumentOp> save_;
};

StandardSecuritySettings WithPasswords(const std::string& open, const std::string& permissions) {
    StandardSecuritySettings settings;
    settings.PasswordProtect = true;
    settings.Password = open;
    settings.PermPassword = permissions;
    return settings;
}

// ---- the permission word and the need for security ----

TEST(PermissionFlagsTest, WordFollowsTheSwitches) {
    struct Case {
        const char* name;
        std::function<void(StandardSecuritySettings&)> change;
        std::uint32_t expected;
    };
    const auto allOff = [](StandardSecuritySettings& s) {
        s.CanCopy = s.CanEdit = s.CanEditNotes = s.CanPrint = s.CanFillForms = s.CanAssemble =
            s.CanCreateTemplates = false;
    };
    const Case cases[] = {
        {"defaults: everything allowed", [](auto&) {}, 0xFFFFFFFF},
        {"AllowAll overrides the switches",
         [&](auto& s) {
             allOff(s);
             s.AllowAll = true;
         },
         0xFFFFFFFF},
        {"only copy off", [](auto& s) { s.CanCopy = false; }, 0xFFFFFFEF},
        {"only copy on",
         [&](auto& s) {
             allOff(s);
             s.CanCopy = true;
         },
         0xFFFDFAD3},
        {"everything off", allOff, 0xFFFDFAC3},
        {"only templates off", [](auto& s) { s.CanCreateTemplates = false; }, 0xFFFDFFFF},
        {"only print and fill forms on",
         [&](auto& s) {
             allOff(s);
             s.CanPrint = s.CanFillForms = true;
         },
         0xFFFDFBC7},
        {"only edit, notes and assemble on",
         [&](auto& s) {
             allOff(s);
             s.CanEdit = s.CanEditNotes = s.CanAssemble = true;
         },
         0xFFFDFEEB},
    };
    for (const auto& test : cases) {
        StandardSecuritySettings settings;
        test.change(settings);
        EXPECT_EQ(PermissionFlags(settings), test.expected) << test.name;
    }
}

TEST(WantsSecurityTest, RestrictionsOrGivenPasswordsWantSecurity) {
    struct Case {
        const char* name;
        std::function<void(StandardSecuritySettings&)> change;
        bool expected;
    };
    const Case cases[] = {
        {"nothing restricted, no protection", [](auto&) {}, false},
        {"passwords without PasswordProtect",
         [](auto& s) {
             s.Password = "open";
             s.PermPassword = "perm";
         },
         false},
        {"PasswordProtect without passwords", [](auto& s) { s.PasswordProtect = true; }, false},
        {"open password",
         [](auto& s) {
             s.PasswordProtect = true;
             s.Password = "open";
         },
         true},
        {"permissions password",
         [](auto& s) {
             s.PasswordProtect = true;
             s.PermPassword = "perm";
         },
         true},
        {"blank password counts before trimming",
         [](auto& s) {
             s.PasswordProtect = true;
             s.Password = "   ";
         },
         true},
        {"data source for the open password",
         [](auto& s) {
             s.PasswordProtect = true;
             s.UseDataSourceForOpenPassword = true;
         },
         true},
        {"data source for the permissions password",
         [](auto& s) {
             s.PasswordProtect = true;
             s.UseDataSourceForPermissionsPassword = true;
         },
         true},
        {"a restriction alone", [](auto& s) { s.CanPrint = false; }, true},
        {"restrictions with AllowAll",
         [](auto& s) {
             s.CanPrint = false;
             s.AllowAll = true;
         },
         false},
    };
    for (const auto& test : cases) {
        StandardSecuritySettings settings;
        test.change(settings);
        EXPECT_EQ(WantsSecurity(settings), test.expected) << test.name;
    }
}

TEST(SecurityPasswordTest, TrimsWhiteSpaceAndCutsTo255Bytes) {
    const std::string longPassword(300, 'k');
    struct Case {
        std::string given;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {" \t inner space \r\n", "inner space"},
        {" \t\n\v\f\r", ""},
        {"", ""},
        {"  " + longPassword + "  ", std::string(255, 'k')},
        {std::string(254, 'a') + "bc", std::string(254, 'a') + "b"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(SecurityPassword(test.given), test.expected) << test.given;
    }
}

// ---- opening ----

TEST_F(CAcrobatDocTest, OpenOfAMissingPathMakesNoDocumentCall) {
    CAcrobatDoc doc;
    EXPECT_FALSE(doc.Open(dir_ / "missing.pdf"));
    EXPECT_FALSE(doc.Open(""));
    EXPECT_EQ(Seen::openCalls, 0);
    EXPECT_FALSE(doc.IsOpen());
    EXPECT_TRUE(host_.Alerts().empty());
}

TEST_F(CAcrobatDocTest, OpenSucceedsForReadableDocumentsOnly) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;
        bool opens;
    };
    const Case cases[] = {
        {"one page", [](auto& p) { return WriteSimplePdf(p); }, true},
        {"object streams", [](auto& p) { return WriteObjectStreamPdf(p); }, true},
        {"form field", [](auto& p) { return WriteFormFieldPdf(p); }, true},
        {"damaged but repairable", [](auto& p) { return WriteDamagedXrefPdf(p); }, true},
        {"user password", [](auto& p) { return WriteUserPasswordPdf(p); }, false},
        {"truncated", [](auto& p) { return WriteTruncatedPdf(p); }, false},
        {"not a PDF", [](auto& p) { return WriteNotAPdf(p); }, false},
    };
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string input = test.make(dir_ / ("in-" + std::to_string(index) + ".pdf"));
        const std::string output = dir_ / ("out-" + std::to_string(index++) + ".pdf");
        CAcrobatDoc doc;
        ASSERT_EQ(doc.Open(input), test.opens);
        EXPECT_EQ(doc.IsOpen(), test.opens);
        if (test.opens) {
            EXPECT_TRUE(doc.ApplySecurity(WithPasswords("open-O1", "perm-O1")));
            EXPECT_TRUE(doc.Save(output));
            EXPECT_TRUE(ReadWithQpdf(output, "open-O1").encrypted);
            EXPECT_EQ(NormalizedText(ReadWithPoppler(output, "open-O1").text),
                      NormalizedText(ReadWithPoppler(input).text));
        } else {
            EXPECT_FALSE(doc.Save(output));
            EXPECT_FALSE(PathExists(output));
        }
    }
    EXPECT_TRUE(host_.Alerts().empty());
}

TEST_F(CAcrobatDocTest, OpenReplacesTheHeldDocumentAndDestructionClosesWithoutSaving) {
    const std::string first = WriteSimplePdf(dir_ / "first.pdf");
    const std::string second = WriteSimplePdf(dir_ / "second.pdf");
    const std::string before = ReadFileBytes(first);
    {
        CAcrobatDoc doc;
        ASSERT_TRUE(doc.Open(first));
        ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-R1", "")));
        ASSERT_TRUE(doc.Open(second));
        EXPECT_EQ(host::LiveDocumentCount(), 1u);
        EXPECT_EQ(doc.GetFilePath(), second);
        EXPECT_FALSE(doc.Open(dir_ / "missing.pdf"));  // a failed open leaves the object empty
        EXPECT_EQ(host::LiveDocumentCount(), 0u);
        EXPECT_EQ(doc.GetFilePath(), "");
        ASSERT_TRUE(doc.Open(first));
        EXPECT_TRUE(doc.ApplySecurity(WithPasswords("open-R2", "")));
    }
    EXPECT_EQ(host::LiveDocumentCount(), 0u);
    EXPECT_EQ(ReadFileBytes(first), before);
    EXPECT_TRUE(Seen::saves.empty());
}

// ---- applying security ----

TEST_F(CAcrobatDocTest, ApplySecurityFillsTheHostsRecord) {
    const std::string longPassword(300, 'p');
    struct Case {
        const char* name;
        StandardSecuritySettings settings;
        bool openSet;
        std::string openText;
        bool permissionsSet;
        std::string permissionsText;
        std::uint32_t permissions;
    };
    StandardSecuritySettings noProtection = WithPasswords("open-N1", "perm-N1");
    noProtection.PasswordProtect = false;
    noProtection.CanCopy = false;
    StandardSecuritySettings onlyCopyOn = WithPasswords("open-C1", "perm-C1");
    onlyCopyOn.CanEdit = onlyCopyOn.CanEditNotes = onlyCopyOn.CanPrint = onlyCopyOn.CanFillForms =
        onlyCopyOn.CanAssemble = onlyCopyOn.CanCreateTemplates = false;
    const Case cases[] = {
        {"both passwords, trimmed", WithPasswords("  open-T1 ", "\tperm-T1\n"), true, "open-T1",
         true, "perm-T1", 0xFFFFFFFF},
        {"blank-only open password is not set", WithPasswords(" \t  ", "perm-B1"), false, "", true,
         "perm-B1", 0xFFFFFFFF},
        {"300-byte password cut to 255", WithPasswords(longPassword, ""), true,
         std::string(255, 'p'), false, "", 0xFFFFFFFF},
        {"PasswordProtect off still restricts", noProtection, false, "", false, "", 0xFFFFFFEF},
        {"only copy on", onlyCopyOn, true, "open-C1", true, "perm-C1", 0xFFFDFAD3},
    };
    const std::string input = WriteSimplePdf(dir_ / "in.pdf");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Seen::records.clear();
        CAcrobatDoc doc;
        ASSERT_TRUE(doc.Open(input));
        ASSERT_TRUE(doc.ApplySecurity(test.settings));
        ASSERT_EQ(Seen::records.size(), 1u);
        const HostSecurityData& record = Seen::records.front();
        EXPECT_EQ(record.recordSize, 532u);
        EXPECT_EQ(record.newOpenPassword, test.openSet ? 1 : 0);
        EXPECT_EQ(record.hasOpenPassword, test.openSet ? 1 : 0);
        EXPECT_EQ(record.newPermissionsPassword, test.permissionsSet ? 1 : 0);
        EXPECT_EQ(record.hasPermissionsPassword, test.permissionsSet ? 1 : 0);
        // A password that is not set leaves its field as the host gave it: all zero.
        EXPECT_EQ(std::string(record.openPassword, 256),
                  test.openText + std::string(256 - test.openText.size(), '\0'));
        EXPECT_EQ(std::string(record.permissionsPassword, 256),
                  test.permissionsText + std::string(256 - test.permissionsText.size(), '\0'));
        EXPECT_EQ(record.permissions, test.permissions);
        EXPECT_EQ(record.keyLength, 16u);
    }
}

TEST_F(CAcrobatDocTest, SecurityWithoutPasswordProtectStillRestrictsTheSavedFile) {
    StandardSecuritySettings settings = WithPasswords("open-P1", "perm-P1");
    settings.PasswordProtect = false;
    settings.CanCopy = false;
    settings.CanPrint = false;
    CAcrobatDoc doc;
    ASSERT_TRUE(doc.Open(WriteSimplePdf(dir_ / "in.pdf")));
    ASSERT_TRUE(doc.ApplySecurity(settings));
    const std::string output = dir_ / "out.pdf";
    ASSERT_TRUE(doc.Save(output));

    const QpdfFacts qpdf = ReadWithQpdf(output);
    EXPECT_TRUE(qpdf.opened) << qpdf.error;
    EXPECT_TRUE(qpdf.encrypted);
    EXPECT_FALSE(qpdf.ownerPasswordMatched);  // nobody gets owner rights without a password
    EXPECT_FALSE(ReadWithQpdf(output, "open-P1").opened);
    const PopplerFacts poppler = ReadWithPoppler(output);
    EXPECT_TRUE(poppler.opened) << poppler.error;
    EXPECT_FALSE(poppler.copy);
    EXPECT_FALSE(poppler.print);
    EXPECT_TRUE(poppler.change);
    const MupdfFacts mupdf = ReadWithMupdf(output);
    EXPECT_FALSE(mupdf.needsPassword);
    EXPECT_FALSE(mupdf.copy);
    EXPECT_FALSE(mupdf.print);
}

TEST_F(CAcrobatDocTest, NoWantedSecurityLeavesTheDocumentAsItWas) {
    StandardSecuritySettings settings;
    settings.Password = "open-W1";  // PasswordProtect off, everything allowed
    CAcrobatDoc doc;
    ASSERT_TRUE(doc.Open(WriteOwnerPasswordOnlyPdf(dir_ / "in.pdf")));
    EXPECT_TRUE(doc.ApplySecurity(settings));
    EXPECT_TRUE(Seen::records.empty());
    ASSERT_TRUE(doc.Save(dir_ / "out.pdf"));
    // The input's own protection is kept.
    const QpdfFacts saved = ReadWithQpdf(dir_ / "out.pdf");
    EXPECT_TRUE(saved.encrypted);
    EXPECT_FALSE(saved.ownerPasswordMatched);
    EXPECT_TRUE(ReadWithQpdf(dir_ / "out.pdf", kFixtureOwnerPassword).ownerPasswordMatched);
}

TEST_F(CAcrobatDocTest, ApplySecurityFailsSilentlyWhenTheHostRefuses) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;
    };
    const Case cases[] = {
        {"owner password only", [](auto& p) { return WriteOwnerPasswordOnlyPdf(p); }},
        {"digitally signed", [](auto& p) { return WriteSignedPdf(p); }},
        {"no document", [](auto&) { return std::string(); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string input = test.make(dir_ / (std::string(test.name) + ".pdf"));
        CAcrobatDoc doc;
        EXPECT_EQ(doc.Open(input), !input.empty());
        EXPECT_FALSE(doc.ApplySecurity(WithPasswords("open-F1", "perm-F1")));
        EXPECT_TRUE(Seen::records.empty());
    }
    EXPECT_TRUE(host_.Alerts().empty());
}

// ---- saving ----

TEST_F(CAcrobatDocTest, SaveCreatesTheFolderChainAndPassesTheDocumentsSaveParameters) {
    const std::string input = WriteObjectStreamPdf(dir_ / "in.pdf");
    const std::string output = dir_ / "out/a/b/c/secured.pdf";
    CAcrobatDoc doc;
    EXPECT_EQ(doc.SaveFlags, 0x21);
    ASSERT_TRUE(doc.Open(input));
    ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-S1", "perm-S1")));
    ASSERT_TRUE(doc.Save(output));
    EXPECT_TRUE(ReadWithQpdf(output, "open-S1").encrypted);
    ASSERT_EQ(Seen::saves.size(), 1u);
    const HostSaveParams& params = Seen::saves.front();
    EXPECT_EQ(params.recordSize, sizeof(HostSaveParams));
    EXPECT_EQ(params.saveFlags, 0x21);
    EXPECT_EQ(params.fileSystem, nullptr);
    EXPECT_NE(params.monitor, nullptr);
    EXPECT_EQ(std::to_string(params.majorVersion) + "." + std::to_string(params.minorVersion),
              ReadWithQpdf(input).version);
    EXPECT_TRUE(host_.Alerts().empty());
}

TEST_F(CAcrobatDocTest, LinearizedSaveUsesFlags0x25AndPassesQpdfCheck) {
    CAcrobatDoc doc;
    ASSERT_TRUE(doc.Open(WriteSimplePdf(dir_ / "in.pdf", 3)));
    ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-L1", "perm-L1")));
    doc.SaveFlags |= kHostSaveLinearized;
    const std::string output = dir_ / "linear.pdf";
    ASSERT_TRUE(doc.Save(output));
    ASSERT_EQ(Seen::saves.size(), 1u);
    EXPECT_EQ(Seen::saves.front().saveFlags, 0x25);
    const ProgramResult check = RunProgram({"qpdf", "--check", "--password=open-L1", output});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("File is linearized"), std::string::npos) << check.out;
    EXPECT_TRUE(ReadWithPoppler(output, "open-L1").linearized);
}

TEST_F(CAcrobatDocTest, SaveOntoTheInputFailsWithTheHostsMessage) {
    const std::string input = WriteSimplePdf(dir_ / "in.pdf");
    const std::string before = ReadFileBytes(input);
    CAcrobatDoc doc;
    ASSERT_TRUE(doc.Open(input));
    ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-I1", "")));
    EXPECT_FALSE(doc.Save(dir_ / "./in.pdf"));
    ASSERT_EQ(host_.Alerts().size(), 1u);
    EXPECT_EQ(host_.Alerts().front(), host::ErrorText(host::kErrorSaveOntoInput));
    EXPECT_EQ(ReadFileBytes(input), before);
    EXPECT_TRUE(doc.IsOpen());  // a failed save keeps the document held
}

TEST_F(CAcrobatDocTest, SaveWithoutADocumentFailsQuietly) {
    CAcrobatDoc doc;
    EXPECT_FALSE(doc.Save(dir_ / "out.pdf"));
    EXPECT_TRUE(host_.Alerts().empty());
    EXPECT_TRUE(Seen::saves.empty());
    EXPECT_FALSE(PathExists(dir_ / "out.pdf"));
}

// Runs `body` in a child process as an unprivileged user, since root ignores folder permissions;
// returns the child's exit code.
int RunUnprivileged(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(90);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(CAcrobatDocTest, SaveIntoAReadOnlyFolderFailsWithTheHostsMessageAndLeavesNoFile) {
    ::chmod(dir_.Path().c_str(), 0755);
    const std::string input = WriteSimplePdf(dir_ / "in.pdf");
    ::chmod(input.c_str(), 0644);
    const std::string readOnly = dir_.MakeFolder("read-only");
    ::chmod(readOnly.c_str(), 0555);
    const std::string output = readOnly + "/out.pdf";
    const int result = RunUnprivileged([&] {
        CAcrobatDoc doc;
        if (!doc.Open(input) || !doc.ApplySecurity(WithPasswords("open-RO", ""))) {
            return 1;
        }
        if (doc.Save(output)) {
            return 2;
        }
        if (host_.Alerts() != std::vector<std::string>{"Permission denied."}) {
            for (const auto& alert : host_.Alerts()) {
                std::fprintf(stderr, "alert: %s\n", alert.c_str());
            }
            return 3;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(fs::is_empty(readOnly));
}

// ---- the file the document came from ----

TEST_F(CAcrobatDocTest, FilePathAndNameComeFromTheOpenedFile) {
    struct Case {
        std::string relative;
        std::string withExtension;
        std::string withoutExtension;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf", "report"},
        {"sub folder/Scan 01.final.PDF", "Scan 01.final.PDF", "Scan 01.final"},
        {"deep/er/no-extension", "no-extension", "no-extension"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.relative);
        const std::string path = WriteSimplePdf(dir_ / test.relative);
        CAcrobatDoc doc;
        ASSERT_TRUE(doc.Open(path));
        EXPECT_EQ(doc.GetFilePath(), path);
        EXPECT_EQ(doc.GetFileName(true), test.withExtension);
        EXPECT_EQ(doc.GetFileName(false), test.withoutExtension);
    }
    CAcrobatDoc empty;
    EXPECT_EQ(empty.GetFilePath(), "");
    EXPECT_EQ(empty.GetFileName(true), "");
}

}  // namespace
