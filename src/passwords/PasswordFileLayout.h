// Whether an existing file is a password file of this product's layout, before a run writes to
// it.
#pragma once

#include <tinyxml.h>

#include <string>

namespace passwordfile_detail {

// Why a parsed XML file is not a password file, or empty: its root is "records", or holds
// "record" elements and no other element.
std::string XmlLayoutProblem(const TiXmlDocument& document);

// Why a parsed XML file holds text that XML readers refuse (TinyXML reads bytes that are not
// UTF-8, and control characters given as references), or empty. Appending would write it back.
std::string XmlTextsProblem(const TiXmlDocument& document);

// The records of the encrypted CSV password file at `path`, decrypted, each line ended (a line
// left torn gets its end); empty for a missing or empty file. False with `problem` set as a
// whole message when it cannot be read or decrypted, or is not a password file.
bool ReadClearCsvFile(const std::string& path, std::string& clear, std::string& problem);

// "Can't use <path> as a password file: <reason>"
std::string NotAPasswordFile(const std::string& path, const std::string& reason);

}  // namespace passwordfile_detail
