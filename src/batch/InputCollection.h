// The input documents of a run: a folder chosen in the host's folder dialog and scanned for PDF
// files, or files picked by the user.
#pragma once

#include <string>
#include <vector>

using PathList = std::vector<std::string>;

// The folder most recently chosen as input while the program runs; the next folder dialog
// starts there. Never stored.
std::string& LastInputFolder();

// Shows the host's folder dialog titled `title`, starting at `folder`. True when a folder was
// chosen; `folder` then holds it, exactly as the host gives it. On cancel `folder` is unchanged.
bool ChooseFolder(const std::string& title, std::string& folder);

// Appends to `list` every file of `folder` whose name ends in "." + `extension` (any case):
// first the folder's own files in directory order, then, when `recurse`, each subfolder's
// results in directory order, depth first. Names starting with '.' are hidden and skipped, as
// are folders whose names match. Symbolic links to files are listed; links to folders are not
// followed. A missing folder adds nothing.
void ScanFolder(const std::string& folder, const std::string& extension, PathList& list,
                bool recurse);

// Files and folders a scan leaves out: the run's own output folder and password file when they
// lie inside the input folder. Matched by identity, not by spelling.
struct ScanExclusions {
    std::vector<std::string> paths;
    // Filled by the scan: each excluded path it met, once.
    std::vector<std::string> skipped;
};

// What a scan of a run's input folder leaves out: the run's output folder, and its password file
// unless that is a PDF document; such a document stays an input, and the run then refuses to
// write records over it.
std::vector<std::string> RunResultsToLeaveOut(const std::string& outputFolder,
                                              const std::string& passwordFile);

// As above, leaving out everything in `exclusions.paths` (a folder with all it holds).
void ScanFolder(const std::string& folder, const std::string& extension, PathList& list,
                bool recurse, ScanExclusions& exclusions);
