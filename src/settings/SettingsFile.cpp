/*
 * Stores BatchSettings as a host cabinet and restores it from one. Save builds a root cabinet in
 * memory: nested "Policy" (holding "Security") and "Password" cabinets, flat keys, and lists under
 * numbered keys. It then writes that cabinet through WriteCabinetFile. Load reads the whole
 * cabinet through ReadCabinetFile and reads every key into a StoredFields copy inside a guarded
 * region. It assigns the copy to the record only when no host raise occurred. The owning wrappers
 * release cabinets, streams and files both on the normal way out and when a raise unwinds a
 * RunGuarded region.
 */
#include "settings/SettingsFile.h"

#include "platform/KnownFolders.h"
#include "plugin/HostCalls.h"
#include "settings/BatchSettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Passed as the file system to HostOpenFile for both reading and writing.
constexpr HostFileSystem kDefaultFileSystem = nullptr;
constexpr std::uint32_t kNoStreamFlags = 0;
// Stored key lengths below this read back as this.
constexpr std::int32_t kStandardKeyLength = 16;

// A cabinet this code owns; destroyed on every way out unless handed over with Release.
class OwnedCabinet {
  public:
    // A null cabinet is allowed, and the destructor then does nothing; Save relies on this when
    // HostNewCabinet returns nullptr and Get() is checked instead.
    explicit OwnedCabinet(HostCabinet cabinet) : cabinet_(cabinet) {}
    ~OwnedCabinet() {
        if (cabinet_ != nullptr) {
            HostDestroyCabinet(cabinet_);
        }
    }
    OwnedCabinet(const OwnedCabinet&) = delete;
    OwnedCabinet& operator=(const OwnedCabinet&) = delete;

    HostCabinet Get() const { return cabinet_; }
    // Used right before HostCabinetPutCabinet or a return takes the cabinet over; afterwards the
    // destructor sees nullptr, so the handed-over cabinet is not destroyed here as well.
    HostCabinet Release() { return std::exchange(cabinet_, nullptr); }

  private:
    HostCabinet cabinet_;
};

// An open host file. Close() closes it on the normal way out (where the host may still raise
// while committing a written file); the destructor closes it when a raise unwinds the region,
// and the host then discards what was written.
class OpenHostFile {
  public:
    explicit OpenHostFile(HostFile file) : file_(file) {}
    ~OpenHostFile() {
        if (file_ != nullptr) {
            HostCloseFile(file_);
        }
    }
    OpenHostFile(const OpenHostFile&) = delete;
    OpenHostFile& operator=(const OpenHostFile&) = delete;

    // The exchange leaves the destructor nothing to close; the returned code is what
    // WriteCabinetFile checks against 0 to decide whether the written file was committed.
    HostErrorCode Close() { return HostCloseFile(std::exchange(file_, nullptr)); }

  private:
    HostFile file_;
};

class OpenHostStream {
  public:
    explicit OpenHostStream(HostStream stream) : stream_(stream) {}
    // Because the stream wrapper is always declared after the file wrapper, unwinding closes the
    // stream before its file.
    ~OpenHostStream() { Close(); }
    OpenHostStream(const OpenHostStream&) = delete;
    OpenHostStream& operator=(const OpenHostStream&) = delete;

    void Close() {
        if (stream_ != nullptr) {
            HostCloseStream(std::exchange(stream_, nullptr));
        }
    }

  private:
    HostStream stream_;
};

