#include "passwords/BoundedXml.h"

#include "passwords/EncryptedFile.h"

#include "platform/Files.h"
#include "platform/Translation.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace {

// The three-byte marks TinyXML skips with white space in UTF-8 text.
bool IsSkippedMark(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] == 0xEF && ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && u[2] == 0xBE) ||
                            (u[1] == 0xBF && u[2] == 0xBF));
}

bool IsSpace(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && std::isspace(byte) != 0;
}

// TinyXML takes every byte from 127 up for a letter.
bool IsNameStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) != 0 || c == '_';
}

bool IsNameChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalnum(byte) != 0 || c == '_' || c == '-' || c == '.' || c == ':';
}

bool StartsWith(const char* p, const char* tag, bool ignoreCase = false) {
    for (; *tag != '\0'; ++p, ++tag) {
        const bool same = ignoreCase ? std::tolower(static_cast<unsigned char>(*p)) ==
                                           std::tolower(static_cast<unsigned char>(*tag))
                                     : *p == *tag;
        if (*p == '\0' || !same) {
            return false;
        }
    }
    return true;
}

// Past white space between markup. TinyXML skips the three-byte marks there too, but only in text
// it takes for UTF-8, a guess this measure does not repeat: `markMet` is set on one instead.
const char* SkipSpace(const char* p, bool& markMet) {
    while (IsSpace(*p)) {
        ++p;
    }
    markMet = markMet || IsSkippedMark(p);
    return p;
}

// Past the first `end` after the opening `start` at `p`, or at the text's end without one.
const char* SkipPast(const char* p, const char* start, const char* end) {
    p += std::strlen(start);
    while (*p != '\0' && !StartsWith(p, end)) {
        ++p;
    }
    return *p == '\0' ? p : p + std::strlen(end);
}

// Past the character at `p` of a text or quoted value as TinyXML reads it, or nullptr where it
// stops. A character reference ("&#...;", "&#x...;") runs to the next ';' wherever that is, as
// long as the bytes after the last '#' or 'x' before it are digits: so it may hide markup.
const char* StepCharacter(const char* p) {
    if (*p != '&' || p[1] != '#' || p[2] == '\0') {
        return p + 1;  // named entities hold no markup
    }
    const bool hex = p[2] == 'x';
    if (hex && p[3] == '\0') {
        return nullptr;
    }
    const char* end = std::strchr(p + (hex ? 3 : 2), ';');
    if (end == nullptr) {
        return nullptr;
    }
    for (const char* q = end - 1; *q != (hex ? 'x' : '#'); --q) {
        if (hex ? std::isxdigit(static_cast<unsigned char>(*q)) == 0 : (*q < '0' || *q > '9')) {
            return nullptr;
        }
    }
    return end + 1;
}

// Past text up to `end` (not included), or nullptr where TinyXML stops.
const char* SkipText(const char* p, char end) {
    while (p != nullptr && *p != '\0' && *p != end) {
        p = StepCharacter(p);
    }
    return p;
}

// Past one attribute (name = value), or nullptr where TinyXML stops with an error.
const char* SkipAttribute(const char* p, bool& markMet) {
    p = SkipSpace(p, markMet);
    if (!IsNameStart(*p)) {
        return nullptr;
    }
    while (IsNameChar(*p)) {
        ++p;
    }
    p = SkipSpace(p, markMet);
    if (*p != '=') {
        return nullptr;
    }
    p = SkipSpace(p + 1, markMet);
    if (*p == '\'' || *p == '"') {
        const char quote = *p;
        p = SkipText(p + 1, quote);
        return p == nullptr || *p == '\0' ? nullptr : p + 1;
    }
    while (*p != '\0' && !IsSpace(*p) && *p != '/' && *p != '>') {
        if (*p == '\'' || *p == '"') {
            return nullptr;
        }
        ++p;
    }
    return *p == '\0' ? nullptr : p;
}

// Past an XML declaration at `p` ("<?xml"), or nullptr where TinyXML stops.
const char* SkipDeclaration(const char* p, bool& markMet) {
    p += 5;
    while (*p != '\0') {
        if (*p == '>') {
            return p + 1;
        }
        p = SkipSpace(p, markMet);
        if (*p == '\0') {
            return nullptr;
        }
        if (StartsWith(p, "version", true) || StartsWith(p, "encoding", true) ||
            StartsWith(p, "standalone", true)) {
            p = SkipAttribute(p, markMet);
            if (p == nullptr) {
                return nullptr;
            }
        } else {
            while (*p != '\0' && *p != '>' && !IsSpace(*p)) {
                ++p;
            }
        }
    }
    return nullptr;
}

