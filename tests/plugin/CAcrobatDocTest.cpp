// CAcrobatDoc over our host: the permission word, when security is wanted, the record it fills,
// and open/save/close with their failures.
#include "plugin/CAcrobatDoc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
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
#include "plugin/HostServices.h"

namespace fs = std::filesystem;

namespace {

// Replaces one entry of our host's tables for the lifetime of the object.
template <class Op>
class ScopedEntry {
  public:
    using Proc = typename Op::ProcType;
    // Reads the entry currently in the table before installing the replacement, so Original()
    // returns the procedure that was in place when the object was made. The spies below forward to
    // that procedure. If the order were swapped, they would call themselves.
    explicit ScopedEntry(Proc replacement) {
        original_ =
            reinterpret_cast<Proc>(host::TableFor(Op::table).Table()->entries[Op::selector]);
        host::TableFor(Op::table).template Set<Op>(replacement);
    }
    // Puts back the entry that was there at construction. Copying is deleted because two copies
    // would each restore the entry, and the later restore could undo a newer replacement.
    ~ScopedEntry() { host::TableFor(Op::table).template Set<Op>(original_); }
    ScopedEntry(const ScopedEntry&) = delete;
    ScopedEntry& operator=(const ScopedEntry&) = delete;

    // The procedure that was installed when this object was constructed, not the current entry.
    // The spies forward their calls to it.
    Proc Original() const { return original_; }

  private:
    Proc original_ = nullptr;
};

// What the spies below saw.
struct Seen {
    // State shared by the spies and the fixture. The fixture constructor resets the counters and
    // lists and stores the host's own procedures here, so each spy records what it saw and then
    // forwards to the real entry.
    static inline int openCalls = 0;
    static inline std::vector<HostSecurityData> records;
    static inline std::vector<HostSaveParams> saves;
    static inline hostabi::HostOpenDocumentOp::ProcType open = nullptr;
    static inline hostabi::HostSetNewSecurityDataOp::ProcType setData = nullptr;
    static inline hostabi::HostSaveDocumentOp::ProcType save = nullptr;
};

// Counts the call and then hands every argument unchanged to the host's open. The document and any
// failure are therefore exactly what the host itself produced.
HostDocument CountingOpen(HostPath path, HostFileSystem fs,
                          hostabi::HostDocumentPasswordProc passwordProc, HostBool16 repair) {
    ++Seen::openCalls;
    return Seen::open(path, fs, passwordProc, repair);
}

// Pushes a copy of the record as it arrives, before the host acts on it. A test sees the fields
// the caller filled in, not whatever the host later does to the buffer.
void RecordingSetData(HostDocument document, void* data) {
    Seen::records.push_back(*static_cast<HostSecurityData*>(data));
    Seen::setData(document, data);
}

// Keeps a copy of the save parameters exactly as the caller passed them, then forwards the call.
void RecordingSave(HostDocument document, HostSaveParams* params) {
    Seen::saves.push_back(*params);
    Seen::save(document, params);
}

// Members are built in declaration order: the host is bound first, then the temporary folder, then
// the three table entries are replaced. They are destroyed in reverse, so the entries are restored
// before the host is unbound.
class CAcrobatDocTest : public ::testing::Test {
  protected:
    // The initializer list installs the spies. The body then resets the shared state and records
    // the replaced procedures. Those procedures are only known once each ScopedEntry has been
    // constructed.
    CAcrobatDocTest() : open_(&CountingOpen), setData_(&RecordingSetData), save_(&RecordingSave) {
        Seen::openCalls = 0;
        Seen::records.clear();
        Seen::saves.clear();
        Seen::open = open_.Original();
        Seen::setData = setData_.Original();
        Seen::save = save_.Original();
    }
    // Runs after each test body, while the spies are still installed. Every CAcrobatDoc in a test
    // is a local of the body, so by now all of them must have closed their host documents and left
    // no exception frame open.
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

// Turns PasswordProtect on and leaves every permission switch at its default. According to the
// permission word test, the defaults give 0xFFFFFFFF.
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
    // Clears the seven permission switches but leaves AllowAll at its default, so the cases below
    // can switch a few back on.
    const auto allOff = [](StandardSecuritySettings& s) {
        s.CanCopy = s.CanEdit = s.CanEditNotes = s.CanPrint = s.CanFillForms = s.CanAssemble =
            s.CanCreateTemplates = false;
    };
    // The rows can be compared with one another. "only copy off" differs from the defaults by 0x10
    // (0xFFFFFFFF to 0xFFFFFFEF). "only copy on" differs from "everything off" by the same 0x10
    // (0xFFFDFAC3 to 0xFFFDFAD3). "only templates off" differs from the defaults by 0x20000.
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
    // Each case starts from freshly defaulted settings, so a switch changed in one row cannot
    // affect the next.
    for (const auto& test : cases) {
        StandardSecuritySettings settings;
        test.change(settings);
        EXPECT_EQ(PermissionFlags(settings), test.expected) << test.name;
    }
}

// Taken together, these cases require that passwords count only when PasswordProtect is on and at
// least one password or data source is given. A restriction counts on its own, unless AllowAll is
// set.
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

// The padded 300-byte case shows that trimming comes before cutting. Trimming first leaves 300 'k'
// bytes, which are cut to 255. Cutting first would have kept the two leading spaces and, after
// trimming, left only 253 bytes. The last case is 256 bytes, and cutting drops only the final 'c'.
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
    // The input is streamed into the failure message, so a failing case shows which string it was.
    for (const auto& test : cases) {
        EXPECT_EQ(SecurityPassword(test.given), test.expected) << test.given;
    }
}

