// Whether a run's password file lies where it is handed out with the copies.
#pragma once

#include <string>

// A one-line warning when the clear password file lies inside the output folder (handed out with
// the copies) or inside the input folder of a folder run (`inputFolder`, empty for files named
// one by one), at any depth, links resolved; empty otherwise, and for an encrypted file, which
// keeps its passwords from whoever gets it.
std::string ExposedPasswordFileWarning(const std::string& passwordFile,
                                       const std::string& outputFolder,
                                       const std::string& inputFolder);