// Only leading white space goes: "  ab " becomes "ab ", and text of nothing but white space
// becomes empty.
std::string WithoutLeadingWhiteSpace(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Keys are put in a fixed order. Keys that are not put are simply absent from the file, and
// GetSecurity then reads their defaults.
void PutSecurity(HostCabinet cabinet, const StandardSecuritySettings& security) {
    HostCabinetPutBool(cabinet, "PasswordProtect", security.PasswordProtect);
    HostCabinetPutBool(cabinet, "CanCopy", security.CanCopy);
    HostCabinetPutBool(cabinet, "CanEdit", security.CanEdit);
    HostCabinetPutBool(cabinet, "CanEditNotes", security.CanEditNotes);
    HostCabinetPutBool(cabinet, "CanPrint", security.CanPrint);
    HostCabinetPutBool(cabinet, "CanFillForms", security.CanFillForms);
    HostCabinetPutBool(cabinet, "CanAssemble", security.CanAssemble);
    HostCabinetPutBool(cabinet, "CanCreateTemplates", security.CanCreateTemplates);
    HostCabinetPutBool(cabinet, "AllowAll", security.AllowAll);
    // Never a password in clear text: the keys stay, for the files' layout, but empty. Passwords
    // are drawn for each document or taken from a data source, never from the settings.
    PutCabinetString("Password", cabinet, "");
    PutCabinetString("PermPassword", cabinet, "");
    HostCabinetPutBool(cabinet, "UseDataSourceForOpenPassword",
                       security.UseDataSourceForOpenPassword);
    HostCabinetPutBool(cabinet, "UseDataSourceForPermissionsPassword",
                       security.UseDataSourceForPermissionsPassword);
    PutCabinetString("PasswordField", cabinet, security.PasswordField);
    PutCabinetString("PermPasswordField", cabinet, security.PermPasswordField);
    HostCabinetPutBool(cabinet, "UseAes256", security.UseAes256);  // ours, after the others
    // Only once one is chosen, so that a file without one is the same as before.
    if (!security.DataSourceFile.empty()) {
        PutCabinetString("DataSourceFile", cabinet, security.DataSourceFile);
    }
}

// Every key has its own default for a missing value: the Can... permissions default to true, while
// PasswordProtect, AllowAll, UseAes256 and the data-source switches default to false. Text fields
// default to empty.
void GetSecurity(HostCabinet cabinet, StandardSecuritySettings& security) {
    security.PasswordProtect = HostCabinetGetBool(cabinet, "PasswordProtect", false);
    security.CanCopy = HostCabinetGetBool(cabinet, "CanCopy", true);
    security.CanEdit = HostCabinetGetBool(cabinet, "CanEdit", true);
    security.CanEditNotes = HostCabinetGetBool(cabinet, "CanEditNotes", true);
    security.CanPrint = HostCabinetGetBool(cabinet, "CanPrint", true);
    security.CanFillForms = HostCabinetGetBool(cabinet, "CanFillForms", true);
    security.CanAssemble = HostCabinetGetBool(cabinet, "CanAssemble", true);
    security.CanCreateTemplates = HostCabinetGetBool(cabinet, "CanCreateTemplates", true);
    security.AllowAll = HostCabinetGetBool(cabinet, "AllowAll", false);
    security.UseAes256 = HostCabinetGetBool(cabinet, "UseAes256", false);
    // Stored passwords lose their leading white space; Save always writes these keys empty, so a
    // file written here reads back empty.
    security.Password = WithoutLeadingWhiteSpace(GetCabinetString(cabinet, "Password", ""));
    security.PermPassword = WithoutLeadingWhiteSpace(GetCabinetString(cabinet, "PermPassword", ""));
    security.UseDataSourceForOpenPassword =
        HostCabinetGetBool(cabinet, "UseDataSourceForOpenPassword", false);
    security.UseDataSourceForPermissionsPassword =
        HostCabinetGetBool(cabinet, "UseDataSourceForPermissionsPassword", false);
    security.PasswordField = GetCabinetString(cabinet, "PasswordField", "");
    security.PermPasswordField = GetCabinetString(cabinet, "PermPasswordField", "");
    security.DataSourceFile = GetCabinetString(cabinet, "DataSourceFile", "");
}

// The stored fields of BatchSettings, gathered before any of them is applied.
struct StoredFields {
    // These defaults hold only until Load and GetStoredFields overwrite them; Load first copies
    // the record's current Policy over Policy.
    std::int32_t InputType = 1;
    SecurityPolicy Policy;
    std::int32_t Method = kMethodLettersDigits;
    std::string Pattern;
    std::int32_t MinLength = 10;
    std::int32_t MaxLength = 14;
    std::string PasswordFile;
    std::string OutputFolder;
    bool SaveFile = true;
    bool DoNotOverwrite = true;
    bool AppendPasswords = true;
    bool SaveLinearized = false;
    std::vector<std::string> RecentInputFolders;
    std::vector<std::string> PasswordFileRecipients;
    std::string WindowPlacements;
};

// Lists (the recent input folders, the recipients of an encrypted password file) are kept under
// "1", "2", ... in their order, and only when there are any, so that a file without them is the
// same as before there were any.
constexpr const char* kRecentInputFoldersKey = "RecentInputFolders";
constexpr const char* kPasswordFileRecipientsKey = "PasswordFile.Recipients";
constexpr std::size_t kMostRecipients = 100;

// For {"a", "b"} this stores "1"="a" and "2"="b". If the list cabinet cannot be made, the list is
// left out and the rest of the file is still written.
void PutTextList(HostCabinet root, const char* key, const std::vector<std::string>& entries) {
    if (entries.empty()) {
        return;
    }
    OwnedCabinet list(HostNewCabinet());
    if (list.Get() == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PutCabinetString(std::to_string(i + 1).c_str(), list.Get(), entries[i]);
    }
    HostCabinetPutCabinet(root, key, list.Release());
}

// When the list cabinet exists, exactly `most` entries are read, with "" for each missing number.
// With most 100 and two stored entries, the result holds 100 entries, 98 of them empty, before the
// caller's RecentFoldersList or RecipientsList sees it.
std::vector<std::string> GetTextList(HostCabinet root, const char* key, std::size_t most) {
    std::vector<std::string> entries;
    if (HostCabinet list = HostCabinetGetCabinet(root, key)) {
        for (std::size_t i = 1; i <= most; ++i) {
            entries.push_back(GetCabinetString(list, std::to_string(i).c_str(), ""));
        }
    }
    return entries;
}

// Reads every key of `root` over `fields`, which start as the record's current values.
void GetStoredFields(HostCabinet root, StoredFields& fields) {
    // When "Policy" is missing, only the two Has... switches are reset. KeyLength and Security
    // keep the values Load copied from the record.
    fields.InputType = HostCabinetGetInt(root, "InputType", 1);

    if (HostCabinet policy = HostCabinetGetCabinet(root, "Policy"); policy == nullptr) {
        fields.Policy.HasOpenPassword = true;
        fields.Policy.HasPermissionPassword = false;
    } else {
        fields.Policy.HasOpenPassword = HostCabinetGetBool(policy, "HasOpenPassword", true);
        fields.Policy.HasPermissionPassword =
            HostCabinetGetBool(policy, "HasPermissionPassword", false);
        // A stored 5 reads as 16, a stored 32 stays 32, and a missing key gives 16.
        fields.Policy.KeyLength = std::max(
            HostCabinetGetInt(policy, "KeyLength", kStandardKeyLength), kStandardKeyLength);
        if (HostCabinet security = HostCabinetGetCabinet(policy, "Security")) {
            GetSecurity(security, fields.Policy.Security);
        }
    }

    // The defaults differ by case. If the "Password" cabinet exists but lacks "Method" or
    // "Pattern", kMethodPronounceable and "CCAAAAAAAA" apply. If the whole cabinet is missing,
    // kMethodLettersDigits and "CA9SCC9N" apply.
    if (HostCabinet generator = HostCabinetGetCabinet(root, "Password"); generator != nullptr) {
        fields.Method = HostCabinetGetInt(generator, "Method", kMethodPronounceable);
        fields.Pattern = GetCabinetString(generator, "Pattern", "CCAAAAAAAA");
        fields.MinLength = HostCabinetGetInt(generator, "MinLength", 10);
        fields.MaxLength = HostCabinetGetInt(generator, "MaxLength", 14);
    } else {
        fields.Method = kMethodLettersDigits;
        fields.Pattern = "CA9SCC9N";
        fields.MinLength = 10;
        fields.MaxLength = 14;
    }

    fields.PasswordFile = GetCabinetString(root, "PasswordFile", "");
    fields.OutputFolder = GetCabinetString(root, "OutputFolder", "");
    fields.SaveFile = HostCabinetGetBool(root, "SaveFile", true);
    fields.DoNotOverwrite = HostCabinetGetBool(root, "DoNotOverwrite", true);
    fields.AppendPasswords = HostCabinetGetBool(root, "AppendPasswords", true);
    fields.SaveLinearized = HostCabinetGetBool(root, "SaveLinearized", false);
    fields.RecentInputFolders =
        RecentFoldersList(GetTextList(root, kRecentInputFoldersKey, kRecentInputFolderCount));
    fields.PasswordFileRecipients =
        RecipientsList(GetTextList(root, kPasswordFileRecipientsKey, kMostRecipients));
    fields.WindowPlacements = GetCabinetString(root, "WindowPlacements", "");
}

}  // namespace

