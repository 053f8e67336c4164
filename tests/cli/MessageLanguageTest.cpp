// The system's messages in the user's language: each case runs the real command once in English
// and once in German (LANGUAGE=de), and looks for what the system says (a document's reason, a
// notice, a finding, a refusal) in each. The lines the command line builds around them are left
// out, so that only the system's own words are compared.
#include "PdfFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Both lists set LANG to C.UTF-8 and empty LC_ALL and LC_MESSAGES, so the English and German runs
// of a case differ only in LANGUAGE.
const std::vector<std::string> kEnglish = {"LANG=C.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="};
const std::vector<std::string> kGerman = {"LANG=C.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=de"};

// The last character of the checksum of the journal's `lineIndex`-th line (0: the header), so
// that the line no longer holds.
void DamageJournalLine(const std::string& journal, std::size_t lineIndex) {
    // The whole journal is read and written back, so every line other than the damaged one stays
    // byte for byte as the command wrote it.
    std::string bytes = ReadFileBytes(journal);
    std::size_t end = bytes.find('\n');
    for (std::size_t i = 0; i < lineIndex && end != std::string::npos; ++i) {
        end = bytes.find('\n', end + 1);
    }
    // A journal with fewer lines than asked for stops the helper here, before any byte is changed.
    ASSERT_NE(end, std::string::npos) << bytes;
    // The character just before the newline, the checksum's last one, becomes '1' if it was '0'
    // and '0' otherwise, so it always changes.
    bytes[end - 1] = bytes[end - 1] == '0' ? '1' : '0';
    // The file is truncated and rewritten in binary mode, so the damaged line keeps its length and
    // the newlines stay as they were.
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << bytes;
}

// One scenario for the language test, run once per language, each time in a fresh folder.
struct Case {
    // Shown through SCOPED_TRACE, so a failed expectation names the scenario it came from.
    const char* name;
    // Makes what the case needs in `dir` and returns the command's arguments after the program.
    std::function<std::vector<std::string>(const TempDir& dir)> prepare;
    // What the system says, in English and in German; each shows in its language's run only.
    std::vector<std::pair<std::string, std::string>> texts;
    // Entries appended after the language settings in both runs, such as GNUPGHOME for the
    // encryption case.
    std::vector<std::string> environment{};
};

// Builds a `secure` run whose copies go to dir/out and whose password file goes to
// dir/records/Passwords.csv; the caller passes only the inputs and any extra options.
std::vector<std::string> SecureInto(const TempDir& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "secure");
    arguments.insert(arguments.end(), {"-o", dir / "out", "-p", dir / "records/Passwords.csv"});
    return arguments;
}

class MessageLanguageTest : public ::testing::Test {
  protected:
    ScopedHome home;
};

