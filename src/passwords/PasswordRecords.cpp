/*
 * Reads a password file back into StoredPasswordRecord values, choosing XML or CSV by the file's
 * name, and splits CSV text into rows for this reader and others. ReadPasswordRecords clears the
 * output, then IsXmlName picks ReadXmlRecords, which takes the child elements of each "record"
 * element, or ReadCsvRecords, which reads the whole file (decrypting it when encrypted) and splits
 * it with ParseCsvRows. Each record carries "record N" or "line N" for messages. Both readers stop
 * at the first bad record, leaving the records before it in the output.
 */
#include "passwords/PasswordRecords.h"

#include "passwords/BoundedXml.h"
#include "passwords/EncryptedFile.h"
#include "platform/Files.h"
#include "platform/Translation.h"

#include <algorithm>
#include <cctype>

namespace {

// A kept previous file "<name>.N" reads as its name would.
bool IsXmlName(const std::string& path) {
    std::string file = ClearNameOf(path);
    // Strips ".digits" only when the last '.' or '/' is a dot followed by at least one digit:
    // "a.xml.1" becomes "a.xml", while "a.xml." and "dir.2/x" stay as they are.
    if (const auto dot = file.find_last_of("./");
        dot != std::string::npos && file[dot] == '.' && dot + 1 < file.size() &&
        std::all_of(file.begin() + static_cast<std::ptrdiff_t>(dot) + 1, file.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; })) {
        file.resize(dot);
    }
    // Only the last three characters count, in any case, so "pw.XML" is XML; a name shorter than
    // three characters cannot match.
    std::string tail = file.size() < 3 ? file : file.substr(file.size() - 3);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == "xml";
}

bool ReadWhole(const std::string& file, std::string& bytes, std::string& error) {
    int readError = 0;
    // A file over kLargestBatchFile is refused, and ReadRefusalReason puts the refusal into words.
    const ReadOutcome outcome = ReadRegularFileWithin(file, kLargestBatchFile, bytes, &readError);
    if (outcome != ReadOutcome::kRead) {
        error = FillIn(Tr("Can't read {0}: {1}."),
                       {file, ReadRefusalReason(outcome, kLargestBatchFile, readError)});
        return false;
    }
    // An encrypted file is decrypted in place before it is parsed.
    if (std::string reason; !DecryptIfEncrypted(bytes, reason)) {
        error = FillIn(Tr("Can't read {0}: {1}."), {file, reason});
        return false;
    }
    return true;
}

// An absent child and one without text both read as an empty string.
std::string ChildText(const TiXmlElement& record, const char* name) {
    const TiXmlElement* child = record.FirstChildElement(name);
    if (child == nullptr || child->GetText() == nullptr) {
        return {};
    }
    return child->GetText();
}

bool ReadXmlRecords(const std::string& file, std::vector<StoredPasswordRecord>& records,
                    std::string& error) {
    TiXmlDocument document;
    if (std::string reason; !LoadXmlFile(file, document, reason)) {
        error = FillIn(Tr("Can't read {0}: {1}."), {file, reason});
        return false;
    }
    // Counts "record" elements from 1 so that messages can name them.
    int index = 0;
    for (const TiXmlElement* record = document.RootElement()->FirstChildElement("record");
         record != nullptr; record = record->NextSiblingElement("record")) {
        ++index;
        // Only filepath is required; a missing time or password element reads as empty.
        if (record->FirstChildElement("filepath") == nullptr) {
            error =
                FillIn(Tr("{0}, record {1}: no filepath element."), {file, std::to_string(index)});
            return false;
        }
        records.push_back({ChildText(*record, "time"), ChildText(*record, "filepath"),
                           ChildText(*record, "password_open"),
                           ChildText(*record, "password_perms"),
                           FillIn(Tr("record {0}"), {std::to_string(index)})});
    }
    return true;
}

