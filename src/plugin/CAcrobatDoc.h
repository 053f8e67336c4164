// One PDF document held open in the host while the batch secures it: open, replace its security
// with the host's Standard security handler, save under a new path, close. Every operation
// reports a plain true or false; no host exception leaves it.
#pragma once

#include <HostAbi.h>

#include <cstdint>
#include <string>

#include "settings/BatchSettings.h"

// The permission word of `settings`: 0xFFFFFFFF when everything is allowed, else the bits of
// the allowed switches over a base in which every bit no switch owns is set.
std::uint32_t PermissionFlags(const StandardSecuritySettings& settings);

// True when the document needs new security: some permission is restricted, or passwords are
// wanted and at least one is given (lengths before trimming) or comes from a data source.
bool WantsSecurity(const StandardSecuritySettings& settings);

// The password that is set from `text`: white space trimmed at both ends, cut to 255 bytes.
std::string SecurityPassword(const std::string& text);

// The longest password the security record holds, without its NUL.
constexpr std::size_t kMaximumPasswordLength = 255;

// Save flags: full save removing unreferenced objects; the batch adds linearization.
constexpr std::uint16_t kDefaultSaveFlags = kHostSaveFull | kHostSaveCollectGarbage;

// Where PlacePending left the pending copy.
enum class PlaceResult {
    Placed,     // the copy has its final name; nothing is pending any more
    NameTaken,  // something has that name and replacing was not asked for; still pending
    Failed,     // not placed (the reason says why); still pending until discarded
};

// What reading a document took: the damage worked around (`warnings`, 0 for a sound file) and,
// when there was any, the fonts, images and page contents its pages name that the repairs could
// not recover (`lostObjects`).
struct DocumentRepairs {
    std::uint32_t warnings = 0;
    std::uint32_t lostObjects = 0;
};

// The reason a document fails when repairs lost `lostObjects` of what its pages name.
std::string LostObjectsReason(std::uint32_t lostObjects);

class CAcrobatDoc {
  public:
    CAcrobatDoc();
    virtual ~CAcrobatDoc();
    CAcrobatDoc(const CAcrobatDoc&) = delete;
    CAcrobatDoc& operator=(const CAcrobatDoc&) = delete;

    // Opens the file at `path`; false (and no document) when it is missing, unreadable, needs a
    // password or cannot be read as a PDF document.
    bool Open(const std::string& path);

    // The host's reason for the last failed Open, ApplySecurity, Save, SavePending or
    // PlacePending, e.g. "The document needs a password to open." or "No space left on device.";
    // empty after a success.
    const std::string& LastFailure() const { return lastFailure_; }

    // Replaces the document's security with Standard security from `settings`. True without
    // touching the document when it wants no security.
    bool ApplySecurity(const StandardSecuritySettings& settings);

    // Saves the document to `outputPath` with SaveFlags, creating its folder chain first. On
    // failure the host's message is shown and the result is false.
    bool Save(const std::string& outputPath);

    // Writes the document with SaveFlags into a file of `folder` (created with its ancestors)
    // that has no name yet, reads it back and checks it: the copy is then pending. False when
    // any of that fails, when the input changed while it was read, or when repairs of a damaged
    // input lost fonts, images or page contents its pages name (a copy is never quietly poorer
    // than its input); nothing is then left on disk and `reason` (and LastFailure()) says why.
    // A pending copy never outlives the process, however it ends.
    bool SavePending(const std::string& folder, std::string& reason);

    // Gives the pending copy its name `finalPath`, which must be in the folder given to
    // SavePending. Without `replaceExisting` the name is claimed atomically: NameTaken when
    // anything has it. With it, an existing file is replaced in one step, but never the input.
    PlaceResult PlacePending(const std::string& finalPath, bool replaceExisting,
                             std::string& reason);

    // Drops the pending copy, if any. Destruction and Close do the same.
    void DiscardPending();

    bool HasPending() const { return hasPending_; }

    // What reading the open document took so far; complete once a copy has been saved. Nothing
    // (all zero) when no document is open or the host cannot tell.
    DocumentRepairs Repairs();

    // The path of the file the document came from; empty when no document is held.
    std::string GetFilePath();

    // The last component of GetFilePath(); its extension (with the dot) only when asked.
    std::string GetFileName(bool withExtension);

    // Closes a document this object opened, without saving.
    void Close();

    bool IsOpen() const { return document_ != nullptr; }

    std::uint16_t SaveFlags = kDefaultSaveFlags;

  private:
    // Records the reason of the last raise; returns false for use in `return Fail();`.
    bool Fail();
    // False when the host raised (the reason is then the last raise's).
    bool ReadRepairs(DocumentRepairs& repairs);

    HostDocument document_ = nullptr;
    bool OpenedHere = false;
    bool hasPending_ = false;
    std::string lastFailure_;
};
