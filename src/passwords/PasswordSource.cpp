#include "passwords/PasswordSource.h"

#include "passwords/EncryptedFile.h"
#include "passwords/PasswordRecords.h"
#include "platform/Files.h"
#include "platform/Translation.h"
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
        return FillIn(Tr("one column {0} (no comma or semicolon separates columns)"), {names});
    }
    return FillIn(separator == ';' ? Tr("the columns {0} (separated by semicolons)")
                                   : Tr("the columns {0} (separated by commas)"),
                  {names});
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
        const std::string line = std::to_string(lines[i]);
        if (i == 0) {
            text = line;
        } else if (i + 1 == lines.size()) {
            // TRANSLATORS: the last two of a list of line numbers ("2, 5 and 9").
            text = FillIn(Tr("{0} and {1}"), {text, line});
        } else {
            text.append(", ").append(line);
        }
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
    // TRANSLATORS: in the sentences below, {0} is "open password" or "permissions password",
    // {1} the document, {2} where in the data source ("<file>, line 3"), {3} the column's name.
    const std::string kind = Tr(what);
    if (password.empty()) {
        return FillIn(Tr("The data source gives {1} an empty {0} ({2})."), {kind, input, where});
    }
    if (password.find_first_of(" \t") == 0 || password.find_last_of(" \t") == password.size() - 1) {
        return FillIn(Tr("The {0} of {1} begins or ends with a blank, which security would drop "
                         "({2})."),
                      {kind, input, where});
    }
    if (const std::string control = ControlCharacterIn(password); !control.empty()) {
        // TRANSLATORS: {4} is the character's code, such as 0x1B.
        return FillIn(Tr("The {0} of {1} holds the control character {4}, which a password cannot "
                         "hold ({2}, column \"{3}\")."),
                      {kind, input, where, column, control});
    }
    if (password.size() > kLongestPassword) {
        return FillIn(Tr("The {0} of {1} is longer than 255 bytes ({2})."), {kind, input, where});
    }
    if (const std::string outside = CharacterOutsidePdfDocEncoding(password);
        !aes256 && !outside.empty()) {
        // TRANSLATORS: {4} is the character AES-128 cannot hold.
        return FillIn(Tr("The {0} of {1} holds \"{4}\", which AES-128 security cannot hold ({2}, "
                         "column \"{3}\"); AES-256 security takes it: use --aes256 (or the setting "
                         "Policy.Security.UseAes256)."),
                      {kind, input, where, column, outside});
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
        error = FillIn(Tr("Can't read the password data source {0}: {1}."),
                       {file, ReadRefusalReason(outcome, kLargestBatchFile, readError)});
        return false;
    }
    // A list of supplied passwords may stay encrypted; its clear text stays in memory.
    if (std::string reason; !DecryptIfEncrypted(content, reason)) {
        error = FillIn(Tr("Can't read the password data source {0}: {1}."), {file, reason});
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
            // TRANSLATORS: {0} is the data source, {1} a line number, {2} a size ("64 KiB").
            error = FillIn(Tr("The password data source {0}, line {1} is longer than {2}."),
                           {file, std::to_string(line), SizeText(kLongestSourceLine)});
            return false;
        }
        // Passwords are recorded as given and typed into readers as UTF-8: bytes of another
        // encoding would give copies that no typed password opens.
        if (!IsUtf8(std::string_view(text).substr(start, end - start))) {
            error = FillIn(Tr("The password data source {0}, line {1} is not UTF-8 text; save the "
                              "file as UTF-8 (CSV UTF-8) and run again."),
                           {file, std::to_string(line)});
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
        error = FillIn(Tr("The password data source {0} is not valid CSV: {1}"), {file, error});
        return false;
    }
    if (rows.empty()) {
        error = FillIn(Tr("The password data source {0} is empty; it needs a header row."), {file});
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
            error = FillIn(Tr("The password data source {0} has the column \"{1}\" more than once "
                              "in its header row."),
                           {file, name});
            return false;
        }
        if (found == columns.end()) {
            if (wanted) {
                // TRANSLATORS: {2} is the columns the header holds ("the columns "a", "b"
                // (separated by commas)").
                error = FillIn(Tr("The password data source {0} has no column \"{1}\" in its "
                                  "header row, which holds {2}."),
                               {file, name, ColumnsRead(header, separator)});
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
    noteIfUnused(openColumn, wantOpen, TR_NOOP("open password"),
                 TR_NOOP("--open-password (or the setting Policy.HasOpenPassword)"));
    noteIfUnused(permissionsColumn, wantPermissions, TR_NOOP("permissions password"),
                 TR_NOOP("--permissions-password (or the setting Policy.HasPermissionPassword)"));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const CsvRow& row = rows[r];
        if (IsBlankRow(row)) {
            continue;
        }
        if (row.fields.size() < header.size()) {
            // TRANSLATORS: {2} is the number of fields on the line, {3} in the header.
            error = FillIn(Tr("The password data source {0}, line {1}: {2} fields where the header "
                              "has {3}."),
                           {file, std::to_string(row.line), std::to_string(row.fields.size()),
                            std::to_string(header.size())});
            return false;
        }
        Row parsed;
        parsed.line = row.line;
        parsed.file = Trimmed(row.fields[fileIndex].value);
        if (parsed.file.empty()) {
            error = FillIn(Tr("The password data source {0}, line {1}: the file column is empty."),
                           {file, std::to_string(row.line)});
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
            // TRANSLATORS: {0} is the data source, {1} a file name, {2} how many documents have
            // it (always more than one), {3} the document.
            supplied.error =
                ambiguous ? FillIn(Tr("The password data source {0} names {1}, but {2} documents "
                                      "of the batch have that name; name {3} by its path."),
                                   {file_, name, std::to_string(inputsNamed[name]), input})
                          : FillIn(Tr("The password data source {0} has no passwords for {1}."),
                                   {file_, input});
            continue;
        }
        if (rows.size() > 1) {
            std::vector<int> lines;
            for (std::size_t r : rows) {
                lines.push_back(rows_[r].line);
            }
            supplied.error = FillIn(Tr("The password data source {0} names {1} more than once "
                                       "(lines {2})."),
                                    {file_, input, Lines(lines)});
            continue;
        }
        const Row& row = rows_[rows.front()];
        const std::string where = FillIn(Tr("{0}, line {1}"), {file_, std::to_string(row.line)});
        std::string problem;
        if (wantOpen_) {
            problem = PasswordProblem(row.openPassword, TR_NOOP("open password"), openColumn_,
                                      input, where, aes256_);
        }
        if (problem.empty() && wantPermissions_) {
            problem = PasswordProblem(row.permissionsPassword, TR_NOOP("permissions password"),
                                      permissionsColumn_, input, where, aes256_);
        }
        if (problem.empty() && wantOpen_ && wantPermissions_ &&
            row.openPassword == row.permissionsPassword) {
            problem = FillIn(Tr("The open and permissions passwords of {0} are the same, so the "
                                "restrictions would not hold ({1})."),
                             {input, where});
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
        // TRANSLATORS: {0} is the data source, {1} the column, {2} its line numbers, {3} "open
        // password" or "permissions password", {4} the option or setting that takes it.
        notes.push_back(FillIn(
            TrCount("The password data source {0} fills the column \"{1}\" "
                    "(line {2}), but this run takes no {3}, so the column is "
                    "not used; to use it, give {4}.",
                    "The password data source {0} fills the column \"{1}\" "
                    "(lines {2}), but this run takes no {3}, so the column is "
                    "not used; to use it, give {4}.",
                    unused.lines.size()),
            {file_, unused.column, FirstLines(unused.lines), Tr(unused.what), Tr(unused.use)}));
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
        // TRANSLATORS: {0} is the data source, {1} the line numbers, {2} how many lines.
        notes.push_back(FillIn(shared[0].size() > kLinesNamed
                                   ? Tr("The password data source {0} gives the same password on "
                                        "{2} lines: {1}.")
                                   : Tr("The password data source {0} gives the same password on "
                                        "lines {1}."),
                               {file_, FirstLines(shared[0]), std::to_string(shared[0].size())}));
    } else if (shared.size() > 1) {
        std::string groups;
        for (std::size_t i = 0; i < std::min(shared.size(), kLinesNamed); ++i) {
            groups += (i == 0 ? "" : "; ") + FirstLines(shared[i]);
        }
        // TRANSLATORS: {0} is the data source, {1} how many passwords (always more than one),
        // {2} their groups of line numbers.
        notes.push_back(FillIn(Tr("The password data source {0} gives {1} passwords on more than "
                                  "one line each: lines {2}."),
                               {file_, std::to_string(shared.size()),
                                groups + (shared.size() > kLinesNamed ? "; ..." : "")}));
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
        notes.push_back(FillIn(Tr("The password data source {0}, line {1}: {2} is not a document "
                                  "of this batch."),
                               {file_, std::to_string(row.line), row.file}));
    } else if (strays.size() > 1) {
        std::string named;
        for (std::size_t i = 0; i < std::min(strays.size(), kLinesNamed); ++i) {
            const Row& row = rows_[strays[i]];
            named += (i == 0 ? "" : ", ") + std::to_string(row.line) + " (" + row.file + ")";
        }
        // TRANSLATORS: {0} is the data source, {1} how many rows (always more than one), {2}
        // their line numbers and files.
        notes.push_back(FillIn(Tr("The password data source {0} has {1} rows whose file is not a "
                                  "document of this batch: lines {2}."),
                               {file_, std::to_string(strays.size()),
                                named + (strays.size() > kLinesNamed ? ", ..." : "")}));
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
        return Tr(
            "No password data source is chosen: name the CSV file the passwords are taken "
            "from.");
    }
    PasswordSource source;
    std::string error;
    source.Load(file, settings.Policy.Security, open, permissions, error);
    return error;
}