// TinyXML steps over the continuation bytes of a multi-byte character whatever they are; true
// when every such byte is one, so that stepping byte by byte meets the same markup.
bool MultiByteCharactersComplete(const char* p) {
    while (*p != '\0') {
        const auto lead = static_cast<unsigned char>(*p++);
        const int continuations = lead >= 0xC2 && lead <= 0xDF   ? 1
                                  : lead >= 0xE0 && lead <= 0xEF ? 2
                                  : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                                 : 0;
        for (int i = 0; i < continuations; ++i, ++p) {
            if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::string XmlStructureProblem(const std::string& text, int deepest) {
    const char* p = text.c_str();
    if (!MultiByteCharactersComplete(p)) {
        return Tr("it is not valid UTF-8");
    }
    // The names of the elements TinyXML's recursion would be inside at `p`.
    std::vector<std::string> open;
    bool markMet = false;
    if (IsSkippedMark(p)) {
        p += 3;  // the byte order mark, which makes TinyXML take the text for UTF-8
    }
    for (;;) {
        bool markBetween = false;  // text inside an element may hold marks
        p = SkipSpace(p, markBetween);
        markMet = markMet || (markBetween && open.empty());
        if (markMet || *p == '\0') {
            break;
        }
        if (*p != '<') {
            if (open.empty()) {
                break;  // the document ends at text outside any element
            }
            p = SkipText(p, '<');
            if (p == nullptr) {
                break;
            }
            continue;
        }
        if (!open.empty() && StartsWith(p, "</")) {
            const std::string endTag = "</" + open.back() + ">";
            if (!StartsWith(p, endTag.c_str())) {
                break;
            }
            p += endTag.size();
            open.pop_back();
        } else if (StartsWith(p, "<?xml", true)) {
            p = SkipDeclaration(p, markMet);
        } else if (StartsWith(p, "<!--")) {
            p = SkipPast(p, "<!--", "-->");
        } else if (StartsWith(p, "<![CDATA[")) {
            p = SkipPast(p, "<![CDATA[", "]]>");
        } else if (IsNameStart(p[1]) && !StartsWith(p, "<!")) {
            // TinyXML parses this element one level below those still open.
            if (open.size() >= static_cast<std::size_t>(deepest)) {
                return FillIn(Tr("it nests elements deeper than {0} levels"),
                              {std::to_string(deepest)});
            }
            p = SkipSpace(p + 1, markMet);
            if (!IsNameStart(*p)) {
                break;
            }
            const char* name = p;
            while (IsNameChar(*p)) {
                ++p;
            }
            std::string elementName(name, p);
            for (;;) {
                p = SkipSpace(p, markMet);
                if (*p == '\0' || (*p == '/' && p[1] != '>')) {
                    p = nullptr;
                } else if (*p == '/') {
                    p += 2;
                } else if (*p == '>') {
                    ++p;
                    open.push_back(std::move(elementName));
                } else {
                    p = SkipAttribute(p, markMet);
                    if (p != nullptr) {
                        continue;
                    }
                }
                break;
            }
        } else {
            p = SkipPast(p, "<", ">");  // anything else TinyXML keeps as unknown up to its '>'
        }
        if (p == nullptr) {
            break;
        }
    }
    return markMet ? Tr("it has a byte order mark inside its markup") : std::string();
}

bool LoadXmlFile(const std::string& path, TiXmlDocument& document, std::string& reason,
                 bool followLinks) {
    document.Clear();
    std::string bytes;
    int error = 0;
    const ReadOutcome outcome =
        ReadRegularFileWithin(path, kLargestBatchFile, bytes, &error, followLinks);
    if (outcome != ReadOutcome::kRead) {
        reason = ReadRefusalReason(outcome, kLargestBatchFile, error);
        return false;
    }
    if (!DecryptIfEncrypted(bytes, reason)) {
        return false;
    }
    std::string text;
    text.reserve(bytes.size() + 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            text.push_back('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
        } else {
            text.push_back(bytes[i]);
        }
    }
    bytes.clear();
    reason = XmlStructureProblem(text, kDeepestXmlNesting);
    if (!reason.empty()) {
        return false;
    }
    // TinyXML may look a few bytes past the end of text that stops inside markup.
    text.append(4, '\0');
    const bool condensed = TiXmlBase::IsWhiteSpaceCondensed();
    TiXmlBase::SetCondenseWhiteSpace(false);
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    TiXmlBase::SetCondenseWhiteSpace(condensed);
    if (document.Error()) {
        std::string description = document.ErrorDesc();
        if (!description.empty() && description.back() == '.') {
            description.pop_back();
        }
        reason = description;
        if (document.ErrorRow() > 0) {
            // TRANSLATORS: {0} is the XML reader's (English) description of the fault.
            reason = FillIn(Tr("{0} (line {1}, column {2})"),
                            {description, std::to_string(document.ErrorRow()),
                             std::to_string(document.ErrorCol())});
        }
    } else if (document.RootElement() == nullptr) {
        reason = Tr("it has no root element");
    }
    if (!reason.empty()) {
        document.Clear();
        return false;
    }
    return true;
}
