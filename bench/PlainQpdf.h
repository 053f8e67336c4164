// The work of securing one document done with libqpdf alone, as the yardstick of our layers:
// open, encrypt with AES-128 (R4) and both passwords, write the output file.
#pragma once

#include <string>

void SecureWithPlainQpdf(const std::string& input, const std::string& output,
                         const std::string& openPassword, const std::string& permissionsPassword);
