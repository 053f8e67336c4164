// The XML password file: which texts it can hold, its records, and writing it with the records
// of a run streamed in.
#pragma once

#include "passwords/PasswordFileInternal.h"
#include "passwords/PasswordFileReplacement.h"

#include <tinyxml.h>

#include <string>

namespace passwordfile_detail {

// A record whose texts pass this check prints as well-formed XML 1.0.
std::string XmlTextProblem(const std::string& text);

// A new "record" element holding the record's four texts; the caller owns it.
TiXmlElement* NewXmlRecord(const RecordTexts& record);

// Makes `document` a new, empty password file: declaration, "records" and its comment.
void NewXmlDocument(TiXmlDocument& document);

// Writes `document` as TinyXML's SaveFile prints it with the records of `next` added as the
// root's last children, every line end as CR LF, holding one record at a time: the document is
// printed once with a marker record in their place, and the records are printed where the
// marker stands. `failed` tells when the source could not be read.
bool WriteXmlWithRecords(TiXmlDocument& document, const RecordSource& next, const bool& failed,
                         BufferedWriter& out);

// Parses an XML password file within the bounds of LoadXmlFile, keeping the white space inside
// texts exactly as stored; `reason` (when given) says why it could not.
bool LoadXmlDocument(const std::string& path, TiXmlDocument& document,
                     std::string* reason = nullptr);

}  // namespace passwordfile_detail