std::string SettingsFilePath() {
    std::string folder;
    // Reading makes no folder; whoever saves makes it (EnsureParentFolder).
    FindAppDataFolder(folder);  // on failure the folder part stays empty
    return folder + "/Quorvane/Sealbatch/Sealbatch.cfs";
}

// The size is checked before the host reads anything. A 9 MiB file returns nullptr without being
// opened. If stat fails, the check is passed over and HostOpenFile decides.
HostCabinet ReadCabinetFile(const std::string& path) {
    // The host reads the whole file before it parses it.
    if (struct stat info{}; ::stat(path.c_str(), &info) == 0 &&
                            static_cast<std::uintmax_t>(info.st_size) > kLargestSettingsFile) {
        return nullptr;
    }
    HostCabinet result = nullptr;
    // The result is set only as the last step, so any raise before it leaves nullptr and the
    // wrappers release whatever was opened or read.
    RunGuarded([&] {
        HostPathObject pathObject(path);
        HostFile file = nullptr;
        if (HostOpenFile(kDefaultFileSystem, pathObject.Get(), kHostFileModeRead, &file) != 0) {
            return;
        }
        OpenHostFile openFile(file);
        HostStream stream = HostOpenReadStream(file, kNoStreamFlags);
        if (stream == nullptr) {
            return;
        }
        OpenHostStream openStream(stream);
        // The cabinet stays owned here while the stream and file close; if either close raises,
        // the cabinet is destroyed instead of being returned.
        OwnedCabinet cabinet(HostReadCabinet(stream));
        openStream.Close();
        openFile.Close();
        result = cabinet.Release();
    });
    return result;
}

