#include "passwords/PasswordSource.h"

#include "passwords/EncryptedFile.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"
#include "settings/RunOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>

namespace {

constexpr std::size_t kLongestPassword = 255;
constexpr const char* kFileColumn = "file";
// No row of a data source needs more; a longer line is not one the user meant.
constexpr std::size_t kLongestSourceLine = std::size_t{64} * 1024;
// How many lines a note names before it only counts them.
constexpr std::size_t kLinesNamed = 5;

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A column name as it is matched: "Open Password", "open_password" and "OPENPASSWORD" are one.
std::string ColumnKey(const std::string& name) {
    std::string key;
    for (const char c : name) {
        if (c != ' ' && c != '\t' && c != '_') {
            key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return key;
}

// The separator of a data source: a semicolon when the header row has one and no comma, as
// spreadsheets save CSV where the comma is the decimal sign; else a comma.
char SeparatorOf(std::string_view text) {
    const std::string_view header = text.substr(0, text.find('\n'));
    return header.find(',') == std::string_view::npos && header.find(';') != std::string_view::npos
               ? ';'
               : ',';
}

// The header's columns for a message: "the columns "a", "b" (separated by commas)".
std::string ColumnsRead(const std::vector<CsvField>& header, char separator) {
    std::string names;
    for (std::size_t i = 0; i < header.size(); ++i) {
        names += (i == 0 ? "\"" : ", \"") + Trimmed(header[i].value) + "\"";
    }
    if (header.size() == 1) {
        return "one column " + names + " (no comma or semicolon separates columns)";
    }
    return "the columns " + names +
           (separator == ';' ? " (separated by semicolons)" : " (separated by commas)");
}

// A row without any text, as spreadsheets leave below the data (",,").
bool IsBlankRow(const CsvRow& row) {
    return std::all_of(row.fields.begin(), row.fields.end(),
                       [](const CsvField& field) { return Trimmed(field.value).empty(); });
}

std::string NormalPath(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(std::filesystem::path(path), ignored)
        .lexically_normal()
        .string();
}

std::string FileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lines(const std::vector<int>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == lines.size() ? " and " : ", ") + std::to_string(lines[i]);
    }
    return text;
}

// Lines as Lines does, but past kLinesNamed only the first ones and "..." ("2, 3, 4, 5, 6, ...").
std::string FirstLines(const std::vector<int>& lines) {
    if (lines.size() <= kLinesNamed) {
        return Lines(lines);
    }
    std::string text;
    for (std::size_t i = 0; i < kLinesNamed; ++i) {
        text += std::to_string(lines[i]) + ", ";
    }
    return text + "...";
}

// The first control character of `text` (C0, DEL, or C1 in UTF-8), as "0x1B", or empty. The
// security handler takes a password up to a NUL, and a control character cannot be typed where
// the password is asked for.
std::string ControlCharacterIn(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        unsigned code = byte < 0x20 || byte == 0x7F ? byte : 0x100;
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            code = next >= 0x80 && next <= 0x9F ? next : code;
        }
        if (code < 0x100) {
            constexpr const char* kDigits = "0123456789ABCDEF";
            return std::string("0x") + kDigits[code >> 4] + kDigits[code & 0xF];
        }
    }
    return {};
}

// Whether `code` is a character of PDFDocEncoding, the encoding that AES-128 security (revision
// 4) takes passwords in. ASCII and Latin-1 from U+00A1 (but the soft hyphen) keep their codes;
// these are the others it has.
bool IsPdfDocEncodingCharacter(std::uint32_t code) {
    static constexpr std::array<std::uint32_t, 40> kOutsideLatin1 = {
        0x0131, 0x0141, 0x0142, 0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E,
        0x0192, 0x02C6, 0x02C7, 0x02D8, 0x02D9, 0x02DA, 0x02DB, 0x02DC, 0x02DD, 0x2013,
        0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022,
        0x2026, 0x2030, 0x2039, 0x203A, 0x2044, 0x20AC, 0x2122, 0x2212, 0xFB01, 0xFB02};
    if (code < 0x80 || (code >= 0xA1 && code <= 0xFF)) {
        return code != 0xAD;
    }
    return std::binary_search(kOutsideLatin1.begin(), kOutsideLatin1.end(), code);
}