TEST_F(MessageLanguageTest, TheSystemsMessagesFollowTheLanguageAndStayAsTheyWereInEnglish) {
    // Its path becomes GNUPGHOME for the encryption case, which expects the keyring to hold no
    // public key for the recipient.
    TempDir keyring;
    // Every case is expected to be reported in both languages.
    const Case cases[] = {
        {"weak passwords and a file that is not a PDF",
         [](const TempDir& dir) { return SecureInto(dir, {WriteNotAPdf(dir / "in/b.pdf")}); },
         {{"Weak passwords: 58 bits at the shortest, 80 recommended for AES-128; use --min 14.",
           "Schwache Passwörter: 58 Bit bei den kürzesten, 80 empfohlen für AES-128; verwenden Sie "
           "--min 14."},
          {"The file is not a PDF document.", "Die Datei ist kein PDF-Dokument."}}},
        {"a document cut short",
         [](const TempDir& dir) {
             // A PDF that ends early is expected to be reported as damaged beyond repair, not as
             // something other than a PDF.
             return SecureInto(dir, {WriteTruncatedPdf(dir / "in/cut.pdf")});
         },
         {{"The document is damaged beyond repair.",
           "Das Dokument ist so beschädigt, dass es sich nicht reparieren lässt."}}},
        {"a report that would overwrite an input",
         [](const TempDir& dir) {
             const std::string input = WriteSimplePdf(dir / "in/a.pdf");
             // The same path is both an input and the --report target, which the command refuses
             // with the reason that the report is one of the input documents.
             return SecureInto(dir, {input, "--report", input});
         },
         {{": it is one of the input documents.", ": Es ist eines der Eingabedokumente."}}},
        {"a document that needs a password",
         [](const TempDir& dir) {
             return SecureInto(dir, {WriteUserPasswordPdf(dir / "in/locked.pdf")});
         },
         {{"The document needs a password to open.",
           "Das Dokument lässt sich nur mit einem Passwort öffnen."}}},
        {"an output folder inside a file",
         [](const TempDir& dir) {
             // The output folder is asked for below a regular file named "file", so it cannot be
             // made and the copies have nowhere to go.
             return std::vector<std::string>{"secure", WriteSimplePdf(dir / "in/a.pdf"),
                                             "-o",     dir.WriteFile("file", "x") + "/out",
                                             "-p",     dir / "Passwords.csv"};
         },
         {{" can't take the secured copies: ", " kann die geschützten Kopien nicht aufnehmen: "}}},
        {"a journal with a damaged line",
         [](const TempDir& dir) {
             // Three inputs, so that the run killed at its second placed copy leaves unfinished
             // work in the journal.
             for (const char* name : {"in/a.pdf", "in/b.pdf", "in/c.pdf"}) {
                 WriteSimplePdf(dir / name);
             }
             const std::vector<std::string> killed = {"secure",    dir / "in", "-o",
                                                      dir / "out", "-p",       dir / "P.xml"};
             std::vector<std::string> argv = {SealbatchCommand()};
             argv.insert(argv.end(), killed.begin(), killed.end());
             // SEALBATCH_TEST_KILL_AT makes the first run stop at its second placed copy; the test
             // expects RunCommand to report that run's end by SIGKILL as 128 + SIGKILL.
             EXPECT_EQ(RunCommand(argv, {"SEALBATCH_TEST_KILL_AT=copy-placed:2"}).exitCode,
                       128 + SIGKILL);
             DamageJournalLine(dir / "P.xml.journal", 2);
             // A second run into the same output folder and password file finds the journal left
             // by the killed run, which brings out the recovery messages.
             return std::vector<std::string>{"secure", WriteSimplePdf(dir / "next/d.pdf"),
                                             "-o",     dir / "out",
                                             "-p",     dir / "P.xml"};
         },
         {{"Recovered 2 records of an interrupted run into ",
           "2 Einträge eines unterbrochenen Laufs wurden in "},
          {" is damaged; its record of ", " ist beschädigt; ihr Eintrag für "},
          {" was kept: the copy opens with the passwords it holds.",
           " wurde behalten: Die Kopie öffnet sich mit den Passwörtern, die er enthält."}}},
        {"verify with a missing copy and a wrong password",
         [](const TempDir& dir) {
             const std::string passwords = dir / "Passwords.csv";
             std::vector<std::string> argv = {SealbatchCommand(),
                                              "secure",
                                              WriteSimplePdf(dir / "in/a.pdf"),
                                              WriteSimplePdf(dir / "in/b.pdf"),
                                              "-o",
                                              dir / "out",
                                              "-p",
                                              passwords};
             // A first, complete run writes two records whose copies are then spoiled in two
             // different ways.
             EXPECT_EQ(RunCommand(argv).exitCode, 0);
             const auto records = ReadCsvPasswordRecords(passwords);
             EXPECT_EQ(records.size(), 2u);
             std::remove(records.at(0).path.c_str());
             std::string text = ReadFileBytes(passwords);
             const std::string open = "\"" + records.at(1).openPassword + "\"";
             text.replace(text.find(open), open.size(), "\"wrong\"");
             dir.WriteFile("Passwords.csv", text);
             return std::vector<std::string>{"verify", passwords};
         },
         {{": the copy is missing (line 1)", ": die Kopie fehlt (Zeile 1)"},
          {": the open password on record does not open the copy (line 2)",
           ": das eingetragene Passwort zum Öffnen öffnet die Kopie nicht (Zeile 2)"},
          {"Records checked: 2. Copies that hold: 0. Problems: 2.",
           "Geprüfte Einträge: 2. Einwandfreie Kopien: 0. Probleme: 2."}}},
        {"a data source without the column of the open password",
         [](const TempDir& dir) {
             // The data source is separated by semicolons with CRLF line ends and has no
             // open_password column; the message is expected to name the columns that were found.
             return SecureInto(dir, {WriteSimplePdf(dir / "in/a.pdf"), "--passwords-from",
                                     dir.WriteFile("source.csv", "file;note\r\na.pdf;x\r\n")});
         },
         {{" has no column \"open_password\" in its header row, which holds the columns \"file\", "
           "\"note\" (separated by semicolons).",
           " hat keine Spalte \"open_password\" in ihrer Kopfzeile, die die Spalten \"file\", "
           "\"note\" (durch Semikolons getrennt) enthält."}}},
        {"a data source with a stray row and a blank in a password",
         [](const TempDir& dir) {
             return SecureInto(dir, {WriteSimplePdf(dir / "in/a.pdf"), "--passwords-from",
                                     dir.WriteFile("source.csv",
                                                   "file,open_password\r\n"
                                                   "a.pdf, open\r\n"
                                                   "gone.pdf,other\r\n")});
         },
         {{"begins or ends with a blank, which security would drop (",
           "beginnt oder endet mit einem Leerzeichen, das der Schutz weglassen würde ("},
          {", line 3: gone.pdf is not a document of this batch.",
           ", Zeile 3: gone.pdf ist kein Dokument dieses Stapels."}}},
        {"an encrypted password file to a recipient without a key",
         [](const TempDir& dir) {
             // The .gpg password file with --encrypt-to asks for encryption to a recipient that
             // the keyring in GNUPGHOME has no key for.
             return std::vector<std::string>{"secure",       WriteSimplePdf(dir / "in/a.pdf"),
                                             "-o",           dir / "out",
                                             "-p",           dir / "Passwords.csv.gpg",
                                             "--encrypt-to", "nobody@example.invalid"};
         },
         {{"Can't encrypt to the recipient \"nobody@example.invalid\": the keyring holds no "
           "public key for it.",
           "Für den Empfänger \"nobody@example.invalid\" kann nicht verschlüsselt werden: der "
           "Schlüsselbund enthält keinen öffentlichen Schlüssel für ihn."}},
         {"GNUPGHOME=" + keyring.Path()}},
    };
    // prepare runs anew for each language in a new TempDir, so files from the English run never
    // reach the German one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool german : {false, true}) {
            SCOPED_TRACE(german ? "German" : "English");
            TempDir dir;
            std::vector<std::string> argv = {SealbatchCommand()};
            const std::vector<std::string> arguments = c.prepare(dir);
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            std::vector<std::string> environment = german ? kGerman : kEnglish;
            environment.insert(environment.end(), c.environment.begin(), c.environment.end());
            const CommandResult result = RunCommand(argv, environment, {}, 60);
            // Standard output and standard error are searched together, so a message counts
            // wherever the command prints it.
            const std::string said = result.out + result.err;
            for (const auto& [english, inGerman] : c.texts) {
                // Each text must appear in its own language, and its counterpart must not, so an
                // untranslated message and a German one in the English run both fail.
                EXPECT_NE(said.find(german ? inGerman : english), std::string::npos) << said;
                EXPECT_EQ(said.find(german ? english : inGerman), std::string::npos) << said;
            }
        }
    }
}

