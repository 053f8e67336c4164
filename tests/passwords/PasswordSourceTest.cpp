/*
 * Tests how PasswordSource reads a CSV of per-document passwords and hands them to the documents
 * of a batch. Parse (or Load, which reads a path) takes the text, the name used in messages, the
 * security settings, whether the run takes an open and a permissions password, and an error
 * string, and fails only when the whole source is unusable. Match is called after it with the
 * batch's inputs and returns one result per input, in input order: the passwords, or an error that
 * names the row, line and column. Notes, also called after parsing, returns the warnings that
 * concern the whole source.
 */
#include "passwords/PasswordSource.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(PasswordSourceTest, EachDocumentGetsItsRowOrAReason) {
    const std::string csv =
        "Note,FILE , Open_Password,permissions_password,extra\r\n"
        "by path,/b/a.pdf,open-a,perm-a,x\r\n"
        "by name,unique.pdf,open-u,perm-u,\r\n"
        "shared name,same.pdf,open-s,perm-s,\r\n"
        "empty,/b/empty.pdf,,perm-e,\r\n"
        "\"quoted, with comma\",\"/b/comma, name.pdf\",\"o,\"\"q\",\"p,1\",\r\n"
        "first,/b/twice.pdf,open-t1,perm-t1,\r\n"
        "second,twice.pdf,open-t2,perm-t2,\r\n"
        "equal,/b/equal.pdf,same-pw,same-pw,\r\n"
        "blank,/b/blank.pdf, padded,perm-b,\r\n"
        "relative,b/../c/rel.pdf,open-r,perm-r,\r\n" +
        std::string("nul,/b/nul.pdf,ab\0cdefghij,perm-n,\r\n", 36) +
        "escape,/b/esc.pdf,open-x,\"p\x1bq\",\r\n"
        "tab,/b/tab.pdf,a\tb,perm-t,\r\n"
        "c1,/b/c1.pdf,\xC2\x85open,perm-c,\r\n"
        "delete,/b/del.pdf,open-d,perm\x7F,\r\n"
        "line feed,/b/lf.pdf,\"open\nfeed\",perm-l,\r\n"
        "utf-8,/b/utf.pdf,\xC3\xA9t\xC3\xA9,perm-u,\r\n";
    // errorPart is a substring of the expected error, and an empty one matches any error,
    // including no error.
    struct Case {
        std::string input;
        bool found;
        std::string open;
        std::string permissions;
        std::string errorPart;
    };
    const std::vector<Case> cases = {
        {"/b/a.pdf", true, "open-a", "perm-a", ""},
        {"/elsewhere/unique.pdf", true, "open-u", "perm-u", ""},
        {"/x/same.pdf", false, "", "", "2 documents of the batch have that name"},
        {"/y/same.pdf", false, "", "", "name /y/same.pdf by its path"},
        {"/b/missing.pdf", false, "", "", "has no passwords for /b/missing.pdf"},
        {"/b/empty.pdf", false, "", "",
         "gives /b/empty.pdf an empty open password (src.csv, line 5)"},
        {"/b/comma, name.pdf", true, "o,\"q", "p,1", ""},
        {"/b/twice.pdf", false, "", "", "names /b/twice.pdf more than once (lines 7 and 8)"},
        {"/b/equal.pdf", false, "", "", "are the same, so the restrictions would not hold"},
        {"/b/blank.pdf", false, "", "", "begins or ends with a blank"},
        {"c/rel.pdf", true, "open-r", "perm-r", ""},
        {"/b/nul.pdf", false, "", "",
         "The open password of /b/nul.pdf holds the control character 0x00, which a password "
         "cannot hold (src.csv, line 12, column \"Open_Password\")."},
        {"/b/esc.pdf", false, "", "",
         "permissions password of /b/esc.pdf holds the control character 0x1B, which a "
         "password cannot hold (src.csv, line 13, column \"permissions_password\")."},
        {"/b/tab.pdf", false, "", "", "control character 0x09"},
        {"/b/c1.pdf", false, "", "", "control character 0x85"},
        {"/b/del.pdf", false, "", "", "control character 0x7F"},
        {"/b/lf.pdf", false, "", "",
         "control character 0x0A, which a password cannot hold (src.csv, line 17,"},
        {"/b/utf.pdf", true, "\xC3\xA9t\xC3\xA9", "perm-u", ""},
    };
    // Parse succeeds although many rows are bad: per-row problems are kept and reported only for
    // the document that Match tries to give them to.
    PasswordSource source;
    std::string error;
    ASSERT_TRUE(source.Parse(csv, "src.csv", StandardSecuritySettings{}, true, true, error))
        << error;
    std::vector<std::string> inputs;
    for (const auto& c : cases) {
        inputs.push_back(c.input);
    }
    // Results are indexed like the inputs, which the size check and the loop below rely on.
    const auto supplied = source.Match(inputs);
    ASSERT_EQ(supplied.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].input);
        // The error is printed so that an unexpected miss shows its reason.
        EXPECT_EQ(supplied[i].found, cases[i].found) << supplied[i].error;
        EXPECT_EQ(supplied[i].openPassword, cases[i].open);
        EXPECT_EQ(supplied[i].permissionsPassword, cases[i].permissions);
        // Checked even when a password is found, which works because find("") returns 0.
        EXPECT_NE(supplied[i].error.find(cases[i].errorPart), std::string::npos)
            << supplied[i].error;
    }
}