// The first character of `text` (UTF-8) that PDFDocEncoding lacks, or an empty string.
std::string CharacterOutsidePdfDocEncoding(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = Utf8CharacterLength(text, i, &code);
        if (length == 0) {
            return text.substr(i, 1);
        }
        if (!IsPdfDocEncodingCharacter(code)) {
            return text.substr(i, length);
        }
        i += length;
    }
    return {};
}

// Why `password`, from `column`, cannot be used as the `what` of `input` with AES-256 security
// (`aes256`) or AES-128, or an empty string.
std::string PasswordProblem(const std::string& password, const char* what,
                            const std::string& column, const std::string& input,
                            const std::string& where, bool aes256) {
    if (password.empty()) {
        return "The data source gives " + input + " an empty " + what + " (" + where + ").";
    }
    if (password.find_first_of(" \t") == 0 || password.find_last_of(" \t") == password.size() - 1) {
        return "The " + std::string(what) + " of " + input +
               " begins or ends with a blank, which security would drop (" + where + ").";
    }
    if (const std::string control = ControlCharacterIn(password); !control.empty()) {
        return "The " + std::string(what) + " of " + input + " holds the control character " +
               control + ", which a password cannot hold (" + where + ", column \"" + column +
               "\").";
    }
    if (password.size() > kLongestPassword) {
        return "The " + std::string(what) + " of " + input + " is longer than 255 bytes (" + where +
               ").";
    }
    if (const std::string outside = CharacterOutsidePdfDocEncoding(password);
        !aes256 && !outside.empty()) {
        return "The " + std::string(what) + " of " + input + " holds \"" + outside +
               "\", which AES-128 security cannot hold (" + where + ", column \"" + column +
               "\"); AES-256 security takes it: use --aes256 (or the setting "
               "Policy.Security.UseAes256).";
    }
    return {};
}

}  // namespace

bool PasswordSource::Load(const std::string& file, const StandardSecuritySettings& security,
                          bool wantOpen, bool wantPermissions, std::string& error) {
    std::string content;
    int readError = 0;
    const ReadOutcome outcome = ReadRegularFileWithin(file, kLargestBatchFile, content, &readError);
    if (outcome != ReadOutcome::kRead) {
        error = "Can't read the password data source " + file + ": " +
                ReadRefusalReason(outcome, kLargestBatchFile, readError) + ".";
        return false;
    }
    // A list of supplied passwords may stay encrypted; its clear text stays in memory.
    if (std::string reason; !DecryptIfEncrypted(content, reason)) {
        error = "Can't read the password data source " + file + ": " + reason + ".";
        return false;
    }
    return Parse(content, file, security, wantOpen, wantPermissions, error);
}

