/*
 * Reads a PDF through three independent readers and reduces what each reports to a facts struct.
 * ReadWithQpdf calls libqpdf in process. ReadWithPoppler and ReadWithMupdf launch command-line
 * programs through RunProgram and parse their "key: value" or "key=value" output with
 * KeyValueLines. A second program fetches the page text only after the first one succeeded, and
 * for mupdf only after the password was accepted. Reader failures land in the struct's error
 * field, with opened left false.
 */
#include "PdfReaders.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>

#include "TestSupport.h"

// Declared so that posix_spawnp hands this process's environment, PATH included, to each child.
extern char** environ;

namespace {

// Maps the part before the first separator to the rest of the line with leading blanks dropped, so
// later separators stay in the value; lines without a separator are skipped and a repeated key
// keeps its last value. Example: "Pages:     2" with ':' gives "Pages" -> "2".
std::map<std::string, std::string> KeyValueLines(const std::string& text, char separator) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find(separator);
        if (at == std::string::npos) {
            continue;
        }
        std::string value = line.substr(at + 1);
        const auto start = value.find_first_not_of(' ');
        values[line.substr(0, at)] = start == std::string::npos ? "" : value.substr(start);
    }
    return values;
}

// Yields 0 for empty or non-numeric text (a missing key) and for out-of-range numbers, since stoi
// throws std::exception subclasses for both; "12abc" gives 12.
int ToInt(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// The mutool script: prints one "key=value" line per fact.
constexpr const char* kMutoolScript = R"JS(
var doc = new PDFDocument(scriptArgs[0]);
var password = scriptArgs.length > 1 ? scriptArgs[1] : "";
print("needsPassword=" + doc.needsPassword());
print("authenticated=" + doc.authenticatePassword(password));
var encrypt = doc.getTrailer().get("Encrypt");
if (encrypt && encrypt.isDictionary()) {
    print("encrypted=true");
    print("V=" + encrypt.get("V"));
    print("R=" + encrypt.get("R"));
    print("Length=" + encrypt.get("Length"));
    print("P=" + encrypt.get("P"));
    var filters = encrypt.get("CF");
    if (filters && filters.isDictionary()) {
        var standard = filters.get("StdCF");
        if (standard && standard.isDictionary()) print("CFM=" + standard.get("CFM"));
    }
} else {
    print("encrypted=false");
}
var names = ["print", "copy", "edit", "annotate"];
for (var i = 0; i < names.length; ++i) print(names[i] + "=" + doc.hasPermission(names[i]));
print("pages=" + doc.countPages());
)JS";

// Function-local statics: the folder and script file are made on the first call and kept until the
// process exits, so every mupdf run reuses one file.
const std::string& MutoolScriptPath() {
    static TempDir folder;
    static const std::string path = folder.WriteFile("facts.js", kMutoolScript);
    return path;
}

}  // namespace

QpdfFacts ReadWithQpdf(const std::string& path, const std::string& password) {
    QpdfFacts facts;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // Throws on an unreadable file or a rejected password; control then jumps to the catch,
        // leaving opened false and error set.
        pdf.processFile(path.c_str(), password.c_str());
        facts.opened = true;
        facts.version = pdf.getPDFVersion();
        facts.encrypted = pdf.isEncrypted();
        if (facts.encrypted) {
            QPDFObjectHandle encrypt = pdf.getTrailer().getKey("/Encrypt");
            facts.R =
                encrypt.getKey("/R").isInteger() ? encrypt.getKey("/R").getIntValueAsInt() : 0;
            facts.V =
                encrypt.getKey("/V").isInteger() ? encrypt.getKey("/V").getIntValueAsInt() : 0;
            QPDFObjectHandle length = encrypt.getKey("/Length");
            // A missing /Length counts as 40 bits, the PDF default key length.
            facts.keyLengthBits = length.isInteger() ? length.getIntValueAsInt() : 40;
            QPDFObjectHandle cipher = encrypt.getKey("/CF").getKeyIfDict("/StdCF");
            if (cipher.isDictionary() && cipher.getKey("/CFM").isName()) {
                facts.streamCipher = cipher.getKey("/CFM").getName();
            }
            QPDFObjectHandle metadata = encrypt.getKey("/EncryptMetadata");
            // A missing or non-boolean /EncryptMetadata counts as true, the PDF default.
            facts.encryptMetadata = !metadata.isBool() || metadata.getBoolValue();
            // /P is stored signed (e.g. -4); the cast keeps its low 32 bits, so -4 becomes
            // 0xFFFFFFFC.
            facts.P = static_cast<std::uint32_t>(encrypt.getKey("/P").getIntValue());
            facts.userPasswordMatched = pdf.userPasswordMatched();
            facts.ownerPasswordMatched = pdf.ownerPasswordMatched();
        }
        facts.linearized = pdf.isLinearized();
        // The page count is taken from this list, one decoded content string per page.
        for (auto& page : pdf.getAllPages()) {
            std::string content;
            Pl_String sink("page content", nullptr, content);
            QPDFPageObjectHelper(page).pipeContents(&sink);
            facts.pageContents.push_back(content);
        }
        facts.pages = static_cast<int>(facts.pageContents.size());
    } catch (const std::exception& error) {
        facts.error = error.what();
    }
    return facts;
}

