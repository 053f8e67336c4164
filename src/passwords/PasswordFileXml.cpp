/*
 * Checks and writes the XML form of the password file with TinyXML. Texts are screened by
 * XmlTextProblem, which walks them one code point at a time through Utf8CharacterLength. A record
 * becomes a "record" element with four children, and a new document gets a declaration, a
 * "records" root and its comment. WriteXmlWithRecords prints the document once with a random
 * marker record as the root's last child, cuts that print where the marker's own print appears,
 * and streams each record from the source into the gap, so only one record is held at a time.
 * TinyXML's FILE-based printing is captured through an in-memory FILE stream.
 */
#include "passwords/PasswordFileXml.h"

#include "passwords/BoundedXml.h"
#include "passwords/PasswordRecords.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

using namespace passwordfile_detail;

namespace {

// What `print` writes to a FILE, as TinyXML prints it (LF line ends).
bool PrintedText(const std::function<bool(std::FILE*)>& print, std::string& text) {
    // open_memstream allocates and grows `buffer` itself; `buffer` and `size` may only be read
    // after the stream is flushed or closed, which is why the copy waits for fclose.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = ::open_memstream(&buffer, &size);
    if (memory == nullptr) {
        return false;
    }
    const bool printed = print(memory);
    const bool closed = std::fclose(memory) == 0;
    // Ownership is taken after fclose, so the buffer is freed on every return below, the failing
    // ones included.
    const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
    if (!printed || !closed || buffer == nullptr) {
        return false;
    }
    text.assign(buffer, size);
    return true;
}

bool PrintedDocument(const TiXmlDocument& document, std::string& text) {
    return PrintedText([&](std::FILE* file) { return document.SaveFile(file); }, text);
}

// A record as the root's child prints it.
bool PrintedRecord(const RecordTexts& record, std::string& text) {
    // The element and its four children are freed when this scope ends; only their printed text is
    // kept.
    const std::unique_ptr<TiXmlElement> element(NewXmlRecord(record));
    return PrintedText(
        [&](std::FILE* file) {
            // Depth 1 indents the record as a child of the root, so its text matches the way it
            // appears inside the printed document. Write errors show only through ferror.
            element->Print(file, 1);
            return std::ferror(file) == 0;
        },
        text);
}

}  // namespace

namespace passwordfile_detail {

std::string XmlTextProblem(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t code = 0;
        const std::size_t length = Utf8CharacterLength(text, i, &code);
        if (length == 0) {
            return kReasonNotUtf8;
        }
        // Below 0x20 only tab, LF and CR are XML characters; U+FFFE and U+FFFF are refused as
        // well.
        if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE ||
            code == 0xFFFF) {
            return kReasonControlCharacters;
        }
        i += length;
    }
    return {};
}

TiXmlElement* NewXmlRecord(const RecordTexts& record) {
    auto* element = new TiXmlElement("record");
    // The children are linked in this order, so every record prints time, filepath, password_open
    // and password_perms.
    const std::pair<const char*, const std::string*> fields[] = {
        {"time", &record.time},
        {"filepath", &record.path},
        {"password_open", &record.openPassword},
        {"password_perms", &record.permissionsPassword},
    };
    for (const auto& [name, value] : fields) {
        auto* child = new TiXmlElement(name);
        child->LinkEndChild(new TiXmlText(value->c_str()));
        element->LinkEndChild(child);
    }
    return element;
}

void NewXmlDocument(TiXmlDocument& document) {
    // Clearing first means a reused document keeps nothing of its earlier content.
    document.Clear();
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* records = new TiXmlElement("records");
    document.LinkEndChild(records);
    records->LinkEndChild(new TiXmlComment(kPasswordFileComment));
}

bool WriteXmlWithRecords(TiXmlDocument& document, const RecordSource& next, const bool& failed,
                         BufferedWriter& out) {
    RecordTexts record;
    std::string text;
    // With no records at all the document is printed whole, unless the source reported a failure
    // while looking for the first one.
    if (!next(record)) {
        if (failed || !PrintedDocument(document, text)) {
            return false;
        }
        out.PutCrLf(text);
        return true;
    }
    // The random token makes it unlikely that an existing record prints the same text as the
    // marker, which the split below depends on.
    std::random_device random;
    const std::string token =
        "sealbatch-marker-" + std::to_string(random()) + "-" + std::to_string(random());
    const RecordTexts marker{token, token, token, token};
    TiXmlElement* root = document.RootElement();
    // The marker is linked as the last child, the same place the streamed records take.
    TiXmlNode* markerNode = root->LinkEndChild(NewXmlRecord(marker));
    std::string markerText;
    const bool printed = PrintedDocument(document, text) && PrintedRecord(marker, markerText);
    // The marker is removed before any result is checked, so `document` is left as it came on
    // every path.
    root->RemoveChild(markerNode);
    // rfind finds the marker's print that lies last in the text, where the last child stands.
    const auto at = printed ? text.rfind(markerText) : std::string::npos;
    if (at == std::string::npos) {
        return false;
    }
    out.PutCrLf(text.substr(0, at));
    bool first = true;
    std::string recordText;
    do {
        if (!PrintedRecord(record, recordText)) {
            return false;
        }
        if (!first) {
            // Records after the first are preceded by a line end so that each starts on its own
            // line; PutCrLf writes it as CR LF.
            out.PutCrLf("\n");
        }
        out.PutCrLf(recordText);
        first = false;
    } while (next(record));
    // `failed` is read only after next returns false, because a read error also ends the stream.
    // The closing tail is then withheld, so a cut record list gets no end.
    if (failed) {
        return false;
    }
    out.PutCrLf(text.substr(at + markerText.size()));
    return true;
}

// The reason is copied out only when the caller asked for it.
bool LoadXmlDocument(const std::string& path, TiXmlDocument& document, std::string* reason) {
    std::string why;
    const bool loaded = LoadXmlFile(path, document, why, false);
    if (reason != nullptr) {
        *reason = why;
    }
    return loaded;
}

}  // namespace passwordfile_detail

// Decodes the UTF-8 sequence starting at `at`, which must be below text.size(). It returns the
// byte length, 1 to 4, with the code point in `code` when one is given, and 0 when the sequence is
// invalid. For C3 A9 the lead gives length 2 and value 0x03; the continuation makes it (0x03 << 6)
// | 0x29 = 0xE9, which is at least 0x80, so the result is 2 with U+00E9.
std::size_t Utf8CharacterLength(const std::string& text, std::size_t at, std::uint32_t* code) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (byte < 0x80) {
        length = 1;
        value = byte;
    } else if ((byte & 0xE0) == 0xC0) {
        length = 2;
        value = byte & 0x1Fu;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3;
        value = byte & 0x0Fu;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4;
        value = byte & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    // These are the smallest values each length may encode, indexed by length. C0 80 decodes to 0,
    // which is below 0x80, so it is refused as overlong.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if ((length > 1 && value < smallest[length]) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    if (code != nullptr) {
        *code = value;
    }
    return length;
}
