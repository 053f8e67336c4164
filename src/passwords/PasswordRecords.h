// Reading back what was written: CSV rows, and the records of a CSV or XML password file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The length of the UTF-8 character at `at` (1 for ASCII) with its code point in `code`, or 0
// when the bytes there are not UTF-8 (overlong, a surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8CharacterLength(const std::string& text, std::size_t at,
                                std::uint32_t* code = nullptr);

// One CSV field and whether it stood between double quotes.
struct CsvField {
    std::string value;
    bool quoted = false;
};

struct CsvRow {
    std::vector<CsvField> fields;
    int line = 0;  // line number where the row starts, from 1
};

// Splits `text` into rows of fields separated by `separator` (a comma unless told). A field may
// be quoted, with inner double quotes doubled, and may then hold separators and line ends. Lines
// end in LF or CR LF; empty lines are skipped. False with `error` set (naming the line) for a quote
// that never closes or text after a closing quote.
bool ParseCsvRows(const std::string& text, std::vector<CsvRow>& rows, std::string& error,
                  char separator = ',');

// A CSV field between double quotes, inner quotes doubled.
std::string QuotedCsvField(const std::string& field);
// A CSV field as it is unless a reader would split or misread it (a comma, double quote, CR or
// LF), then quoted.
std::string PlainCsvField(const std::string& field);

// One record of a password file.
struct StoredPasswordRecord {
    std::string time;
    std::string path;
    std::string openPassword;
    std::string permissionsPassword;
    std::string where;  // "line 3" or "record 3", for messages
};

// Reads every record of the password file at `file`: XML when its name ends in "xml" in any
// case, also before a number (".xml.1", a kept previous file), CSV otherwise. A CSV line needs at
// least four fields; with more, the fields between the time and the two passwords are one path that
// held commas unquoted. False with `error` set when the file cannot be read or is not a password
// file.
bool ReadPasswordRecords(const std::string& file, std::vector<StoredPasswordRecord>& records,
                         std::string& error);
