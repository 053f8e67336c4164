// The settings sheet shown before every run: pages General, Security and Passwords over the one
// BatchSettings record.
#pragma once

#include "platform/Translation.h"
#include "settings/BatchSettings.h"

// Shows the modal sheet "Sealbatch Plug-in Settings" over `settings`. Values reach the record
// only when the user confirms with OK, and only from the pages that were shown; true then.
// Cancel, Escape or the close box leave the record unchanged and return false. Either way the
// sheet's size and place are kept in WindowPlacements, and it opens there the next time.
bool RunSettingsSheet(BatchSettings& settings);

// Identifiers of the sheet's controls (ids repeat between pages; look them up per page).
namespace sheetids {
// General page.
inline constexpr int kBrowseOutputFolder = 6001;
inline constexpr int kBrowsePasswordFile = 6003;
inline constexpr int kDoNotOverwrite = 6004;
inline constexpr int kAppendPasswords = 6014;
inline constexpr int kOutputFolder = 6000;
inline constexpr int kPasswordFile = 6002;
inline constexpr int kInputType = 6015;
inline constexpr int kHelp = 6019;
inline constexpr int kRecipients = 6020;
// Security page.
inline constexpr int kOpenPassword = 6012;
inline constexpr int kPermissionPassword = 6013;
inline constexpr int kAllowPrinting = 1089;
inline constexpr int kAllowChanges = 1090;
inline constexpr int kAllowNotes = 1091;
inline constexpr int kAllowForms = 1092;
inline constexpr int kAllowTemplates = 1093;
inline constexpr int kAllowAssembly = 1094;
inline constexpr int kAllowCopying = 1095;
inline constexpr int kUseAes256 = 6020;
// Passwords page.
inline constexpr int kMethod = 6005;
inline constexpr int kMinLength = 6006;
inline constexpr int kMaxLength = 6007;
inline constexpr int kPattern = 6008;
inline constexpr int kMinLengthSpin = 6009;
inline constexpr int kMaxLengthSpin = 6010;
inline constexpr int kPasswordsHelp = 6012;
inline constexpr int kStrength = 6020;
inline constexpr int kOpenFromSource = 6021;
inline constexpr int kOpenColumn = 6022;
inline constexpr int kPermissionsFromSource = 6023;
inline constexpr int kPermissionsColumn = 6024;
inline constexpr int kDataSource = 6025;
inline constexpr int kBrowseDataSource = 6026;
}  // namespace sheetids

// Texts of the sheet, in English (shown translated).
inline constexpr const char* kSheetCaption = TR_NOOP("Sealbatch Plug-in Settings");
inline constexpr const char* kOutputFolderChooserTitle = TR_NOOP("Output folder");
inline constexpr const char* kMessageEnterInteger = TR_NOOP("Please enter an integer.");
// The characters the pattern box keeps; every other one becomes 'A'.
inline constexpr const char* kPatternKeys = "ACLU9SN";
// The range the length arrows step in.
inline constexpr int kLengthStepMinimum = 5;
inline constexpr int kLengthStepMaximum = 64;

// Upper-cases `pattern` and replaces every character outside kPatternKeys by 'A'. Returns
// whether a character had to be replaced (the beep), not counting the upper-casing.
bool FilterPattern(std::string& pattern);