// With a byte order mark before the header, as spreadsheets save UTF-8.
TEST(PasswordSourceTest, OnlyWantedColumnsAreNeededAndNamedColumnsWin) {
    // With PasswordField set, the column named "secret" (matched regardless of case) gives the
    // open password and open_password is ignored; with no permissions password taken, no
    // permissions column is required.
    StandardSecuritySettings security;
    security.PasswordField = "Secret";
    PasswordSource source;
    std::string error;
    // The three-byte byte order mark must be skipped, or the first header name would not read as
    // "file".
    ASSERT_TRUE(
        source.Parse("\xEF\xBB\xBF"
                     "file,secret,open_password\n/a.pdf,s1,not-this\n",
                     "src.csv", security, true, false, error))
        << error;
    const auto supplied = source.Match({"/a.pdf"});
    ASSERT_TRUE(supplied[0].found) << supplied[0].error;
    EXPECT_EQ(supplied[0].openPassword, "s1");
    // An unwanted password stays empty.
    EXPECT_EQ(supplied[0].permissionsPassword, "");
}

// Each malformed source makes Parse fail with an error that names the source and, where it
// applies, the line.
TEST(PasswordSourceTest, MalformedSourcesStopBeforeTheRunWithFileAndLine) {
    struct Case {
        const char* what;
        const char* csv;
        const char* errorPart;
    };
    // The missing-column error lists the header as it was split and the separator that was
    // detected; a tab is not a separator, so the tab case reads as a single column. "File" repeats
    // "file" because header names are compared regardless of case. A blank-only file cell counts
    // as empty. Lines that are not valid UTF-8 are rejected by line number, including the header.
    const Case cases[] = {
        {"empty", "", "src.csv is empty; it needs a header row"},
        {"no file column", "path,open_password,permissions_password\n/a.pdf,o,p\n",
         "no column \"file\" in its header row, which holds the columns \"path\", "
         "\"open_password\", \"permissions_password\" (separated by commas)."},
        {"no file column, semicolons", "path;open_password;permissions_password\n/a.pdf;o;p\n",
         "which holds the columns \"path\", \"open_password\", \"permissions_password\" "
         "(separated by semicolons)."},
        {"tabs", "file\topen_password\tpermissions_password\n/a.pdf\to\tp\n",
         "which holds one column \"file\topen_password\tpermissions_password\" (no comma or "
         "semicolon separates columns)."},
        {"column twice", "file,open_password,File\n/a.pdf,o,/b.pdf\n",
         "has the column \"file\" more than once"},
        {"no wanted column", "file,open_password\n/a.pdf,o\n",
         "no column \"permissions_password\""},
        {"short row", "file,open_password,permissions_password\n/a.pdf,o\n",
         "line 2: 2 fields where the header has 3"},
        {"no file named", "file,open_password,permissions_password\n ,o,p\n",
         "line 2: the file column is empty"},
        {"unclosed quote", "file,open_password,permissions_password\n/a.pdf,\"o,p\n",
         "line 2: a quoted field never ends"},
        {"text after quote", "file,open_password,permissions_password\n/a.pdf,\"o\"x,p\n",
         "line 2: text after a closing quote"},
        {"saved in Windows-1252",
         "file,open_password,permissions_password\n/a.pdf,o,p\n/b.pdf,Gr\xFC\xDF"
         "e2026,p\n",
         "line 3 is not UTF-8 text; save the file as UTF-8"},
        {"a character cut short in the header", "file,open_password,permissions_pass\xC3\n",
         "line 1 is not UTF-8 text"},
        {"an overlong form", "file,open_password,permissions_password\n/a.pdf,\xC0\xAF,p\n",
         "line 2 is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh source for each case, so no state from an earlier failure carries over.
        PasswordSource source;
        std::string error;
        EXPECT_FALSE(source.Parse(c.csv, "src.csv", StandardSecuritySettings{}, true, true, error));
        EXPECT_NE(error.find("src.csv"), std::string::npos) << error;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
    PasswordSource source;
    std::string error;
    // Load fails on a path that cannot be read, and the error quotes the path as given.
    EXPECT_FALSE(
        source.Load("/nonexistent/src.csv", StandardSecuritySettings{}, true, false, error));
    EXPECT_NE(error.find("/nonexistent/src.csv"), std::string::npos) << error;
}

// What spreadsheets save: semicolons where the comma is the decimal sign, header names in their
// own spelling, blank rows below the data.
TEST(PasswordSourceTest, TakesTheSourcesSpreadsheetsSave) {
    struct Case {
        const char* what;
        const char* csv;
    };
    // The separator is detected from the header: "o;1" stays whole in the comma file and needs
    // quotes in the semicolon file. Rows that are empty or blank are skipped even when they have
    // fewer fields than the header, unlike the short-row error above.
    const Case cases[] = {
        {"commas", "file,open_password,permissions_password\n/a.pdf,o;1,p\n"},
        {"semicolons", "file;open_password;permissions_password\r\n/a.pdf;\"o;1\";p\r\n"},
        {"header spelled otherwise", " File ,Open Password,PERMISSIONS_PASSWORD\n/a.pdf,o;1,p\n"},
        {"blank rows below and between",
         "file,open_password,permissions_password\n,,\n/a.pdf,o;1,p\n,,\n , ,\n,\n"},
        {"blank rows with semicolons",
         "File;Open_Password;Permissions Password\n/a.pdf;\"o;1\";p\n;;\n;;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PasswordSource source;
        std::string error;
        ASSERT_TRUE(source.Parse(c.csv, "src.csv", StandardSecuritySettings{}, true, true, error))
            << error;
        const auto supplied = source.Match({"/a.pdf"});
        ASSERT_TRUE(supplied[0].found) << supplied[0].error;
        EXPECT_EQ(supplied[0].openPassword, "o;1");
        EXPECT_EQ(supplied[0].permissionsPassword, "p");
        // Skipped blank rows are neither stray rows nor shared passwords, so no note arises.
        EXPECT_TRUE(source.Notes({"/a.pdf"}).empty());
    }
}

TEST(PasswordSourceTest, SharedPasswordsAndStrayRowsAreNotedOnce) {
    PasswordSource source;
    std::string error;
    ASSERT_TRUE(
        source.Parse("file,open_password,permissions_password\n"
                     "/a.pdf,shared,p1\n/b.pdf,shared,p2\n/c.pdf,p1,p3\n/gone.pdf,x,y\n",
                     "src.csv", StandardSecuritySettings{}, true, true, error))
        << error;
    const std::vector<std::string> inputs = {"/a.pdf", "/b.pdf", "/c.pdf"};
    // One note for shared passwords comes first, then one per stray row, each naming the source.
    EXPECT_EQ(source.Notes(inputs),
              (std::vector<std::string>{
                  "The password data source src.csv gives 2 passwords on more than one line "
                  "each: lines 2 and 3; 2 and 4.",
                  "The password data source src.csv, line 5: /gone.pdf is not a document of this "
                  "batch."}));
}

// However many rows share passwords or name other files, each kind is one note that counts them
// and names the first few lines.
TEST(PasswordSourceTest, NotesStayOnePerKindForLargeSources) {
    struct Case {
        const char* what;
        int sharing;  // rows 1.. give the password "shared"
        int pairs;    // then pairs of rows give one password each
        int strays;   // then rows that name no document
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"one password on many lines",
         8,
         0,
         0,
         {"The password data source src.csv gives the same password on 8 lines: 2, 3, 4, 5, "
          "6, ...."}},
        {"many shared passwords and stray rows",
         0,
         7,
         9,
         {"The password data source src.csv gives 7 passwords on more than one line each: lines "
          "2 and 3; 4 and 5; 6 and 7; 8 and 9; 10 and 11; ....",
          "The password data source src.csv has 9 rows whose file is not a document of this "
          "batch: lines 16 (/gone0.pdf), 17 (/gone1.pdf), 18 (/gone2.pdf), 19 (/gone3.pdf), 20 "
          "(/gone4.pdf), ...."}},
        {"two stray rows",
         0,
         0,
         2,
         {"The password data source src.csv has 2 rows whose file is not a document of this "
          "batch: lines 2 (/gone0.pdf), 3 (/gone1.pdf)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string csv = "file,open_password\n";
        std::vector<std::string> inputs;
        // Dividing (i - sharing) by 2 gives each password to two consecutive rows, for example
        // rows 0 and 1 get "pair0".
        for (int i = 0; i < c.sharing + 2 * c.pairs; ++i) {
            inputs.push_back("/doc" + std::to_string(i) + ".pdf");
            csv += inputs.back() + "," +
                   (i < c.sharing ? "shared" : "pair" + std::to_string((i - c.sharing) / 2)) + "\n";
        }
        for (int i = 0; i < c.strays; ++i) {
            csv += "/gone" + std::to_string(i) + ".pdf,own" + std::to_string(i) + "\n";
        }
        PasswordSource source;
        std::string error;
        // The header has no permissions column, which is accepted because the run takes no
        // permissions password.
        ASSERT_TRUE(source.Parse(csv, "src.csv", StandardSecuritySettings{}, true, false, error))
            << error;
        EXPECT_EQ(source.Notes(inputs), c.notes);
    }
}

TEST(PasswordSourceTest, ALineLongerThan64KiBStopsTheRunWithItsNumber) {
    const std::string header = "file,open_password\n";
    const std::string row = "/a.pdf,";
    // 7 + 65529 = 65536 bytes before the newline, exactly 64 KiB, which is accepted; one byte more
    // fails.
    const std::string longest = row + std::string(64 * 1024 - row.size(), 'p');
    PasswordSource source;
    std::string error;
    EXPECT_TRUE(source.Parse(header + longest + "\n", "src.csv", StandardSecuritySettings{}, true,
                             false, error))
        << error;
    // The same source is parsed a second time; the failure is judged on the new text alone.
    EXPECT_FALSE(source.Parse(header + longest + "p\n", "src.csv", StandardSecuritySettings{}, true,
                              false, error));
    EXPECT_EQ(error, "The password data source src.csv, line 2 is longer than 64 KiB.");
}

// AES-128 security takes passwords in PDFDocEncoding: the characters beyond Latin-1 it has pass,
// those it lacks (also Latin-1's no-break space and soft hyphen) fail their document with the
// advice to use AES-256, which takes them all.
TEST(PasswordSourceTest, Aes128TakesOnlyPasswordsThatPdfDocEncodingHolds) {
    struct Case {
        const char* password;
        const char* outside;  // the character named, or nullptr: AES-128 takes it
    };
    const Case cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e2026",
         nullptr},  // ü ß: Latin-1
        {"\xE2\x82\xAC"
         "uro-\xC5\x92uvre",
         nullptr},  // € Œ: beyond Latin-1
        {"\xEF\xAC\x81"
         "ne\xE2\x80\x94\xE2\x84\xA2",
         nullptr},  // ﬁ — ™
        {"no\xC2\xA0"
         "break",
         "\xC2\xA0"},  // no-break space
        {"soft\xC2\xAD"
         "hyphen",
         "\xC2\xAD"},
        {"\xCE\xA9mega", "\xCE\xA9"},  // Ω
        {"smile\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    // Every case is run under both kinds of security; under AES-256 every password is expected to
    // be found.
    for (const bool aes256 : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.password) + (aes256 ? ", AES-256" : ", AES-128"));
            StandardSecuritySettings security;
            security.UseAes256 = aes256;
            PasswordSource source;
            std::string error;
            // The case's password is placed in the permissions column, so the error names that
            // column.
            ASSERT_TRUE(source.Parse("file,open_password,permissions_password\n/a.pdf,perm-a," +
                                         std::string(c.password) + "\n",
                                     "src.csv", security, true, true, error))
                << error;
            const SuppliedPasswords supplied = source.Match({"/a.pdf"}).front();
            // A failure is expected only under AES-128 and only when the case names a character
            // outside PDFDocEncoding.
            EXPECT_EQ(supplied.found, aes256 || c.outside == nullptr) << supplied.error;
            if (!supplied.found) {
                // The offending character is quoted in UTF-8, and the message names both the
                // command-line option and the setting.
                EXPECT_EQ(supplied.error,
                          "The permissions password of /a.pdf holds \"" + std::string(c.outside) +
                              "\", which AES-128 security cannot hold (src.csv, line 2, column "
                              "\"permissions_password\"); AES-256 security takes it: use --aes256 "
                              "(or the setting Policy.Security.UseAes256).");
            } else {
                // An accepted password keeps its UTF-8 bytes; no conversion happens in what Match
                // returns.
                EXPECT_EQ(supplied.permissionsPassword, c.password);  // recorded as typed
            }
        }
    }
}

// A password column that rows fill while the run takes no such password is noted once, with how
// to take it; an unfilled one, or one the run takes, is not.
TEST(PasswordSourceTest, AFilledColumnTheRunDoesNotTakeIsNotedOnce) {
    struct Case {
        const char* what;
        bool wantOpen;
        bool wantPermissions;
        std::string csv;
        std::string note;  // empty: no such note
    };
    const Case cases[] = {
        {"permissions column, no permissions password", true, false,
         "file,open_password,Permissions_Password\n/a.pdf,o1,p1\n/b.pdf,o2,\n/c.pdf,o3,p3\n",
         "The password data source src.csv fills the column \"Permissions_Password\" (lines 2 "
         "and 4), but this run takes no permissions password, so the column is not used; to use "
         "it, give --permissions-password (or the setting Policy.HasPermissionPassword)."},
        {"open column, no open password", false, true,
         "file,open_password,permissions_password\n/a.pdf,o1,p1\n",
         "The password data source src.csv fills the column \"open_password\" (line 2), but this "
         "run takes no open password, so the column is not used; to use it, give "
         "--open-password (or the setting Policy.HasOpenPassword)."},
        {"column there but empty", true, false,
         "file,open_password,permissions_password\n/a.pdf,o1,\n/b.pdf,o2,\n/c.pdf,o3,\n", ""},
        {"both taken", true, true, "file,open_password,permissions_password\n/a.pdf,o1,p1\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PasswordSource source;
        std::string error;
        // The two flags say whether the run takes an open and a permissions password, and the note
        // appears only for a column whose password is not taken.
        ASSERT_TRUE(source.Parse(c.csv, "src.csv", StandardSecuritySettings{}, c.wantOpen,
                                 c.wantPermissions, error))
            << error;
        std::vector<std::string> columnNotes;
        // Only the column notes are kept, so any other note from the same source cannot affect the
        // comparison.
        for (const auto& note : source.Notes({"/a.pdf", "/b.pdf", "/c.pdf"})) {
            if (note.find("fills the column") != std::string::npos) {
                columnNotes.push_back(note);
            }
        }
        EXPECT_EQ(columnNotes,
                  c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    }
}

}  // namespace