// Both pipes are close-on-exec; the dup2 actions give the child copies on stdout and stderr that
// survive exec. The parent closes its write ends after spawning, so reads reach end of file once
// the child and its copies are gone.
ProgramResult RunProgram(const std::vector<std::string>& argv) {
    ProgramResult result;
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.err = std::strerror(errno);
        return result;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = std::strerror(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns an error number instead of setting errno; on failure the read loop is
    // skipped but the pipes are still closed.
    const int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Both pipes are polled together so a child that fills one pipe cannot stall while the parent
    // waits on the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (spawned == 0 && open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // The child never started, so there is nothing to wait for.
    if (spawned != 0) {
        result.err = std::string("cannot run ") + argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal reports 128 plus the signal number, as shells do; SIGKILL (9)
    // gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Only pdfinfo's exit code decides opened; a nonzero exit copies its stderr into error.
PopplerFacts ReadWithPoppler(const std::string& path, const std::string& password, bool asOwner) {
    PopplerFacts facts;
    std::vector<std::string> passwordArgs;
    if (!password.empty()) {
        passwordArgs = {asOwner ? "-opw" : "-upw", password};
    }
    std::vector<std::string> info = {"pdfinfo"};
    info.insert(info.end(), passwordArgs.begin(), passwordArgs.end());
    info.push_back(path);
    const ProgramResult infoResult = RunProgram(info);
    if (infoResult.exitCode != 0) {
        facts.error = infoResult.err;
        return facts;
    }
    facts.opened = true;
    const auto values = KeyValueLines(infoResult.out, ':');
    const auto value = [&values](const std::string& key) {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    const std::string encrypted = value("Encrypted");
    // The value is read as a "yes" prefix followed by name:yes flags and an "algorithm:" entry
    // ended by ')'.
    facts.encrypted = encrypted.rfind("yes", 0) == 0;
    const auto flag = [&encrypted](const std::string& name) {
        return encrypted.find(name + ":yes") != std::string::npos;
    };
    // An unencrypted file grants every right.
    facts.print = !facts.encrypted || flag("print");
    facts.copy = !facts.encrypted || flag("copy");
    facts.change = !facts.encrypted || flag("change");
    facts.addNotes = !facts.encrypted || flag("addNotes");
    if (const auto at = encrypted.find("algorithm:"); at != std::string::npos) {
        // 10 is the length of "algorithm:"; the name runs to the next ')', or to the end of the
        // value when there is none, because substr clamps the count.
        facts.algorithm = encrypted.substr(at + 10, encrypted.find(')', at) - at - 10);
    }
    facts.linearized = value("Optimized") == "yes";
    facts.pages = ToInt(value("Pages"));

    std::vector<std::string> text = {"pdftotext"};
    text.insert(text.end(), passwordArgs.begin(), passwordArgs.end());
    text.push_back(path);
    text.push_back("-");
    // The "-" argument sends the text to stdout; pdftotext's exit code is ignored and whatever it
    // printed is kept.
    facts.text = RunProgram(text).out;
    return facts;
}

MupdfFacts ReadWithMupdf(const std::string& path, const std::string& password) {
    MupdfFacts facts;
    // The password is always passed, even when empty, as the script's second argument.
    const ProgramResult run = RunProgram({"mutool", "run", MutoolScriptPath(), path, password});
    if (run.exitCode != 0) {
        facts.error = run.err;
        return facts;
    }
    const auto values = KeyValueLines(run.out, '=');
    const auto value = [&values](const std::string& key) {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    facts.opened = true;
    facts.needsPassword = value("needsPassword") == "true";
    facts.authenticated = value("authenticated") == "true";
    facts.encrypted = value("encrypted") == "true";
    facts.R = ToInt(value("R"));
    facts.V = ToInt(value("V"));
    facts.keyLengthBits = ToInt(value("Length"));
    facts.streamCipher = value("CFM");
    try {
        // P stays signed; text stoll cannot parse leaves it 0.
        facts.P = value("P").empty() ? 0 : std::stoll(value("P"));
    } catch (const std::exception&) {
        facts.P = 0;
    }
    facts.print = value("print") == "true";
    facts.copy = value("copy") == "true";
    facts.edit = value("edit") == "true";
    facts.annotate = value("annotate") == "true";
    facts.pages = ToInt(value("pages"));
    // Text is drawn only with an accepted password; otherwise it stays empty.
    if (facts.authenticated) {
        std::vector<std::string> draw = {"mutool", "draw", "-q", "-F", "txt"};
        if (!password.empty()) {
            draw.push_back("-p");
            draw.push_back(password);
        }
        draw.push_back(path);
        facts.text = RunProgram(draw).out;
    }
    return facts;
}

// blank becomes true only after some output, so leading white space is dropped, and a space is
// written only before the next visible character, so trailing white space is dropped too. Example:
// "  a \n\f b " becomes "a b".
std::string NormalizedText(const std::string& text) {
    std::string normalized;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = !normalized.empty();
            continue;
        }
        if (blank) {
            normalized.push_back(' ');
            blank = false;
        }
        normalized.push_back(c);
    }
    return normalized;
}
