// The input list of `secure --files-from`: the paths to secure, one a line or NUL-separated, from
// a file or a pipe.
#pragma once

#include <string>
#include <vector>

// Reads the input list `file` ("-": standard input, whatever it is) and appends its paths to
// `inputs`: one path a line (a CR before the line end is dropped, empty lines skipped), or
// NUL-separated. A regular file or a pipe is read (a pipe without a writer reads as empty, never
// blocks the open); a folder or device is refused. Reading stops with an error at an entry
// longer than 4096 bytes (no path is) or past kLargestBatchFile bytes in all, so that an endless
// source such as /dev/zero on standard input ends. False with `error` set ("can't read the input
// list <file>: <reason>." or "the input list <file>, line 3 is longer than 4096 bytes; no path
// is that long.").
bool ReadInputList(const std::string& file, bool nulSeparated, std::vector<std::string>& inputs,
                   std::string& error);