// ---- opening ----

TEST_F(CAcrobatDocTest, OpenOfAMissingPathMakesNoDocumentCall) {
    // A missing file and an empty path are both turned away before the host's open is reached: the
    // open counter stays at zero and no alert is raised.
    CAcrobatDoc doc;
    EXPECT_FALSE(doc.Open(dir_ / "missing.pdf"));
    EXPECT_FALSE(doc.Open(""));
    EXPECT_EQ(Seen::openCalls, 0);
    EXPECT_FALSE(doc.IsOpen());
    EXPECT_TRUE(host_.Alerts().empty());
}

// Documents that open are secured, saved and read back with the open password. Their normalized
// text must match the input's. Documents that fail to open must also fail to save, and must leave
// no output file.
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
    // The input name reads index before the output name increments it, so in-N.pdf and out-N.pdf
    // share the same N.
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string input = test.make(dir_ / ("in-" + std::to_string(index) + ".pdf"));
        const std::string output = dir_ / ("out-" + std::to_string(index++) + ".pdf");
        CAcrobatDoc doc;
        // ASSERT here stops the whole test at the first case whose Open result differs, because
        // the later checks depend on it.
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

// Opening again replaces the held document, and the live count stays at one. A failed open drops
// the held document and its path. Destroying the object closes the document without saving: the
// security applied to it never reaches the file.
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
        // After a failed open, the object holds no document, so the live count falls to zero even
        // though the previous open had succeeded.
        EXPECT_FALSE(doc.Open(dir_ / "missing.pdf"));  // a failed open leaves the object empty
        EXPECT_EQ(host::LiveDocumentCount(), 0u);
        EXPECT_EQ(doc.GetFilePath(), "");
        ASSERT_TRUE(doc.Open(first));
        EXPECT_TRUE(doc.ApplySecurity(WithPasswords("open-R2", "")));
    }
    EXPECT_EQ(host::LiveDocumentCount(), 0u);
    // The input's bytes are compared with the copy read before any opening, to show that closing
    // with pending security wrote nothing.
    EXPECT_EQ(ReadFileBytes(first), before);
    EXPECT_TRUE(Seen::saves.empty());
}

// ---- applying security ----

