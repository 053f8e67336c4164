// The settings file: BatchSettings stored as a host cabinet that the host serialises. The
// record's Load and Save (declared in BatchSettings.h) are built on these helpers.
#pragma once

#include <HostAbi.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Where the settings are kept: the application-data folder + "/Quorvane/Sealbatch/Sealbatch.cfs".
// When the folder is unknown the path starts at "/Quorvane".
std::string SettingsFilePath();

// The longest text a setting takes (StoredValueProblem): the longest custom pattern that a
// password can use whole.
inline constexpr std::size_t kLongestSettingText = 65535;
// The largest settings file that is read: seven texts of the longest kind fit several times over,
// even with every byte written as an escape.
inline constexpr std::uintmax_t kLargestSettingsFile = std::uintmax_t{8} << 20;

// Reads the cabinet stored at `path`; nullptr when the file cannot be opened or read, is larger
// than kLargestSettingsFile or is damaged. The caller owns the cabinet (HostDestroyCabinet).
HostCabinet ReadCabinetFile(const std::string& path);

// Writes `cabinet` to `path` (the host replaces the file only when everything was written);
// true when it was written and closed without a host failure. The cabinet stays the caller's.
bool WriteCabinetFile(const std::string& path, HostCabinet cabinet);

// The text stored under `key`, or `defaultValue` when the key is missing. Host calls: run inside
// a guarded region (the host raises when the key holds a value of another kind).
std::string GetCabinetString(HostCabinet cabinet, const char* key, const std::string& defaultValue);

// Stores `value` as a new host text under `key`; the cabinet takes the text over. False when
// `key` is null. Host calls: run inside a guarded region.
bool PutCabinetString(const char* key, HostCabinet cabinet, const std::string& value);