bool PasswordSource::Parse(const std::string& text, const std::string& file,
                           const StandardSecuritySettings& security, bool wantOpen,
                           bool wantPermissions, std::string& error) {
    file_ = file;
    wantOpen_ = wantOpen;
    wantPermissions_ = wantPermissions;
    aes256_ = security.UseAes256;
    rows_.clear();
    unusedColumns_.clear();
    int line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end - start > kLongestSourceLine) {
            error = "The password data source " + file + ", line " + std::to_string(line) +
                    " is longer than " + SizeText(kLongestSourceLine) + ".";
            return false;
        }
        // Passwords are recorded as given and typed into readers as UTF-8: bytes of another
        // encoding would give copies that no typed password opens.
        if (!IsUtf8(std::string_view(text).substr(start, end - start))) {
            error = "The password data source " + file + ", line " + std::to_string(line) +
                    " is not UTF-8 text; save the file as UTF-8 (CSV UTF-8) and run again.";
            return false;
        }
        start = end + 1;
    }
    std::vector<CsvRow> rows;
    // Spreadsheets often save UTF-8 with a byte order mark, which is not part of the header.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const bool marked = text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
    const std::string unmarked = marked ? text.substr(kByteOrderMark.size()) : text;
    const char separator = SeparatorOf(unmarked);
    if (!ParseCsvRows(unmarked, rows, error, separator)) {
        error = "The password data source " + file + " is not valid CSV: " + error;
        return false;
    }
    if (rows.empty()) {
        error = "The password data source " + file + " is empty; it needs a header row.";
        return false;
    }
    // As the settings name them, for messages; matched by ColumnKey.
    const std::string openColumn = Trimmed(
        security.PasswordField.empty() ? kDefaultOpenPasswordColumn : security.PasswordField);
    const std::string permissionsColumn =
        Trimmed(security.PermPasswordField.empty() ? kDefaultPermissionsPasswordColumn
                                                   : security.PermPasswordField);
    std::multimap<std::string, std::size_t> columns;
    const auto& header = rows.front().fields;
    for (std::size_t i = 0; i < header.size(); ++i) {
        columns.emplace(ColumnKey(header[i].value), i);
    }
    const auto column = [&](const std::string& name, bool wanted, std::size_t& index) {
        const auto found = columns.find(ColumnKey(name));
        if (wanted && columns.count(ColumnKey(name)) > 1) {
            error = "The password data source " + file + " has the column \"" + name +
                    "\" more than once in its header row.";
            return false;
        }
        if (found == columns.end()) {
            if (wanted) {
                error = "The password data source " + file + " has no column \"" + name +
                        "\" in its header row, which holds " + ColumnsRead(header, separator) + ".";
            }
            return !wanted;
        }
        index = found->second;
        return true;
    };
    const auto headerName = [&](std::size_t index) { return Trimmed(header[index].value); };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t fileIndex = kNone;
    std::size_t openIndex = kNone;
    std::size_t permissionsIndex = kNone;
    if (!column(kFileColumn, true, fileIndex) || !column(openColumn, wantOpen, openIndex) ||
        !column(permissionsColumn, wantPermissions, permissionsIndex)) {
        return false;
    }
    openColumn_ = wantOpen ? headerName(openIndex) : std::string();
    permissionsColumn_ = wantPermissions ? headerName(permissionsIndex) : std::string();
    const auto noteIfUnused = [&](const std::string& name, bool wanted, const char* what,
                                  const char* use) {
        const auto found = columns.find(ColumnKey(name));
        if (wanted || found == columns.end()) {
            return;
        }
        UnusedColumn unused{headerName(found->second), what, use, {}};
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const auto& fields = rows[r].fields;
            if (found->second < fields.size() && !fields[found->second].value.empty()) {
                unused.lines.push_back(rows[r].line);
            }
        }
        if (!unused.lines.empty()) {
            unusedColumns_.push_back(std::move(unused));
        }
    };
    noteIfUnused(openColumn, wantOpen, "open password",
                 "--open-password (or the setting Policy.HasOpenPassword)");
    noteIfUnused(permissionsColumn, wantPermissions, "permissions password",
                 "--permissions-password (or the setting Policy.HasPermissionPassword)");
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const CsvRow& row = rows[r];
        if (IsBlankRow(row)) {
            continue;
        }
        if (row.fields.size() < header.size()) {
            error = "The password data source " + file + ", line " + std::to_string(row.line) +
                    ": " + std::to_string(row.fields.size()) + " fields where the header has " +
                    std::to_string(header.size()) + ".";
            return false;
        }
        Row parsed;
        parsed.line = row.line;
        parsed.file = Trimmed(row.fields[fileIndex].value);
        if (parsed.file.empty()) {
            error = "The password data source " + file + ", line " + std::to_string(row.line) +
                    ": the file column is empty.";
            return false;
        }
        if (wantOpen) {
            parsed.openPassword = row.fields[openIndex].value;
        }
        if (wantPermissions) {
            parsed.permissionsPassword = row.fields[permissionsIndex].value;
        }
        rows_.push_back(std::move(parsed));
    }
    return true;
}