bool WriteCabinetFile(const std::string& path, HostCabinet cabinet) {
    if (cabinet == nullptr) {
        return false;
    }
    // Kept apart from the result of RunGuarded: the region can complete normally while
    // HostCloseFile still reports a failed commit.
    bool closed = false;
    const bool completed = RunGuarded([&] {
        HostPathObject pathObject(path);
        HostFile file = nullptr;
        if (HostOpenFile(kDefaultFileSystem, pathObject.Get(), kHostFileModeWriteCreate, &file) !=
            0) {
            return;
        }
        OpenHostFile openFile(file);
        HostStream stream = HostOpenWriteStream(file, kNoStreamFlags);
        if (stream == nullptr) {
            // Closing normally would put an empty file in place; a raise makes the host drop it.
            HostRaise(kHostErrorNotSupported);
        }
        // Declared after openFile, so on a raise from HostWriteCabinet the stream is closed first
        // and then the file, which the host discards.
        OpenHostStream openStream(stream);
        HostWriteCabinet(cabinet, stream);
        openStream.Close();
        // Stays false on every earlier way out, including a failed open, so WriteCabinetFile
        // returns false for those too.
        closed = openFile.Close() == 0;
    });
    return completed && closed;
}

// A missing key gives `defaultValue`, and so does a text that HostTextGetEncoded cannot give in
// the platform encoding.
std::string GetCabinetString(HostCabinet cabinet, const char* key,
                             const std::string& defaultValue) {
    HostText text = HostCabinetGetText(cabinet, key);
    if (text == nullptr) {
        return defaultValue;
    }
    const char* bytes = HostTextGetEncoded(text, PlatformTextEncoding());
    return bytes != nullptr ? std::string(bytes) : defaultValue;
}

bool PutCabinetString(const char* key, HostCabinet cabinet, const std::string& value) {
    if (key == nullptr) {
        return false;
    }
    HostTextObject text(HostNewText());
    HostTextSetEncoded(text.Get(), value.c_str(), PlatformTextEncoding());
    HostCabinetPutText(cabinet, key, text.Release());  // the cabinet takes the text over
    return true;
}