bool ReadCsvRecords(const std::string& file, std::vector<StoredPasswordRecord>& records,
                    std::string& error) {
    std::string bytes;
    std::vector<CsvRow> rows;
    if (!ReadWhole(file, bytes, error)) {
        return false;
    }
    // ParseCsvRows has already named the line in `error`; the file name is put in front of it.
    if (!ParseCsvRows(bytes, rows, error)) {
        // TRANSLATORS: {0} is the password file, {1} where and why it is not CSV ("line 3: ...").
        error = FillIn(Tr("{0}, {1}"), {file, error});
        return false;
    }
    for (const auto& row : rows) {
        const auto& fields = row.fields;
        const std::string where = FillIn(Tr("line {0}"), {std::to_string(row.line)});
        if (fields.size() < 4) {
            error = FillIn(Tr("{0}, {1}: not a password record (time, path, open password, "
                              "permissions password)."),
                           {file, where});
            return false;
        }
        std::string path = fields[1].value;
        // Every field between the first and the last two is joined back with commas: for
        // "t,a,b,p,q", i takes only 2, giving the path "a,b", open password "p" and permissions
        // password "q".
        for (std::size_t i = 2; i + 2 < fields.size(); ++i) {
            path += "," + fields[i].value;
        }
        records.push_back(
            {fields[0].value, path, fields[fields.size() - 2].value, fields.back().value, where});
    }
    return true;
}

}  // namespace

// `line` also counts line feeds inside quoted fields, so row.line is the line where a row starts
// and errors name real lines.
bool ParseCsvRows(const std::string& text, std::vector<CsvRow>& rows, std::string& error,
                  char separator) {
    std::size_t i = 0;
    int line = 1;
    const std::size_t n = text.size();
    while (i < n) {
        CsvRow row;
        row.line = line;
        bool rowEnded = false;
        while (!rowEnded) {
            CsvField field;
            // Inside quotes, a doubled quote gives one quote; separators and line ends are kept as
            // text.
            if (i < n && text[i] == '"') {
                field.quoted = true;
                const int opened = line;
                ++i;
                for (;;) {
                    // Running out of text inside quotes names the line where the quote opened, not
                    // the last line.
                    if (i >= n) {
                        error = FillIn(Tr("line {0}: a quoted field never ends."),
                                       {std::to_string(opened)});
                        return false;
                    }
                    if (text[i] == '"') {
                        if (i + 1 < n && text[i + 1] == '"') {
                            field.value.push_back('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    line += text[i] == '\n' ? 1 : 0;
                    field.value.push_back(text[i++]);
                }
                // After a closing quote only the end of the text, a separator, LF, CR LF or a CR
                // at the very end may follow.
                if (i < n && text[i] != separator && text[i] != '\n' &&
                    !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') &&
                    !(text[i] == '\r' && i + 1 == n)) {
                    error =
                        FillIn(Tr("line {0}: text after a closing quote."), {std::to_string(line)});
                    return false;
                }
            } else {
                // A CR just before LF or at the end is dropped, so CR LF lines give the same
                // values as LF ones; a CR elsewhere stays in the value.
                while (i < n && text[i] != separator && text[i] != '\n') {
                    field.value.push_back(text[i++]);
                }
                if (!field.value.empty() && field.value.back() == '\r' &&
                    (i >= n || text[i] == '\n')) {
                    field.value.pop_back();
                }
            }
            if (i < n && text[i] == '\r') {
                ++i;  // only ever before the line feed, checked above
            }
            row.fields.push_back(std::move(field));
            // Text that ends without a line feed still closes its last row.
            if (i >= n) {
                rowEnded = true;
            } else if (text[i] == separator) {
                ++i;
            } else {
                ++i;  // line feed
                ++line;
                rowEnded = true;
            }
        }
        // A lone unquoted empty field is an empty line and is dropped; a row of "" or "," is kept.
        const bool empty =
            row.fields.size() == 1 && !row.fields[0].quoted && row.fields[0].value.empty();
        if (!empty) {
            rows.push_back(std::move(row));
        }
    }
    return true;
}

bool ReadPasswordRecords(const std::string& file, std::vector<StoredPasswordRecord>& records,
                         std::string& error) {
    // Emptied first so that the output holds only this file's records.
    records.clear();
    return IsXmlName(file) ? ReadXmlRecords(file, records, error)
                           : ReadCsvRecords(file, records, error);
}