std::vector<std::vector<std::size_t>> PasswordSource::RowsOfInputs(
    const std::vector<std::string>& inputs) const {
    std::map<std::string, int> inputsNamed;
    std::vector<std::string> normalInputs;
    for (const auto& input : inputs) {
        ++inputsNamed[FileName(input)];
        normalInputs.push_back(NormalPath(input));
    }
    std::vector<std::vector<std::size_t>> matches(inputs.size());
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const std::string& named = rows_[r].file;
        const bool nameOnly = named.find('/') == std::string::npos;
        const std::string normal = NormalPath(named);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const bool byPath = named == inputs[i] || normal == normalInputs[i];
            const bool byName = nameOnly && named == FileName(inputs[i]) && inputsNamed[named] == 1;
            if (byPath || byName) {
                matches[i].push_back(r);
            }
        }
    }
    return matches;
}

std::vector<SuppliedPasswords> PasswordSource::Match(const std::vector<std::string>& inputs) const {
    std::map<std::string, int> inputsNamed;
    for (const auto& input : inputs) {
        ++inputsNamed[FileName(input)];
    }
    const auto matches = RowsOfInputs(inputs);
    std::vector<SuppliedPasswords> result(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        SuppliedPasswords& supplied = result[i];
        const auto& rows = matches[i];
        if (rows.empty()) {
            const std::string name = FileName(input);
            const bool ambiguous = inputsNamed[name] > 1 &&
                                   std::any_of(rows_.begin(), rows_.end(),
                                               [&](const Row& row) { return row.file == name; });
            supplied.error = std::string("The password data source ").append(file_);
            if (ambiguous) {
                supplied.error.append(" names ")
                    .append(name)
                    .append(", but ")
                    .append(std::to_string(inputsNamed[name]))
                    .append(" documents of the batch have that name; name ")
                    .append(input)
                    .append(" by its path.");
            } else {
                supplied.error.append(" has no passwords for ").append(input).append(".");
            }
            continue;
        }
        if (rows.size() > 1) {
            std::vector<int> lines;
            for (std::size_t r : rows) {
                lines.push_back(rows_[r].line);
            }
            supplied.error = "The password data source " + file_ + " names " + input +
                             " more than once (lines " + Lines(lines) + ").";
            continue;
        }
        const Row& row = rows_[rows.front()];
        const std::string where = file_ + ", line " + std::to_string(row.line);
        std::string problem;
        if (wantOpen_) {
            problem = PasswordProblem(row.openPassword, "open password", openColumn_, input, where,
                                      aes256_);
        }
        if (problem.empty() && wantPermissions_) {
            problem = PasswordProblem(row.permissionsPassword, "permissions password",
                                      permissionsColumn_, input, where, aes256_);
        }
        if (problem.empty() && wantOpen_ && wantPermissions_ &&
            row.openPassword == row.permissionsPassword) {
            problem = std::string("The open and permissions passwords of ")
                          .append(input)
                          .append(" are the same, so the restrictions would not hold (")
                          .append(where)
                          .append(").");
        }
        if (!problem.empty()) {
            supplied.error = problem;
            continue;
        }
        supplied.found = true;
        supplied.openPassword = row.openPassword;
        supplied.permissionsPassword = row.permissionsPassword;
    }
    return result;
}