// The whole tree is built in memory before anything is written. A raise while building leaves the
// old file untouched, and the root is destroyed. A sub-cabinet that cannot be made is left out and
// the file is written without it; on Load that part then reads as defaults.
bool BatchSettings::Save(const std::string& path) {
    bool written = false;
    const bool completed = RunGuarded([&] {
        OwnedCabinet root(HostNewCabinet());
        if (root.Get() == nullptr) {
            return;
        }
        HostCabinetPutInt(root.Get(), "InputType", InputType);

        if (OwnedCabinet policy(HostNewCabinet()); policy.Get() != nullptr) {
            HostCabinetPutBool(policy.Get(), "HasOpenPassword", Policy.HasOpenPassword);
            HostCabinetPutBool(policy.Get(), "HasPermissionPassword", Policy.HasPermissionPassword);
            HostCabinetPutInt(policy.Get(), "KeyLength", Policy.KeyLength);
            if (OwnedCabinet security(HostNewCabinet()); security.Get() != nullptr) {
                HostCabinetMakeEmpty(security.Get());
                PutSecurity(security.Get(), Policy.Security);
                HostCabinetPutCabinet(policy.Get(), "Security", security.Release());
            }
            // The order of the puts above is the order of keys in the file, which SettingFields()
            // follows.
            HostCabinetPutCabinet(root.Get(), "Policy", policy.Release());
        }

        if (OwnedCabinet generator(HostNewCabinet()); generator.Get() != nullptr) {
            HostCabinetPutInt(generator.Get(), "Method", Password.Method);
            PutCabinetString("Pattern", generator.Get(), Password.Pattern);
            HostCabinetPutInt(generator.Get(), "MinLength", Password.MinLength);
            HostCabinetPutInt(generator.Get(), "MaxLength", Password.MaxLength);
            HostCabinetPutCabinet(root.Get(), "Password", generator.Release());
        }

        PutCabinetString("PasswordFile", root.Get(), PasswordFile);
        PutCabinetString("OutputFolder", root.Get(), OutputFolder);
        HostCabinetPutBool(root.Get(), "SaveFile", SaveFile);
        HostCabinetPutBool(root.Get(), "DoNotOverwrite", DoNotOverwrite);
        HostCabinetPutBool(root.Get(), "AppendPasswords", AppendPasswords);
        HostCabinetPutBool(root.Get(), "SaveLinearized", SaveLinearized);
        PutTextList(root.Get(), kRecentInputFoldersKey, RecentInputFolders);
        PutTextList(root.Get(), kPasswordFileRecipientsKey, PasswordFileRecipients);
        // Only once there is one, so that a file without any is the same as before.
        if (!WindowPlacements.empty()) {
            PutCabinetString("WindowPlacements", root.Get(), WindowPlacements);
        }

        // The write is done inside the region while `root` still owns the tree; the tree is
        // destroyed when the region ends, whether the write succeeded or not.
        written = WriteCabinetFile(path, root.Get());
    });
    return completed && written;
}

bool BatchSettings::Load(const std::string& path) {
    HostCabinet root = ReadCabinetFile(path);
    if (root == nullptr) {
        return false;
    }
    StoredFields fields;
    // Seeds the copy with the record's policy, so KeyLength and Security keep their current values
    // when the file lacks "Policy" or "Security".
    fields.Policy = Policy;
    // A value of the wrong kind raises; then nothing of the file is applied.
    const bool completed = RunGuarded([&] {
        // Takes ownership inside the region, so the root is destroyed both after a normal read and
        // when GetStoredFields raises.
        OwnedCabinet owned(root);
        GetStoredFields(root, fields);
    });
    if (!completed) {
        return false;
    }
    // The record changes only here, after the region completed. A raise partway through the read
    // leaves every field as it was, and members that are not stored are never touched.
    InputType = fields.InputType;
    Policy = fields.Policy;
    Password.Method = fields.Method;
    Password.Pattern = fields.Pattern;
    Password.MinLength = fields.MinLength;
    Password.MaxLength = fields.MaxLength;
    PasswordFile = fields.PasswordFile;
    OutputFolder = fields.OutputFolder;
    SaveFile = fields.SaveFile;
    DoNotOverwrite = fields.DoNotOverwrite;
    AppendPasswords = fields.AppendPasswords;
    SaveLinearized = fields.SaveLinearized;
    RecentInputFolders = fields.RecentInputFolders;
    PasswordFileRecipients = fields.PasswordFileRecipients;
    WindowPlacements = fields.WindowPlacements;
    return true;
}
