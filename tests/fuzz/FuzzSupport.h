// Shared pieces of the fuzz targets: a private folder for the files a reader is handed, and a
// check that stops the run like a crash, so that the fuzzer keeps the input that broke a rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A folder of this process for the files of one input, on a memory file system where there is
// one; made on first use and removed at exit.
const std::string& FuzzFolder();

// Writes `size` bytes of `data` to `name` in FuzzFolder() (replacing what was there) and returns
// its path.
std::string WriteFuzzFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// The bytes of the file at `path` (empty when it cannot be read).
std::string ReadFuzzFile(const std::string& path);

// Removes every file of FuzzFolder(), so that one input never sees what another left.
void ClearFuzzFolder();

struct StoredPasswordRecord;
// True when every text of `records` is one an XML 1.0 password file can hold.
bool XmlRecordsWellFormed(const std::vector<StoredPasswordRecord>& records);

// Aborts with `rule` on standard error when `holds` is false: a broken promise is a finding.
void FuzzRequire(bool holds, const char* rule);
