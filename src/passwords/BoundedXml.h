// Parsing XML files the user hands over (password files read back or appended to) within
// bounds: TinyXML parses nested elements by recursion, so a file nested deep enough would exhaust
// the stack; its text is therefore measured first, without recursion, and refused when it nests
// deeper than any password file does by far.
#pragma once

#include <tinyxml.h>

#include <string>

// A password file nests three deep (records, record, its texts).
inline constexpr int kDeepestXmlNesting = 64;

// Why TinyXML must not parse `text` (up to its first NUL), as a clause for a message, or empty
// when it may: "it nests elements deeper than 64 levels" when TinyXML would nest elements deeper
// than `deepest` while parsing it (measured as TinyXML parses, without recursion), and "it is not
// valid UTF-8" when a byte that starts a multi-byte character lacks its continuation bytes, which
// TinyXML would step over whatever they are. Text past a point where TinyXML stops with an error
// may be measured too, which can only refuse a file that TinyXML refuses anyway.
std::string XmlStructureProblem(const std::string& text, int deepest);

// Reads the XML file at `path` (a regular file of at most kLargestBatchFile bytes; see
// ReadRegularFileWithin) and parses it into `document` as TinyXML's LoadFile would (line ends
// made LF first), keeping the white space inside texts exactly as stored. False with `reason`
// set, as a clause for "Can't read <path>: <reason>." ("it is a folder", "it nests elements
// deeper than 64 levels", "Error reading end tag. (line 3, column 5)", "it has no root
// element"), and `document` cleared, when it cannot be read or parsed or has no root element.
// With `followLinks` false, a symbolic link at `path` is refused.
bool LoadXmlFile(const std::string& path, TiXmlDocument& document, std::string& reason,
                 bool followLinks = true);