// What files and other programs read stays as it is in any language: the password file's comment,
// the report's and verify's field names and statuses. Only the reasons are for people.
TEST_F(MessageLanguageTest, FilesAndFieldsThatProgramsReadStayEnglishInGerman) {
    TempDir dir;
    const std::string passwords = dir / "Passwords.xml";
    const std::string report = dir / "report.jsonl";
    // One good input and one that is not a PDF give both a secured row and a failed row in the
    // German report.
    const CommandResult secured = RunCommand(
        {SealbatchCommand(), "secure", WriteSimplePdf(dir / "in/a.pdf"),
         WriteNotAPdf(dir / "in/b.pdf"), "-o", dir / "out", "-p", passwords, "--report", report},
        kGerman);
    // Exit status 1 is expected because one document failed while the other was secured.
    EXPECT_EQ(secured.exitCode, 1) << secured.err;
    // The XML password file's comment is expected in English although the run is in German.
    EXPECT_NE(ReadFileBytes(passwords).find(
                  "<!--Passwords generated by Sealbatch plug-in for Adobe Acrobat-->"),
              std::string::npos)
        << ReadFileBytes(passwords);
    // The field names and status values stay English; only the reason and the record's label,
    // "Eintrag 1", are German.
    EXPECT_EQ(ReadFileBytes(report),
              "{\"input\":\"" + dir / "in/a.pdf" + "\",\"copy\":\"" + dir / "out/a.pdf" +
                  "\",\"status\":\"secured\",\"reason\":\"\",\"record\":\"Eintrag 1\"}\n"
                  "{\"input\":\"" +
                  dir / "in/b.pdf" +
                  "\",\"copy\":\"\",\"status\":\"failed\",\"reason\":\"Die Datei ist kein "
                  "PDF-Dokument.\",\"record\":\"\"}\n");

    const CommandResult verified =
        RunCommand({SealbatchCommand(), "verify", passwords, "--json"}, kGerman);
    // Exit status 0 is expected because the file's only record has a copy that opens as recorded.
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    // verify's JSON shows the same German record label as the report, with the English status
    // "sound" and an empty reason.
    EXPECT_NE(verified.out.find("{\"record\":\"Eintrag 1\",\"copy\":\"" + dir / "out/a.pdf" +
                                "\",\"status\":\"sound\",\"reason\":\"\"}"),
              std::string::npos)
        << verified.out;
}

}  // namespace
