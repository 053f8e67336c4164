// The CSV password file: its record lines and the stream a run appends to.
#pragma once

#include "passwords/PasswordFileInternal.h"

#include <cstdio>
#include <string>

namespace passwordfile_detail {

// A record as a CSV line, ended by CR LF: passwords always quoted, other fields only when needed.
std::string CsvLine(const RecordTexts& record);

// Ends a line that an earlier failure left torn, so that the next record starts a line of its
// own. False when the file could not be read or written.
bool EndTornLine(int fd);

// Opens the CSV file for appending; a new file gets mode 0600.
std::FILE* OpenCsvForAppending(const std::string& path);

// Syncs and closes the CSV stream a run appends to, if any; `closedCleanly` becomes false when
// that failed.
void CloseCsvStream(BatchSettings& settings, bool& closedCleanly);

}  // namespace passwordfile_detail