TEST_F(CAcrobatDocTest, ApplySecurityFillsTheHostsRecord) {
    // Each case opens a fresh document and expects exactly one record to reach the host. The
    // password fields are compared as whole 256-byte buffers, so any byte past the trimmed text
    // must be zero.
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
    // Passwords are given, but PasswordProtect is off. Security is still wanted because copying is
    // off, and the record then carries no password and the word 0xFFFFFFEF.
    StandardSecuritySettings noProtection = WithPasswords("open-N1", "perm-N1");
    noProtection.PasswordProtect = false;
    noProtection.CanCopy = false;
    // Passwords are on and every switch except copy is off, which gives 0xFFFDFAD3, the same word
    // as the "only copy on" row of the permission word test.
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
        // The list is emptied for each case because earlier cases also called ApplySecurity
        // through the same spy.
        Seen::records.clear();
        CAcrobatDoc doc;
        ASSERT_TRUE(doc.Open(input));
        ASSERT_TRUE(doc.ApplySecurity(test.settings));
        ASSERT_EQ(Seen::records.size(), 1u);
        const HostSecurityData& record = Seen::records.front();
        // The size the record must declare is pinned here. It includes the two 256-byte password
        // buffers.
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

// With PasswordProtect off, the saved file is still encrypted for its restrictions. No password
// was set, so neither the given open password nor an empty one gives owner rights. Readers open
// the file freely but must honour copy and print being off, while change stays allowed.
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
    // Opening fails with "open-P1" because, with PasswordProtect off, that password was never
    // placed in the record.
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

// Only a password is given, with PasswordProtect off and nothing restricted. ApplySecurity reports
// success without sending a record to the host, and the input's own owner-password protection is
// carried into the saved copy.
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

// In each case ApplySecurity returns false, no record reaches the host's set-data entry, and no
// alert is shown. The refusal is silent here; the reasons are checked in the failure-reason test
// near the end.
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
    // The output sits four folders deep under a folder that does not exist, so Save has to create
    // the whole chain. The recorded parameters must carry the default flags 0x21, no file system,
    // a monitor, and the input's own version as read by qpdf.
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

// Adding kHostSaveLinearized to the default 0x21 must give 0x25, which is what the host receives.
// The saved copy is then checked by qpdf's own checker and by poppler.
TEST_F(CAcrobatDocTest, LinearizedSaveUsesFlags0x25AndPassesQpdfCheck) {
    CAcrobatDoc doc;
    ASSERT_TRUE(doc.Open(WriteSimplePdf(dir_ / "in.pdf", 3)));
    ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-L1", "perm-L1")));
    // Changes only this object's flags. The default of 0x21 is checked on a fresh object in the
    // previous test.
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

// Saving onto the input under another spelling ("./in.pdf") is still recognized. The host shows
// its message exactly once, the input's bytes stay as they were, and the document stays open for
// another try.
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

// With no document held, Save returns false without an alert, without reaching the host's save
// entry, and without creating the file.
TEST_F(CAcrobatDocTest, SaveWithoutADocumentFailsQuietly) {
    CAcrobatDoc doc;
    EXPECT_FALSE(doc.Save(dir_ / "out.pdf"));
    EXPECT_TRUE(host_.Alerts().empty());
    EXPECT_TRUE(Seen::saves.empty());
    EXPECT_FALSE(PathExists(dir_ / "out.pdf"));
}

// Runs `body` in a child process (as an unprivileged user when asked, since root ignores folder
// permissions); returns the child's exit code, or 100 + the signal that ended it.
int RunInChild(const std::function<int()>& body, bool unprivileged = false) {
    // Flushes stdio buffers before forking so that text buffered by the parent is not written a
    // second time by the child when it exits.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Ids are dropped only when running as root. The group id is changed before the user id,
        // because after setuid a non-root process can no longer change its group. Exit code 90
        // marks a failed drop.
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(90);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Turns the wait status into one number. A normal exit gives 0 to 255, and death by a signal
    // gives 100 plus the signal number, so SIGKILL (9) gives 109.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int RunUnprivileged(const std::function<int()>& body) {
    return RunInChild(body, true);
}

// The temporary folder is made traversable and the input readable for the unprivileged child,
// while the output folder is made read-only. The child returns 1, 2 or 3 to mark which stage went
// wrong, and the parent checks that the folder stayed empty.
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
        // The alerts come from the child's own copy of the host made by fork, so they reflect only
        // the save in the child. They must be exactly one "Permission denied." message.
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
    // The name without extension drops only the last dot part, whatever its case. "Scan
    // 01.final.PDF" gives "Scan 01.final", and a name with no dot is returned as it is. An object
    // that holds no document gives empty strings.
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

// ---- pending copies ----

// Every entry of `folder`, hidden ones included, sorted.
std::vector<std::string> Listing(const std::string& folder) {
    // directory_iterator skips "." and ".." but lists dot-files. Sorting makes comparisons
    // independent of the order the file system returns.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

// Pending copies are unnamed files, or hidden named ones where unnamed files are not offered.
struct NamingMode {
    const char* name;
    bool unnamed;
};
// Each pending-copy test runs once with unnamed files and once with hidden named ones.
constexpr NamingMode kNamingModes[] = {{"unnamed", true}, {"hidden named", false}};

class ScopedNamingMode {
  public:
    // Switches the host's naming mode and keeps the value it returned, so the destructor can put
    // back whatever mode was set before.
    explicit ScopedNamingMode(bool unnamed) : previous_(host::SetUnnamedFilesAllowed(unnamed)) {}
    ~ScopedNamingMode() { host::SetUnnamedFilesAllowed(previous_); }
    ScopedNamingMode(const ScopedNamingMode&) = delete;
    ScopedNamingMode& operator=(const ScopedNamingMode&) = delete;

  private:
    bool previous_;
};

// The pending files of a listing: nothing when they are unnamed.
std::vector<std::string> HiddenPendingNames(const std::vector<std::string>& names) {
    // Only names with the hidden pending prefix are kept. In unnamed mode, the result is empty
    // even while a copy is pending.
    std::vector<std::string> hidden;
    for (const auto& name : names) {
        if (StartsWith(name, ".sealbatch-pending-")) {
            hidden.push_back(name);
        }
    }
    return hidden;
}

// The umask is set to 022 so that placed copies are expected at mode 0644. In each naming mode,
// the pending copy must not appear under a visible name. Placing it onto a taken name without
// replacing must leave both files alone. Placing it at a free name consumes it, so a third
// placement fails.
TEST_F(CAcrobatDocTest, APendingCopyIsInvisibleUntilPlacedAndClaimsOnlyAFreeName) {
    const mode_t previousMask = ::umask(022);
    for (const auto& mode : kNamingModes) {
        SCOPED_TRACE(mode.name);
        ScopedNamingMode naming(mode.unnamed);
        const std::string out = dir_ / (std::string("out-") + mode.name);
        const std::string input = WriteSimplePdf(dir_ / "in.pdf", 3);
        const std::string taken = dir_.WriteFile(fs::path(out).filename() / "taken.pdf", "earlier");
        CAcrobatDoc doc;
        ASSERT_TRUE(doc.Open(input));
        ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-P2", "perm-P2")));
        // The reason starts non-empty to show that a successful SavePending clears it.
        std::string reason = "stale";
        ASSERT_TRUE(doc.SavePending(out, reason)) << reason;
        EXPECT_EQ(reason, "");
        EXPECT_TRUE(doc.HasPending());
        const auto pendingListing = Listing(out);
        EXPECT_EQ(HiddenPendingNames(pendingListing).size(), mode.unnamed ? 0u : 1u);
        // In unnamed mode, the listing holds only taken.pdf. In hidden mode, it also holds one
        // hidden pending file.
        EXPECT_EQ(pendingListing.size(), mode.unnamed ? 1u : 2u);  // with taken.pdf

        // A NameTaken result keeps the pending copy, so it can still be placed under another name.
        EXPECT_EQ(doc.PlacePending(taken, false, reason), PlaceResult::NameTaken);
        EXPECT_EQ(ReadFileBytes(taken), "earlier");
        EXPECT_TRUE(doc.HasPending());
        EXPECT_EQ(doc.PlacePending(out + "/new.pdf", false, reason), PlaceResult::Placed) << reason;
        EXPECT_FALSE(doc.HasPending());
        EXPECT_EQ(Listing(out), (std::vector<std::string>{"new.pdf", "taken.pdf"}));
        EXPECT_EQ(FileMode(out + "/new.pdf"), 0644u);
        const PopplerFacts poppler = ReadWithPoppler(out + "/new.pdf", "open-P2");
        EXPECT_TRUE(poppler.opened) << poppler.error;
        EXPECT_EQ(poppler.pages, 3);
        // Nothing is pending any more.
        EXPECT_EQ(doc.PlacePending(out + "/again.pdf", false, reason), PlaceResult::Failed);
        EXPECT_FALSE(reason.empty());
    }
    ::umask(previousMask);
}

// The input counts as an existing file under any spelling. Replacing it is refused with the host's
// save-onto-input message, which also becomes LastFailure. Without replacing, it is reported as a
// taken name. Replacing another file gives the copy mode 0644 from the umask rather than the old
// file's 0640.
TEST_F(CAcrobatDocTest, ReplacingGivesTheCopyItsOwnModeAndNeverWritesTheInput) {
    const mode_t previousMask = ::umask(022);
    for (const auto& mode : kNamingModes) {
        SCOPED_TRACE(mode.name);
        ScopedNamingMode naming(mode.unnamed);
        const std::string folder = dir_.MakeFolder(mode.name);
        const std::string input = WriteSimplePdf(folder + "/in.pdf", 2);
        const std::string inputBytes = ReadFileBytes(input);
        const std::string existing = folder + "/existing.pdf";
        dir_.WriteFile(std::string(mode.name) + "/existing.pdf", "earlier copy");
        ::chmod(existing.c_str(), 0640);

        CAcrobatDoc doc;
        ASSERT_TRUE(doc.Open(input));
        ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-R3", "")));
        std::string reason;
        ASSERT_TRUE(doc.SavePending(folder, reason)) << reason;
        // The input, under any spelling, is never replaced and never taken as a free name.
        EXPECT_EQ(doc.PlacePending(folder + "/./in.pdf", true, reason), PlaceResult::Failed);
        EXPECT_EQ(reason, host::ErrorText(host::kErrorSaveOntoInput));
        EXPECT_EQ(doc.LastFailure(), reason);
        EXPECT_EQ(doc.PlacePending(input, false, reason), PlaceResult::NameTaken);
        EXPECT_EQ(ReadFileBytes(input), inputBytes);

        EXPECT_EQ(doc.PlacePending(existing, true, reason), PlaceResult::Placed) << reason;
        EXPECT_EQ(FileMode(existing), 0644u);  // not the replaced file's 0640
        EXPECT_EQ(ReadWithQpdf(existing, "open-R3").pages, 2);
        // No hidden pending file or temporary is left next to the replaced file and the untouched
        // input.
        EXPECT_EQ(Listing(folder), (std::vector<std::string>{"existing.pdf", "in.pdf"}));
    }
    ::umask(previousMask);
    EXPECT_TRUE(host_.Alerts().empty());
}

TEST_F(CAcrobatDocTest, DiscardCloseAndDestructionLeaveNothingBehind) {
    const std::string input = WriteSimplePdf(dir_ / "in.pdf");
    // These are the four ways a pending copy can end. The third opens the input again, and the
    // last does nothing, so the copy is dropped by the destructor at the end of the block.
    const std::function<void(CAcrobatDoc&)> endings[] = {
        [](CAcrobatDoc& doc) { doc.DiscardPending(); }, [](CAcrobatDoc& doc) { doc.Close(); },
        [&](CAcrobatDoc& doc) { ASSERT_TRUE(doc.Open(input)); },  // opening anew drops it too
        [](CAcrobatDoc&) {},                                      // the destructor
    };
    int index = 0;
    for (const auto& mode : kNamingModes) {
        ScopedNamingMode naming(mode.unnamed);
        for (const auto& end : endings) {
            SCOPED_TRACE(std::string(mode.name) + ", ending " + std::to_string(index));
            // Every pass uses a fresh output folder, so the final emptiness check sees only this
            // pass's files.
            const std::string out = dir_.MakeFolder("out-" + std::to_string(index++));
            {
                CAcrobatDoc doc;
                ASSERT_TRUE(doc.Open(input));
                ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-D1", "")));
                std::string reason;
                ASSERT_TRUE(doc.SavePending(out, reason)) << reason;
                // A second save replaces the first pending copy.
                ASSERT_TRUE(doc.SavePending(out, reason)) << reason;
                // Two saves leave only one hidden pending file, because the second save drops the
                // first copy.
                EXPECT_EQ(HiddenPendingNames(Listing(out)).size(), mode.unnamed ? 0u : 1u);
                end(doc);
                // The range-for binds end to the array elements themselves, so comparing addresses
                // picks out the destructor ending. For that ending, the object still holds its
                // copy until the block closes.
                if (&end != &endings[3]) {
                    EXPECT_FALSE(doc.HasPending());
                }
            }
            EXPECT_TRUE(Listing(out).empty());
        }
    }
}

// Runs in a child so that the file size limit and any SIGXFSZ stay out of the test process. The
// child returns 10 to 16 to mark the stage that went wrong, and the parent checks that only the
// later, successful copy remains.
TEST_F(CAcrobatDocTest, AFullDiskFailsTheSaveWithItsReasonAndLeavesNothing) {
    struct Case {
        const char* name;
        std::string input;
        rlim_t limit;
    };
    // A large copy meets the limit while it is written; a small one only when its last buffered
    // bytes are written, as libqpdf finishes its output.
    const Case cases[] = {
        {"large copy", WriteLargePdf(dir_ / "large.pdf", 2 << 20, 2), 256 * 1024},
        {"small copy", WriteSimplePdf(dir_ / "small.pdf", 3), 512},
    };
    const std::string small = WriteSimplePdf(dir_ / "next.pdf");
    for (const auto& mode : kNamingModes) {
        for (const auto& test : cases) {
            SCOPED_TRACE(std::string(mode.name) + ", " + test.name);
            // The folder name joins the naming mode and the case name so that each run starts with
            // an empty folder.
            const std::string out = dir_.MakeFolder(std::string("out-") + mode.name + test.name);
            // The child meets a file size limit as a full disk; SIGXFSZ keeps its default action,
            // so the host has to ignore it for the write to fail instead of killing the process.
            const int result = RunInChild([&] {
                ScopedNamingMode naming(mode.unnamed);
                rlimit limit{};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                // Keeps the limits as they were before the change, so they can be set back once
                // the failure has been seen.
                const rlimit unlimited = limit;
                limit.rlim_cur = test.limit;
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                    return 10;
                }
                CAcrobatDoc doc;
                std::string reason;
                if (!doc.Open(test.input) || !doc.ApplySecurity(WithPasswords("open-F2", ""))) {
                    return 11;
                }
                if (doc.SavePending(out, reason) || doc.HasPending()) {
                    return 12;
                }
                // The reason is the C library's text for EFBIG followed by a period, and
                // LastFailure must repeat it.
                if (reason != std::string(std::strerror(EFBIG)) + "." ||
                    doc.LastFailure() != reason) {
                    std::fprintf(stderr, "reason: %s\n", reason.c_str());
                    return 13;
                }
                // A plain Save into the same folder must also fail under the limit and leave
                // nothing.
                if (doc.Save(out + "/saved.pdf")) {
                    return 14;
                }
                if (!Listing(out).empty()) {
                    return 15;
                }
                // The process goes on: once there is room, the next document is saved.
                ::setrlimit(RLIMIT_FSIZE, &unlimited);
                // Opening another document on the same object replaces the failed one, so the
                // process can go on after the error.
                if (!doc.Open(small) || !doc.ApplySecurity(WithPasswords("open-F3", "")) ||
                    !doc.SavePending(out, reason) ||
                    doc.PlacePending(out + "/next.pdf", false, reason) != PlaceResult::Placed) {
                    std::fprintf(stderr, "next: %s\n", reason.c_str());
                    return 16;
                }
                return 0;
            });
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Listing(out), std::vector<std::string>{"next.pdf"});
            EXPECT_TRUE(ReadWithPoppler(out + "/next.pdf", "open-F3").opened);
        }
    }
}

// Child processes hold pending copies until they are killed. An unnamed copy disappears with its
// process. A hidden one stays until a later save into the folder finds that its process is gone,
// while a living process's copy is kept until a direct cleanup after that process dies.
TEST_F(CAcrobatDocTest, AKilledProcessLeavesNoPendingCopyThatOutlivesIt) {
    const std::string input = WriteSimplePdf(dir_ / "in.pdf");
    // Saves a pending copy into `out`, writes a byte to `ready` and waits to be killed.
    const auto saveAndWait = [&](const std::string& out, bool unnamed, int ready) {
        ScopedNamingMode naming(unnamed);
        CAcrobatDoc doc;
        std::string reason;
        if (!doc.Open(input) || !doc.ApplySecurity(WithPasswords("open-K1", "")) ||
            !doc.SavePending(out, reason)) {
            return 1;
        }
        const char byte = 'r';
        if (::write(ready, &byte, 1) != 1) {
            return 2;
        }
        for (;;) {
            ::pause();
        }
    };
    // Starts saveAndWait in a child and returns its PID once the copy is pending.
    const auto startChild = [&](const std::string& out, bool unnamed) {
        // The parent closes its write end and blocks on read until the child reports its pending
        // copy. If the child exits early, read returns 0 instead of 1.
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            ::_exit(saveAndWait(out, unnamed, pipeFds[1]));
        }
        ::close(pipeFds[1]);
        char byte = 0;
        EXPECT_EQ(::read(pipeFds[0], &byte, 1), 1);
        ::close(pipeFds[0]);
        return child;
    };
    // This lambda is named kill, which hides the system call inside its own body, so it calls
    // ::kill explicitly. waitpid also reaps the child, so its pid no longer belongs to a live
    // process.
    const auto kill = [](pid_t child) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
    };

    // An unnamed copy goes with its process.
    const std::string unnamedOut = dir_.MakeFolder("unnamed");
    kill(startChild(unnamedOut, true));
    EXPECT_TRUE(Listing(unnamedOut).empty());

    // A hidden one stays until a later save into the folder finds nobody holding it; one whose
    // process lives on is kept. A partial save of an earlier version is removed once its
    // process is gone.
    const std::string out = dir_.MakeFolder("hidden");
    const pid_t living = startChild(out, false);
    const pid_t dead = startChild(out, false);
    kill(dead);
    // A leftover partial save named after the dead child's pid is planted. The sweep during the
    // next save must remove it, because no process holds that pid.
    dir_.WriteFile("hidden/.sealbatch-save-" + std::to_string(dead) + "-7", "partial");
    // The pid is followed by a "-", so a pid that is a prefix of another pid cannot match the
    // wrong file.
    const std::string livingPrefix = ".sealbatch-pending-" + std::to_string(living) + "-";
    const auto hiddenBefore = HiddenPendingNames(Listing(out));
    EXPECT_EQ(hiddenBefore.size(), 2u);
    // Picks whichever of the two sorted hidden names belongs to the living child. The empty check
    // avoids indexing an empty listing when the count expectation above has already failed.
    const std::string livingName = hiddenBefore.empty() ? ""
                                   : StartsWith(hiddenBefore[0], livingPrefix)
                                       ? hiddenBefore[0]
                                       : hiddenBefore.back();
    EXPECT_TRUE(StartsWith(livingName, livingPrefix)) << livingName;
    {
        CAcrobatDoc doc;
        std::string reason;
        EXPECT_TRUE(doc.Open(input));
        EXPECT_TRUE(doc.ApplySecurity(WithPasswords("open-K2", "")));
        EXPECT_TRUE(doc.SavePending(out, reason)) << reason;
        EXPECT_EQ(doc.PlacePending(out + "/placed.pdf", false, reason), PlaceResult::Placed);
    }
    // The save swept the dead child's pending copy and the planted partial file, but kept the
    // living child's.
    EXPECT_EQ(Listing(out), (std::vector<std::string>{livingName, "placed.pdf"}));
    kill(living);
    // Once the living child has been killed and reaped, a direct cleanup removes its one remaining
    // copy and reports the count.
    EXPECT_EQ(host::RemoveAbandonedPendingFiles(out), 1);
    EXPECT_EQ(Listing(out), std::vector<std::string>{"placed.pdf"});
}

