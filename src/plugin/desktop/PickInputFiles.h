// The open dialog for picking input documents by hand.
#pragma once

#include "batch/InputCollection.h"

#include <functional>
#include <string>
#include <vector>

// What the open dialog is asked with.
struct OpenFilesRequest {
    std::string title;             // empty: the platform's default title
    std::string initialFolder;     // where it opens (ui::ChooserStartFolder)
    std::string defaultExtension;  // as given: "*.pdf"
    std::string wildcard;          // "Label|pattern" entries joined by '|'
    bool multipleSelection = true;
};

// Shows the open dialog; true with `chosen` holding full paths in the dialog's order when the
// user confirmed, false when cancelled.
using OpenFilesChooser =
    std::function<bool(const OpenFilesRequest& request, std::vector<std::string>& chosen)>;

// Replaces the chooser (tests answer it themselves); an empty one restores the native dialog.
void SetOpenFilesChooser(OpenFilesChooser chooser);

// Empties `list` and fills it with the PDF files the user picks, in the dialog's order, the
// dialog opening at `startFolder`. False, with `list` empty, when the user did not confirm it.
bool PickInputFiles(const std::string& startFolder, PathList& list);

inline constexpr const char* kInputFilesDefaultExtension = "*.pdf";
// The pattern names both cases: names here are case-sensitive, and REPORT.PDF is a PDF file too.
inline constexpr const char* kInputFilesWildcard = "PDF Files (*.pdf)|*.pdf;*.PDF";