std::vector<std::string> PasswordSource::Notes(const std::vector<std::string>& inputs) const {
    std::vector<std::string> notes;
    for (const UnusedColumn& unused : unusedColumns_) {
        notes.push_back("The password data source " + file_ + " fills the column \"" +
                        unused.column + "\" (" + (unused.lines.size() == 1 ? "line " : "lines ") +
                        FirstLines(unused.lines) + "), but this run takes no " + unused.what +
                        ", so the column is not used; to use it, give " + unused.use + ".");
    }
    std::map<std::string, std::vector<int>> linesOfPassword;
    for (const Row& row : rows_) {
        for (const std::string* password : {&row.openPassword, &row.permissionsPassword}) {
            if (!password->empty()) {
                auto& lines = linesOfPassword[*password];
                if (lines.empty() || lines.back() != row.line) {
                    lines.push_back(row.line);
                }
            }
        }
    }
    std::vector<std::vector<int>> shared;
    for (auto& [password, lines] : linesOfPassword) {
        if (lines.size() > 1) {
            shared.push_back(std::move(lines));
        }
    }
    std::sort(shared.begin(), shared.end());
    if (shared.size() == 1) {
        notes.push_back("The password data source " + file_ + " gives the same password on " +
                        (shared[0].size() > kLinesNamed
                             ? std::to_string(shared[0].size()) + " lines: "
                             : std::string("lines ")) +
                        FirstLines(shared[0]) + ".");
    } else if (shared.size() > 1) {
        std::string groups;
        for (std::size_t i = 0; i < std::min(shared.size(), kLinesNamed); ++i) {
            groups += (i == 0 ? "" : "; ") + FirstLines(shared[i]);
        }
        notes.push_back("The password data source " + file_ + " gives " +
                        std::to_string(shared.size()) +
                        " passwords on more than one line each: lines " + groups +
                        (shared.size() > kLinesNamed ? "; ..." : "") + ".");
    }
    const auto matches = RowsOfInputs(inputs);
    std::vector<bool> used(rows_.size(), false);
    for (const auto& rows : matches) {
        for (std::size_t r : rows) {
            used[r] = true;
        }
    }
    std::map<std::string, int> inputsNamed;
    for (const auto& input : inputs) {
        ++inputsNamed[FileName(input)];
    }
    std::vector<std::size_t> strays;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        // A name several documents share is reported with each of them by Match.
        if (!used[r] && inputsNamed[rows_[r].file] < 2) {
            strays.push_back(r);
        }
    }
    if (strays.size() == 1) {
        const Row& row = rows_[strays.front()];
        notes.push_back("The password data source " + file_ + ", line " + std::to_string(row.line) +
                        ": " + row.file + " is not a document of this batch.");
    } else if (strays.size() > 1) {
        std::string named;
        for (std::size_t i = 0; i < std::min(strays.size(), kLinesNamed); ++i) {
            const Row& row = rows_[strays[i]];
            named += (i == 0 ? "" : ", ") + std::to_string(row.line) + " (" + row.file + ")";
        }
        notes.push_back("The password data source " + file_ + " has " +
                        std::to_string(strays.size()) +
                        " rows whose file is not a document of this batch: lines " + named +
                        (strays.size() > kLinesNamed ? ", ..." : "") + ".");
    }
    return notes;
}

bool TakesOpenPasswordFromSource(const BatchSettings& settings) {
    return settings.Policy.HasOpenPassword && settings.Policy.Security.UseDataSourceForOpenPassword;
}

bool TakesPermissionsPasswordFromSource(const BatchSettings& settings) {
    return settings.Policy.HasPermissionPassword &&
           settings.Policy.Security.UseDataSourceForPermissionsPassword;
}

bool SupplyPasswordsFrom(BatchSettings& settings, const std::string& file,
                         const std::vector<std::string>& inputs, std::vector<std::string>& notes,
                         std::string& error) {
    PasswordSource source;
    if (!source.Load(file, settings.Policy.Security, TakesOpenPasswordFromSource(settings),
                     TakesPermissionsPasswordFromSource(settings), error)) {
        return false;
    }
    const auto supplied = source.Match(inputs);
    settings.SuppliedPasswordsByInput.clear();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        settings.SuppliedPasswordsByInput[inputs[i]] = supplied[i];
    }
    notes = source.Notes(inputs);
    return true;
}

std::string PasswordSourceProblem(const BatchSettings& settings) {
    const bool open = TakesOpenPasswordFromSource(settings);
    const bool permissions = TakesPermissionsPasswordFromSource(settings);
    if (!open && !permissions) {
        return {};
    }
    const std::string& file = settings.Policy.Security.DataSourceFile;
    if (file.empty()) {
        return "No password data source is chosen: name the CSV file the passwords are taken from.";
    }
    PasswordSource source;
    std::string error;
    source.Load(file, settings.Policy.Security, open, permissions, error);
    return error;
}
