// Readers that check PDF results: libqpdf, and two independent code bases run as programs
// (poppler's pdfinfo/pdftotext and mupdf's mutool), so that libqpdf does not only check itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What libqpdf reads from a file opened with `password` (empty: none).
struct QpdfFacts {
    bool opened = false;
    std::string error;  // why it did not open
    std::string version;
    bool encrypted = false;
    int R = 0;
    int V = 0;
    int keyLengthBits = 0;     // /Length of the encryption dictionary
    std::string streamCipher;  // /CFM of the stream crypt filter, e.g. "/AESV2"
    bool encryptMetadata = true;
    std::uint32_t P = 0;
    bool userPasswordMatched = false;
    bool ownerPasswordMatched = false;
    bool linearized = false;
    int pages = 0;
    std::vector<std::string> pageContents;  // decoded content streams, page by page
};
QpdfFacts ReadWithQpdf(const std::string& path, const std::string& password = "");

struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs `argv` (found on PATH, no shell) and collects its output.
ProgramResult RunProgram(const std::vector<std::string>& argv);

// What poppler reads (pdfinfo and pdftotext); `password` is given as the owner password when
// `asOwner`, else as the user password.
struct PopplerFacts {
    bool opened = false;
    std::string error;
    bool encrypted = false;
    bool print = false;
    bool copy = false;
    bool change = false;
    bool addNotes = false;
    std::string algorithm;
    bool linearized = false;  // "Optimized"
    int pages = 0;
    std::string text;  // whole text, pages separated by form feeds
};
PopplerFacts ReadWithPoppler(const std::string& path, const std::string& password = "",
                             bool asOwner = false);

// What mupdf reads (mutool run and mutool draw).
struct MupdfFacts {
    bool opened = false;
    std::string error;
    bool needsPassword = false;
    bool authenticated = false;
    bool encrypted = false;
    int R = 0;
    int V = 0;
    int keyLengthBits = 0;
    std::string streamCipher;  // e.g. "AESV2"
    std::int64_t P = 0;
    bool print = false;
    bool copy = false;
    bool edit = false;
    bool annotate = false;
    int pages = 0;
    std::string text;  // whole text, pages separated by form feeds
};
MupdfFacts ReadWithMupdf(const std::string& path, const std::string& password = "");

// Text with every run of white space made one blank, and trimmed.
std::string NormalizedText(const std::string& text);
