#include "passwords/PasswordSource.h"

#include "passwords/PasswordRecords.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

namespace {

constexpr std::size_t kLongestPassword = 255;
constexpr const char* kFileColumn = "file";

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string ColumnKey(const std::string& name) {
    std::string key = Trimmed(name);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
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

// Why `password` cannot be used as the `what` of `input`, or an empty string.
std::string PasswordProblem(const std::string& password, const char* what, const std::string& input,
                            const std::string& where) {
    if (password.empty()) {
        return "The data source gives " + input + " an empty " + what + " (" + where + ").";
    }
    if (password.find_first_of(" \t") == 0 || password.find_last_of(" \t") == password.size() - 1) {
        return "The " + std::string(what) + " of " + input +
               " begins or ends with a blank, which security would drop (" + where + ").";
    }
    if (password.size() > kLongestPassword) {
        return "The " + std::string(what) + " of " + input + " is longer than 255 bytes (" + where +
               ").";
    }
    return {};
}

}  // namespace

bool PasswordSource::Load(const std::string& file, const StandardSecuritySettings& security,
                          bool wantOpen, bool wantPermissions, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "Can't read the password data source " + file + ": " + std::strerror(errno) + ".";
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return Parse(content.str(), file, security, wantOpen, wantPermissions, error);
}

bool PasswordSource::Parse(const std::string& text, const std::string& file,
                           const StandardSecuritySettings& security, bool wantOpen,
                           bool wantPermissions, std::string& error) {
    file_ = file;
    wantOpen_ = wantOpen;
    wantPermissions_ = wantPermissions;
    rows_.clear();
    std::vector<CsvRow> rows;
    // Spreadsheets often save UTF-8 with a byte order mark, which is not part of the header.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const bool marked = text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
    if (!ParseCsvRows(marked ? text.substr(kByteOrderMark.size()) : text, rows, error)) {
        error = "The password data source " + file + " is not valid CSV: " + error;
        return false;
    }
    if (rows.empty()) {
        error = "The password data source " + file + " is empty; it needs a header row.";
        return false;
    }
    const std::string openColumn = ColumnKey(
        security.PasswordField.empty() ? kDefaultOpenPasswordColumn : security.PasswordField);
    const std::string permissionsColumn =
        ColumnKey(security.PermPasswordField.empty() ? kDefaultPermissionsPasswordColumn
                                                     : security.PermPasswordField);
    std::multimap<std::string, std::size_t> columns;
    const auto& header = rows.front().fields;
    for (std::size_t i = 0; i < header.size(); ++i) {
        columns.emplace(ColumnKey(header[i].value), i);
    }
    const auto column = [&](const std::string& name, bool wanted, std::size_t& index) {
        const auto found = columns.find(name);
        if (wanted && columns.count(name) > 1) {
            error = "The password data source " + file + " has the column \"" + name +
                    "\" more than once in its header row.";
            return false;
        }
        if (found == columns.end()) {
            if (wanted) {
                error = "The password data source " + file + " has no column \"" + name +
                        "\" in its header row.";
            }
            return !wanted;
        }
        index = found->second;
        return true;
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t fileIndex = kNone;
    std::size_t openIndex = kNone;
    std::size_t permissionsIndex = kNone;
    if (!column(kFileColumn, true, fileIndex) || !column(openColumn, wantOpen, openIndex) ||
        !column(permissionsColumn, wantPermissions, permissionsIndex)) {
        return false;
    }
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const CsvRow& row = rows[r];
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
            supplied.error =
                ambiguous
                    ? "The password data source " + file_ + " names " + name + ", but " +
                          std::to_string(inputsNamed[name]) +
                          " documents of the batch have that name; name " + input + " by its path."
                    : "The password data source " + file_ + " has no passwords for " + input + ".";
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
            problem = PasswordProblem(row.openPassword, "open password", input, where);
        }
        if (problem.empty() && wantPermissions_) {
            problem =
                PasswordProblem(row.permissionsPassword, "permissions password", input, where);
        }
        if (problem.empty() && wantOpen_ && wantPermissions_ &&
            row.openPassword == row.permissionsPassword) {
            problem = "The open and permissions passwords of " + input +
                      " are the same, so the restrictions would not hold (" + where + ").";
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
    for (const auto& [password, lines] : linesOfPassword) {
        if (lines.size() > 1) {
            notes.push_back("The password data source " + file_ +
                            " gives the same password on lines " + Lines(lines) + ".");
        }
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
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        // A name several documents share is reported with each of them by Match.
        if (!used[r] && inputsNamed[rows_[r].file] < 2) {
            notes.push_back("The password data source " + file_ + ", line " +
                            std::to_string(rows_[r].line) + ": " + rows_[r].file +
                            " is not a document of this batch.");
        }
    }
    return notes;
}
