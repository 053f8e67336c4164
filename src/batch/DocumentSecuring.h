// The work on one document of a batch: its passwords, its security, its pending copy, and its
// record and placement.
#pragma once

#include "batch/BatchContext.h"
#include "plugin/CAcrobatDoc.h"
#include "settings/BatchSettings.h"

#include <string>

namespace batch_detail {

// The document's pending copy, dropped on every way out unless it was placed.
class PendingCopy {
  public:
    explicit PendingCopy(CAcrobatDoc& document) : document_(document) {}
    ~PendingCopy() { document_.DiscardPending(); }
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    bool Save(const std::string& folder, std::string& reason) {
        return document_.SavePending(folder, reason);
    }
    PlaceResult Place(const std::string& finalPath, bool replaceExisting, std::string& reason) {
        return document_.PlacePending(finalPath, replaceExisting, reason);
    }

  private:
    CAcrobatDoc& document_;
};

// The passwords drawn for one document, and the security settings that carry them.
struct DocumentPasswords {
    StandardSecuritySettings security;
    std::string openPassword;
    std::string permissionsPassword;
};

// Draws the document's passwords into a copy of the stored security settings. Ordered: the
// passwords of a batch come from one sequence, in input order.
// A password whose UseDataSourceFor... switch is set comes from the data source instead; a
// document the data source gives no usable password fails with its reason, and so does one for
// which no new password is left between the lengths (`reason` then says so).
bool DrawPasswords(BatchSettings& settings, const std::string& input, const std::string& name,
                   DocumentPasswords& drawn, std::string& errorText, std::string& reason);

// Names, record and placement of a pending copy, in that order. Ordered: names are claimed and
// records written in input order.
bool RecordAndPlace(BatchSettings& settings, const BatchContext& context, PendingCopy& copy,
                    const std::string& input, const std::string& name,
                    const DocumentPasswords& drawn, std::string& outputPath, std::string& errorText,
                    std::string& reason);

// Secures one open document (see SecureDocument); `input` is its path as given, empty when it is
// none of a batch.
bool SecureOneDocument(BatchSettings& settings, const BatchContext& context, CAcrobatDoc& document,
                       const std::string& input, std::string& errorText, std::string& savedCopy,
                       std::string& reason);

}  // namespace batch_detail
