/*
 * Decides whether an existing file can serve as a password file before a run writes to it. An XML
 * file is loaded and checked first for its layout, then for texts that XML readers refuse. For a
 * CSV file only the first 64 KiB are read, and its first non-empty line must look like a record.
 * An OpenPGP-wrapped CSV file is decrypted whole by ReadClearCsvFile, which also hands callers the
 * clear records to append after.
 */
#include "passwords/PasswordFileLayout.h"

#include "passwords/BoundedXml.h"
#include "passwords/PasswordFileInternal.h"
#include "passwords/PasswordFileXml.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"
#include "platform/Translation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

using namespace passwordfile_detail;

namespace {

// How much of a CSV file is read to tell whether it is a password file.
constexpr std::size_t kPasswordFileHeadSize = std::size_t{64} * 1024;

// "MM/DD/YY HH:MM:SS", as FormatRecordTime writes it.
bool IsRecordTime(std::string_view text) {
    constexpr std::string_view kShape = "00/00/00 00:00:00";
    // Each 0 in the shape takes any digit, and every other character must match exactly. So
    // 99/99/99 99:99:99 passes, because only the shape is checked, not the ranges.
    if (text.size() != kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

// Why the first bytes of a CSV file are not those of a password file, or empty. Only its first
// record is looked at: it starts with the time as written, or has an empty time and its four
// fields with the passwords quoted. A record cut short by a run that died still starts so.
std::string CsvHeadProblem(const std::string& head) {
    std::size_t start = 0;
    // Only the first non-empty line decides: past the empty-line skip, every way through the body
    // returns.
    for (int line = 1; start < head.size(); ++line) {
        const auto end = head.find('\n', start);
        // When no LF is left, npos as the length takes the rest of the head, so a line cut at the
        // 64 KiB boundary is still judged.
        std::string text = head.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? head.size() : end + 1;
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        if (text.empty()) {
            continue;
        }
        // 17 is the length of the time shape, and a comma must follow it. Whatever comes after
        // that comma is not looked at.
        if (text.size() > 17 && IsRecordTime(std::string_view(text).substr(0, 17)) &&
            text[17] == ',') {
            return {};
        }
        std::vector<CsvRow> rows;
        std::string ignored;
        // A record with an empty time starts with a comma. It must parse as one row of at least
        // four fields whose last two, the passwords, are quoted, as CsvLine always writes them.
        if (text.front() == ',' && ParseCsvRows(text, rows, ignored) && rows.size() == 1 &&
            rows[0].fields.size() >= 4 && rows[0].fields.back().quoted &&
            rows[0].fields[rows[0].fields.size() - 2].quoted) {
            return {};
        }
        return FillIn(Tr("its line {0} is not a password record (time as MM/DD/YY HH:MM:SS, path, "
                         "open password, permissions password)."),
                      {std::to_string(line)});
    }
    return {};
}

// The first bytes of the regular file at `path` (never through a link), up to `size`. False when
// it cannot be read.
bool ReadHead(const std::string& path, std::size_t size, std::string& head) {
    // O_NOFOLLOW refuses a link as the last name, and O_NONBLOCK keeps open from waiting on a FIFO
    // before fstat refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    head.resize(size);
    ssize_t got = -1;
    do {
        got = ::pread(fd, head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    // A failed read leaves the head empty, and a short file simply yields fewer bytes than size.
    head.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return got >= 0;
}

}  // namespace

namespace passwordfile_detail {

std::string XmlLayoutProblem(const TiXmlDocument& document) {
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) {
        return Tr("it has no root element.");
    }
    // What verify reads: every record names its copy.
    int index = 0;
    // Records are numbered from 1 in the message. This check comes before the root-name test, so
    // even a records root is refused when one record lacks filepath.
    for (const TiXmlElement* record = root->FirstChildElement("record"); record != nullptr;
         record = record->NextSiblingElement("record")) {
        ++index;
        if (record->FirstChildElement("filepath") == nullptr) {
            return FillIn(Tr("its record {0} has no filepath element, so the copy it belongs to "
                             "is unknown."),
                          {std::to_string(index)});
        }
    }
    // The root name is escaped because it goes into messages. Escaping leaves records unchanged,
    // so the comparison still holds.
    const std::string rootName = ShownText(root->ValueStr());
    if (rootName == "records") {
        return {};
    }
    const TiXmlElement* child = root->FirstChildElement();
    for (; child != nullptr; child = child->NextSiblingElement()) {
        // Under any other root, a single non-record child element refuses the file.
        // FirstChildElement skips comments and text, so those never count.
        if (child->ValueStr() != "record") {
            // TRANSLATORS: {0} and {1} are XML element names; the names in <> stay as they are.
            return FillIn(Tr("its root element <{0}> holds <{1}>, not password records (<record> "
                             "with time, filepath, password_open and password_perms)."),
                          {rootName, ShownText(child->ValueStr())});
        }
    }
    // A foreign root with no child element is refused as well. Under another name, only a root
    // holding at least one record and nothing else passes.
    if (root->FirstChildElement() == nullptr) {
        return FillIn(Tr("its root element is <{0}>, not <records>, and holds no password record."),
                      {rootName});
    }
    return {};
}

std::string XmlTextsProblem(const TiXmlDocument& document) {
    // An explicit stack walks the whole tree without recursion, so deep nesting cannot exhaust the
    // call stack. Siblings are popped in reverse order, so the problem reported is not always the
    // first one in the file.
    std::vector<const TiXmlNode*> pending = {&document};
    while (!pending.empty()) {
        const TiXmlNode* node = pending.back();
        pending.pop_back();
        // TinyXML reads a declaration's values loosely and prints them back unescaped.
        if (const TiXmlDeclaration* declaration = node->ToDeclaration()) {
            for (const char* value :
                 {declaration->Version(), declaration->Encoding(), declaration->Standalone()}) {
                // Version, encoding and standalone may hold only letters, digits, dot, underscore
                // and hyphen, and an empty value passes.
                if (std::string_view(value).find_first_not_of(
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
                    std::string_view::npos) {
                    return FillIn(Tr("its XML declaration on line {0} is damaged."),
                                  {std::to_string(node->Row())});
                }
            }
        }
        // The node's own value, such as a tag name, text or comment, is checked. Elements also add
        // each attribute's name and value.
        std::vector<std::string> texts = {node->ValueStr()};
        if (const TiXmlElement* element = node->ToElement()) {
            for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
                 attribute = attribute->Next()) {
                texts.push_back(attribute->NameTStr());
                texts.push_back(attribute->ValueStr());
            }
        }
        for (const auto& text : texts) {
            if (const std::string problem = XmlTextProblem(text); !problem.empty()) {
                // kReasonNotUtf8 picks the UTF-8 message; any other non-empty reason is reported
                // as a forbidden control character.
                return FillIn(problem == kReasonNotUtf8
                                  ? Tr("its line {0} holds text that is not valid UTF-8, which "
                                       "XML readers refuse.")
                                  : Tr("its line {0} holds a control character that XML cannot "
                                       "hold, which XML readers refuse."),
                              {std::to_string(node->Row())});
            }
        }
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            pending.push_back(child);
        }
    }
    return {};
}

bool ReadClearCsvFile(const std::string& path, std::string& clear, std::string& problem) {
    clear.clear();
    const ReadResult read = ReadRegularFile(path, clear);
    // A missing file is no problem: clear stays empty and the run starts the file afresh.
    if (read == ReadResult::Missing) {
        return true;
    }
    std::string reason;
    // When neither step gave a reason, the text of errno as the failing step left it stands in.
    if (read != ReadResult::Read || !DecryptIfEncrypted(clear, reason)) {
        problem = FormatMessage(Tr(kMessageCantLoadPasswordFile),
                                path + ": " + (reason.empty() ? ErrnoReason(errno) : reason));
        return false;
    }
    // Only the first 64 KiB of the clear text are judged, the same span ReadHead gives an
    // unencrypted file, and a refused text is wiped.
    if (std::string head = CsvHeadProblem(clear.substr(0, kPasswordFileHeadSize)); !head.empty()) {
        WipeText(clear);
        problem = NotAPasswordFile(path, head);
        return false;
    }
    // A file that ends mid-line gets CR LF, so records appended after this prefix start a line of
    // their own. An empty file stays empty.
    if (!clear.empty() && clear.back() != '\n') {
        clear += "\r\n";
    }
    return true;
}

std::string NotAPasswordFile(const std::string& path, const std::string& reason) {
    return FillIn(Tr("Can't use {0} as a password file: {1}"), {path, reason});
}

}  // namespace passwordfile_detail

std::string PasswordFileLayoutProblem(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a link, like an empty or missing file, gets no check here.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        return {};  // nothing there to lose, or refused for its kind
    }
    // The layout problem is reported before the text problem, and the text check runs only on a
    // document whose layout passed.
    if (NamesXmlFile(path)) {
        TiXmlDocument document;
        if (std::string reason; !LoadXmlDocument(path, document, &reason)) {
            return FormatMessage(Tr(kMessageCantLoadPasswordFile), path + ": " + reason);
        }
        std::string problem = XmlLayoutProblem(document);
        if (problem.empty()) {
            problem = XmlTextsProblem(document);
        }
        return problem.empty() ? problem : NotAPasswordFile(path, problem);
    }
    std::string head;
    if (!ReadHead(path, kPasswordFileHeadSize, head)) {
        return FormatMessage(Tr(kMessageCantLoadPasswordFile), path + ": " + ErrnoReason(errno));
    }
    // An encrypted head cannot be judged as read, so the whole file is decrypted and checked. Head
    // serves as the buffer for the clear text, which is wiped straight after.
    if (LooksLikeOpenPgpMessage(head)) {
        std::string problem;
        ReadClearCsvFile(path, head, problem);
        WipeText(head);
        return problem;
    }
    const std::string problem = CsvHeadProblem(head);
    return problem.empty() ? problem : NotAPasswordFile(path, problem);
}
