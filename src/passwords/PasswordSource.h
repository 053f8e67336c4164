// Passwords supplied by the user in a CSV data source instead of generated ones.
//
// The file has a header row. Column "file" names the document: its input path, or its file name
// alone when no other document of the batch has that name. The passwords come from the columns
// named by PasswordField and PermPasswordField, or "open_password" and "permissions_password"
// when those are empty. Column names are matched without regard to case, blanks and
// underscores; other columns are ignored. Fields are separated by commas, or by semicolons when
// the header row has semicolons and no comma. Rows without any text are skipped.
#pragma once

#include "settings/BatchSettings.h"

#include <string>
#include <vector>

inline constexpr const char* kDefaultOpenPasswordColumn = "open_password";
inline constexpr const char* kDefaultPermissionsPasswordColumn = "permissions_password";

class PasswordSource {
  public:
    // Reads the data source at `file` for a batch that wants an open password (`wantOpen`)
    // and/or a permissions password (`wantPermissions`); the column names come from `security`.
    // False with `error` set, naming the file and line, when the file cannot be read (a folder,
    // pipe or device, or larger than kLargestBatchFile, is not read), has a line longer than
    // 64 KiB or one that is not UTF-8 (a leading byte order mark is taken), has no header, lacks
    // the "file" column or a wanted password column (the message lists the columns read), has a row
    // with fewer fields than the header, a row that names no file, or bad quoting.
    bool Load(const std::string& file, const StandardSecuritySettings& security, bool wantOpen,
              bool wantPermissions, std::string& error);
    // The same from CSV text; `file` only names it in messages.
    bool Parse(const std::string& text, const std::string& file,
               const StandardSecuritySettings& security, bool wantOpen, bool wantPermissions,
               std::string& error);

    // The passwords of each input path, in the order given. A document is refused (found false)
    // when no row names it, when two rows name it, when its name alone is used but several
    // inputs share that name, when a wanted password is empty, when a password has leading or
    // trailing blanks (the security handler would drop them and the record would not open the
    // copy), holds a control character (a NUL would end it there; the reason names the line and
    // column) or is longer than 255 bytes, holds a character that AES-128 security cannot hold
    // (outside PDFDocEncoding) when the settings ask for AES-128, and when both passwords are
    // wanted and equal (the restrictions would not hold).
    std::vector<SuppliedPasswords> Match(const std::vector<std::string>& inputs) const;

    // Notes for the user, one for each kind: a password column that rows fill but the run does
    // not take (naming how to take it), passwords given on more than one line (by the lines that
    // hold them, without the passwords), and rows that name no document of the batch (after
    // Match). Each names its first few lines, however many rows it is about.
    std::vector<std::string> Notes(const std::vector<std::string>& inputs) const;

  private:
    struct Row {
        std::string file;
        std::string openPassword;
        std::string permissionsPassword;
        int line = 0;
    };
    // A password column that the header has and rows fill, but the run does not take.
    struct UnusedColumn {
        std::string column;  // as the header names it
        const char* what;    // "open password" or "permissions password"
        const char* use;     // how a run takes it
        std::vector<int> lines;
    };
    std::string file_;
    std::string openColumn_;  // as the header names it, for messages
    std::string permissionsColumn_;
    bool wantOpen_ = false;
    bool wantPermissions_ = false;
    bool aes256_ = false;
    std::vector<Row> rows_;
    std::vector<UnusedColumn> unusedColumns_;

    std::vector<std::vector<std::size_t>> RowsOfInputs(
        const std::vector<std::string>& inputs) const;
};

// Whether a run takes the open and the permissions password from a data source: the password is
// wanted (Policy.Has...Password) and its Policy.Security.UseDataSourceFor... switch is set.
bool TakesOpenPasswordFromSource(const BatchSettings& settings);
bool TakesPermissionsPasswordFromSource(const BatchSettings& settings);

// Reads the data source `file` for the passwords `settings` take from one and gives
// settings.SuppliedPasswordsByInput the passwords of each input; `notes` gets the source's notes.
// False with `error` set (PasswordSource::Load's words) when the file cannot be used.
bool SupplyPasswordsFrom(BatchSettings& settings, const std::string& file,
                         const std::vector<std::string>& inputs, std::vector<std::string>& notes,
                         std::string& error);

// Why the data source a run would read (Policy.Security.DataSourceFile) cannot be used, in
// PasswordSource::Load's words, or empty; also empty when the settings take no password from it.
std::string PasswordSourceProblem(const BatchSettings& settings);