// While an abort is requested, SavePending and Save both fail with "Interrupted." and leave
// nothing. After the request is cancelled, the same document saves again. DiscardPending then
// removes the copy so the folder is not left with it.
TEST_F(CAcrobatDocTest, AnAbortRequestFailsTheSaveAsInterruptedUntilItIsCancelled) {
    const std::string out = dir_.MakeFolder("out");
    CAcrobatDoc doc;
    ASSERT_TRUE(doc.Open(WriteSimplePdf(dir_ / "in.pdf")));
    ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-A1", "")));
    std::string reason;
    HostRequestAbort();
    EXPECT_FALSE(doc.SavePending(out, reason));
    EXPECT_EQ(reason, "Interrupted.");
    EXPECT_FALSE(doc.Save(out + "/saved.pdf"));
    EXPECT_TRUE(Listing(out).empty());
    HostCancelAbortRequest();
    EXPECT_TRUE(doc.SavePending(out, reason)) << reason;
    doc.DiscardPending();
}

// Signal handler used by the next test. It only asks the host to abort.
void RequestAbortFromSignal(int) {
    host::RequestAbort();
}

// The large input makes the write last long enough for the timer to fire during it. Whatever point
// the abort hits, the save must fail as interrupted and leave no pending copy and no file.
TEST_F(CAcrobatDocTest, AnAbortRequestedBySignalDuringASaveLeavesNothing) {
    const std::string out = dir_.MakeFolder("out");
    CAcrobatDoc doc;
    ASSERT_TRUE(doc.Open(WriteLargePdf(dir_ / "large.pdf", 16 << 20, 4)));
    ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-A2", "")));
    // A timer signal asks for the abort every millisecond, as a second Ctrl-C would, while the
    // copy of many megabytes is being written; its writes are interrupted too.
    struct sigaction onAlarm {};
    // Zero-initialized, so sa_flags has no SA_RESTART. A write interrupted by the timer signal
    // returns with EINTR instead of being restarted.
    struct sigaction previousAction {};
    onAlarm.sa_handler = &RequestAbortFromSignal;
    ::sigaction(SIGALRM, &onAlarm, &previousAction);
    // The first expiry and the repeat interval are both 1000 microseconds, so the signal arrives
    // every millisecond until the timer is stopped.
    itimerval every{{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
    std::string reason;
    const bool saved = doc.SavePending(out, reason);
    // The timer is stopped and the old handler restored before the request is cancelled. A late
    // signal could otherwise raise the request again for later tests.
    itimerval stop{};
    ::setitimer(ITIMER_REAL, &stop, nullptr);
    ::sigaction(SIGALRM, &previousAction, nullptr);
    HostCancelAbortRequest();
    EXPECT_FALSE(saved);
    EXPECT_EQ(reason, "Interrupted.");
    EXPECT_FALSE(doc.HasPending());
    EXPECT_TRUE(Listing(out).empty());
}

// Reads a secured copy with poppler and mupdf: both must open it with `password` and find the
// two pages of a damaged fixture with their text, `listings` times over (as often as readers list
// them in the input).
void ExpectReadersSeeBothPages(const std::string& path, const std::string& password, int listings) {
    // The expected text repeats the two pages' text once per listing, joined by single spaces. For
    // two listings, that is four page texts.
    std::string expected;
    for (int listing = 0; listing < listings; ++listing) {
        // Appended in place: GCC 12 at -O3 misreads " " + a temporary as an overlapping copy.
        expected.append(expected.empty() ? "" : " ")
            .append(PageText(kDefaultPageText, 0))
            .append(" ")
            .append(PageText(kDefaultPageText, 1));
    }
    const PopplerFacts poppler = ReadWithPoppler(path, password);
    EXPECT_TRUE(poppler.opened) << poppler.error;
    EXPECT_EQ(poppler.pages, 2 * listings);
    EXPECT_EQ(NormalizedText(poppler.text), expected);
    const MupdfFacts mupdf = ReadWithMupdf(path, password);
    EXPECT_TRUE(mupdf.opened) << mupdf.error;
    EXPECT_TRUE(mupdf.authenticated);
    EXPECT_EQ(mupdf.pages, 2 * listings);
    EXPECT_EQ(NormalizedText(mupdf.text), expected);
    // The copy's header must declare version 1.6 or 1.7.
    const std::string head = ReadFileBytes(path).substr(0, 8);
    EXPECT_TRUE(head == "%PDF-1.6" || head == "%PDF-1.7") << head;
}

// listings defaults to 1. Only the shared page tree node lists its two pages twice, so readers
// expect four pages for it.
struct DamageCase {
    const char* name;
    PdfDamage damage;
    int listings = 1;  // how often readers list the two pages of the input
};
constexpr DamageCase kDamages[] = {
    {"unreadable header version", PdfDamage::UnreadableHeaderVersion},
    {"direct catalog", PdfDamage::DirectCatalog},
    {"direct catalog without /Size", PdfDamage::DirectCatalogWithoutSize},
    {"page tree loop", PdfDamage::PageTreeLoop},
    {"page count too high", PdfDamage::PageCountTooHigh},
    {"page count zero", PdfDamage::PageCountZero},
    {"shared page tree node", PdfDamage::SharedPageTreeNode, 2},
    {"inherited attributes under a wrong count", PdfDamage::InheritedAttributesWrongCount},
};

// Every damage kind must open, take security and be placed, and both poppler and mupdf must read
// the placed copy with its password.
TEST_F(CAcrobatDocTest, DamagedInputsAreSecuredIntoCopiesThatReadersOpen) {
    for (const auto& test : kDamages) {
        SCOPED_TRACE(test.name);
        const std::string input =
            WriteDamagedPdf(dir_ / (std::string(test.name) + ".pdf"), test.damage);
        const std::string out = dir_.MakeFolder(std::string("out ") + test.name);
        CAcrobatDoc doc;
        ASSERT_TRUE(doc.Open(input)) << doc.LastFailure();
        ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-X1", "perm-X1")));
        std::string reason;
        ASSERT_TRUE(doc.SavePending(out, reason)) << reason;
        ASSERT_EQ(doc.PlacePending(out + "/secured.pdf", false, reason), PlaceResult::Placed);
        ExpectReadersSeeBothPages(out + "/secured.pdf", "open-X1", test.listings);
    }
}

// Repairs are turned off for this test and the previous setting is put back at the end. A page
// tree loop is then refused at open. The other damages open, but SavePending fails at read-back
// with the host's text for that check, and leaves no pending copy and no file.
TEST_F(CAcrobatDocTest, WithoutTheRepairsTheReadBackRefusesWhatReadersCouldNotOpen) {
    const bool previous = host::SetDamageRepairsEnabled(false);
    struct Case {
        PdfDamage damage;
        HostErrorCode refusal;
        bool refusedAtOpen;
    };
    const Case cases[] = {
        {PdfDamage::UnreadableHeaderVersion, host::kErrorReadBackVersion, false},
        {PdfDamage::DirectCatalog, host::kErrorReadBackCatalog, false},
        {PdfDamage::DirectCatalogWithoutSize, host::kErrorReadBackUnreadable, false},
        {PdfDamage::PageTreeLoop, host::kErrorDamagedDocument, true},
        {PdfDamage::PageCountTooHigh, host::kErrorReadBackPageCount, false},
        {PdfDamage::PageCountZero, host::kErrorReadBackPageCount, false},
    };
    int index = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(index);
        const std::string input =
            WriteDamagedPdf(dir_ / ("in-" + std::to_string(index) + ".pdf"), test.damage);
        const std::string out = dir_.MakeFolder("out-" + std::to_string(index++));
        CAcrobatDoc doc;
        std::string reason;
        if (test.refusedAtOpen) {
            EXPECT_FALSE(doc.Open(input));
            EXPECT_EQ(doc.LastFailure(), host::ErrorText(test.refusal));
            // The remaining steps need an opened document, so refused-at-open cases stop here.
            continue;
        }
        ASSERT_TRUE(doc.Open(input)) << doc.LastFailure();
        ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-X2", "")));
        EXPECT_FALSE(doc.SavePending(out, reason));
        EXPECT_EQ(reason, host::ErrorText(test.refusal));
        EXPECT_TRUE(StartsWith(reason, "The secured copy could not be read back: ")) << reason;
        EXPECT_FALSE(doc.HasPending());
        EXPECT_TRUE(Listing(out).empty());
    }
    host::SetDamageRepairsEnabled(previous);
}

// Repairs are counted (libqpdf's suppressed warnings and a rebuilt page tree); a copy whose
// repairs lost what its pages name fails, while a sound file's dangling reference is no loss.
TEST_F(CAcrobatDocTest, RepairsAreCountedAndACopyMissingWhatItsPagesNameFails) {
    using Make = std::function<std::string(const std::string&)>;
    // Builds a file maker for one damage kind. The damage is captured by value, so each table row
    // keeps its own.
    const auto damaged = [](PdfDamage damage) {
        return [damage](const std::string& path) { return WriteDamagedPdf(path, damage); };
    };
    struct Case {
        const char* name;
        Make make;
        bool repaired;
        std::uint32_t lostObjects;
    };
    // repaired means at least one warning was counted. A save succeeds exactly when no object
    // named by the pages was lost: the dangling font reference in a sound file counts as no loss,
    // while an unreadable font object counts as one.
    const Case cases[] = {
        {"sound", [](auto& p) { return WriteSimplePdf(p, 2); }, false, 0},
        {"sound with a dangling font reference", damaged(PdfDamage::DanglingFontReference), false,
         0},
        {"objects away from their offsets", [](auto& p) { return WriteDamagedXrefPdf(p); }, true,
         0},
        {"page tree loop", damaged(PdfDamage::PageTreeLoop), true, 0},
        {"unreadable font object", damaged(PdfDamage::UnreadableFontObject), true, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string input = test.make(dir_ / (std::string(test.name) + ".pdf"));
        const std::string out = dir_.MakeFolder(std::string("out ") + test.name);
        CAcrobatDoc doc;
        ASSERT_TRUE(doc.Open(input)) << doc.LastFailure();
        ASSERT_TRUE(doc.ApplySecurity(WithPasswords("open-Y1", "perm-Y1")));
        std::string reason;
        const bool saved = doc.SavePending(out, reason);
        // Repairs are read after SavePending, because the counts checked here include what the
        // save itself found.
        const DocumentRepairs repairs = doc.Repairs();
        EXPECT_EQ(repairs.warnings > 0, test.repaired) << repairs.warnings;
        EXPECT_EQ(repairs.lostObjects, test.lostObjects);
        EXPECT_EQ(saved, test.lostObjects == 0) << reason;
        EXPECT_EQ(doc.HasPending(), saved);
        if (saved) {
            ASSERT_EQ(doc.PlacePending(out + "/secured.pdf", false, reason), PlaceResult::Placed);
            const PopplerFacts poppler = ReadWithPoppler(out + "/secured.pdf", "open-Y1");
            EXPECT_TRUE(poppler.opened) << poppler.error;
            EXPECT_EQ(poppler.pages, 2);
        } else {
            // The count in the message matches the one lost object of the failing case.
            EXPECT_EQ(reason,
                      "The document is damaged: 1 font, image or page content it names could not "
                      "be read.");
            EXPECT_EQ(doc.LastFailure(), reason);
            EXPECT_TRUE(Listing(out).empty());
        }
    }
}

// A document that carries usage rights (a signed grant that encryption would invalidate).
std::string WriteUsageRightsPdf(const std::string& path) {
    // Writes a plain fixture beside the target, then uses qpdf to add a /Perms entry with a /UR3
    // grant to the catalog and writes the result to path. The ".plain" file stays in the folder.
    const std::string plain = WriteSimplePdf(path + ".plain");
    QPDF pdf;
    pdf.processFile(plain.c_str());
    pdf.getRoot().replaceKey("/Perms",
                             QPDFObjectHandle::parse("<< /UR3 << /Type /Sig /Filter /Grant >> >>"));
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
    return path;
}

// Files that fail to open must leave the host's reason in LastFailure. Files that open must start
// with an empty LastFailure and then leave ApplySecurity's reason there. The second half checks
// permission errors from an unprivileged child.
TEST_F(CAcrobatDocTest, EveryFailureTellsTheHostsReason) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> make;
        bool opens;
        std::string reason;  // of Open, or of ApplySecurity when it opens
    };
    const Case cases[] = {
        {"missing", [](auto& p) { return p; }, false, "No such file or directory."},
        {"not a PDF", [](auto& p) { return WriteNotAPdf(p); }, false,
         "The file is not a PDF document."},
        {"damaged", [](auto& p) { return WriteTruncatedPdf(p); }, false,
         "The document is damaged beyond repair."},
        {"needs a password", [](auto& p) { return WriteUserPasswordPdf(p); }, false,
         "The document needs a password to open."},
        {"signed", [](auto& p) { return WriteSignedPdf(p); }, true,
         host::ErrorText(host::kErrorSignedDocument)},
        {"usage rights", [](auto& p) { return WriteUsageRightsPdf(p); }, true,
         "The document carries usage rights that new security would remove."},
        {"already restricted", [](auto& p) { return WriteOwnerPasswordOnlyPdf(p); }, true,
         "The document's security cannot be changed without its permissions password."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string input = test.make(dir_ / (std::string(test.name) + ".pdf"));
        CAcrobatDoc doc;
        ASSERT_EQ(doc.Open(input), test.opens) << doc.LastFailure();
        if (test.opens) {
            EXPECT_EQ(doc.LastFailure(), "");
            EXPECT_FALSE(doc.ApplySecurity(WithPasswords("open-E1", "")));
        }
        EXPECT_EQ(doc.LastFailure(), test.reason);
    }

    // Permission denied, as a user who may not read the input or write the output folder.
    ::chmod(dir_.Path().c_str(), 0755);
    const std::string secret = WriteSimplePdf(dir_ / "secret.pdf");
    ::chmod(secret.c_str(), 0600);
    const std::string readable = WriteSimplePdf(dir_ / "readable.pdf");
    ::chmod(readable.c_str(), 0644);
    const std::string readOnly = dir_.MakeFolder("read-only");
    ::chmod(readOnly.c_str(), 0555);
    EXPECT_EQ(RunUnprivileged([&] {
                  CAcrobatDoc doc;
                  std::string reason;
                  if (doc.Open(secret) || doc.LastFailure() != "Permission denied.") {
                      return 1;
                  }
                  if (!doc.Open(readable) || !doc.ApplySecurity(WithPasswords("open-E2", ""))) {
                      return 2;
                  }
                  // SavePending must fail, and its reason must be the permission message, not a
                  // later stage's failure.
                  if (doc.SavePending(readOnly, reason) || reason != "Permission denied.") {
                      std::fprintf(stderr, "reason: %s\n", reason.c_str());
                      return 3;
                  }
                  return 0;
              }),
              0);
}

}  // namespace
