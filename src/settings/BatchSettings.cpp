/*
 * Keeps the batch settings consistent: it normalises the recent-folder and recipient lists, checks
 * a settings record before a run, fills in default output and password locations, and reads and
 * writes window places. Window places live in one string of entries separated by ';'. Each entry
 * is a name, then x, y, width and height, optionally followed by "maximized". FindWindowPlace
 * reads one entry and WithWindowPlace replaces one.
 */
#include "settings/BatchSettings.h"

#include "platform/KnownFolders.h"
#include "plugin/HostCalls.h"

#include <algorithm>
#include <cstdio>

// Only the first "%s" is replaced: FormatMessage("File %s: %s", "a") gives "File a: %s".
std::string FormatMessage(const char* format, const std::string& value) {
    std::string text(format);
    if (const auto at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

// Keeps at most kRecentInputFolderCount distinct non-empty folders in their first-seen order.
// Empty strings and later duplicates are skipped and do not take a place.
std::vector<std::string> RecentFoldersList(const std::vector<std::string>& folders) {
    std::vector<std::string> list;
    for (const auto& folder : folders) {
        if (list.size() == kRecentInputFolderCount) {
            break;
        }
        if (!folder.empty() && std::find(list.begin(), list.end(), folder) == list.end()) {
            list.push_back(folder);
        }
    }
    return list;
}

// Works like RecentFoldersList but with no limit on the count.
std::vector<std::string> RecipientsList(const std::vector<std::string>& recipients) {
    std::vector<std::string> list;
    for (const auto& recipient : recipients) {
        if (!recipient.empty() && std::find(list.begin(), list.end(), recipient) == list.end()) {
            list.push_back(recipient);
        }
    }
    return list;
}

void RememberInputFolder(BatchSettings& settings, const std::string& folder) {
    if (folder.empty()) {
        return;
    }
    // The new folder goes first, so a folder already in the list moves to the front and its later
    // copy is dropped as a duplicate. When the list is full, the last one falls off.
    std::vector<std::string> folders = {folder};
    folders.insert(folders.end(), settings.RecentInputFolders.begin(),
                   settings.RecentInputFolders.end());
    settings.RecentInputFolders = RecentFoldersList(folders);
}

// MinLength and MaxLength must both reach kMinimumPasswordLength, and for the custom-pattern
// method the pattern's length must reach it too.
bool PasswordLengthsAcceptable(const PasswordGeneratorSettings& generator) {
    if (generator.MinLength < kMinimumPasswordLength ||
        generator.MaxLength < kMinimumPasswordLength) {
        return false;
    }
    return generator.Method != kMethodCustomPattern ||
           generator.Pattern.size() >= static_cast<std::size_t>(kMinimumPasswordLength);
}

std::string FirstValidationFailure(BatchSettings& settings) {
    return FirstValidationFailure(settings, &EnsureParentFolder);
}

// Runs the checks in a fixed order and returns the message of the first one that fails, or an
// empty string when all pass. The password folder check is passed in, and the one-argument
// overload uses EnsureParentFolder.
std::string FirstValidationFailure(BatchSettings& settings,
                                   bool (*passwordFolderUsable)(const std::string& passwordFile)) {
    if (!PasswordLengthsAcceptable(settings.Password)) {
        return Tr(kMessagePasswordTooShort);
    }
    if (!settings.Policy.HasOpenPassword && !settings.Policy.HasPermissionPassword) {
        return Tr(kMessageNoSecuritySelected);
    }
    // An empty path is no location at all; it gets the same message with the empty text.
    if (settings.PasswordFile.empty() || !passwordFolderUsable(settings.PasswordFile)) {
        // The path goes into the first "%s" of the translated message.
        return FormatMessage(Tr(kMessageInvalidPasswordFile), settings.PasswordFile);
    }
    if (settings.OutputFolder.empty()) {
        return Tr(kMessageOutputFolderEmpty);
    }
    return {};
}

bool BatchSettings::Validate() {
    const std::string failure = FirstValidationFailure(*this);
    if (failure.empty()) {
        return true;
    }
    // HostAlert goes through the host's view table, so it raises when that table was not granted.
    HostAlert(failure.c_str());
    return false;
}

// Overwrites both locations: a documents folder "/home/u/Documents" gives
// "/home/u/Documents/Sealbatch/Passwords.csv". Returns what EnsureParentFolder reports for that
// file.
bool BatchSettings::ResetLocations() {
    std::string documents;
    GetDocumentsFolder(documents);  // on failure the folder part stays empty
    OutputFolder = documents + "/Sealbatch/";
    PasswordFile = OutputFolder + "Passwords.csv";
    return EnsureParentFolder(PasswordFile);
}

// Unlike ResetLocations, fills in only the empty locations and does not call EnsureParentFolder.
void BatchSettings::FillEmptyLocations() {
    if (!OutputFolder.empty() && !PasswordFile.empty()) {
        return;
    }
    std::string documents;
    FindDocumentsFolder(documents);  // on failure the folder part stays empty
    const std::string defaultFolder = documents + "/Sealbatch/";
    if (OutputFolder.empty()) {
        OutputFolder = defaultFolder;
    }
    if (PasswordFile.empty()) {
        PasswordFile = defaultFolder + "Passwords.csv";
    }
}

namespace {

// Ends the entry of a window that was left maximized.
constexpr const char* kMaximizedWord = "maximized";

// The entries of `placements` one by one, each with the text after its name.
template <class Visit>
void ForEachWindowEntry(const std::string& placements, Visit visit) {
    std::size_t start = 0;
    // The "<=" also visits a final entry when the text is empty or ends with ';', so empty entries
    // reach the visitor.
    while (start <= placements.size()) {
        // find gives npos for the last entry, which is clamped to the string's size.
        const std::size_t end = std::min(placements.find(';', start), placements.size());
        const std::string entry = placements.substr(start, end - start);
        // An entry with no space becomes a name alone, with empty numbers.
        const std::size_t space = entry.find(' ');
        visit(entry.substr(0, space), space == std::string::npos ? "" : entry.substr(space + 1),
              entry);
        start = end + 1;
    }
}

}  // namespace

bool FindWindowPlace(const std::string& placements, std::string_view name, WindowPlace& place) {
    bool found = false;
    ForEachWindowEntry(placements, [&](const std::string& entryName, const std::string& numbers,
                                       const std::string&) {
        // The first valid entry with this name wins; an unreadable one is skipped and a later one
        // with the same name is tried.
        if (found || entryName != name) {
            return;
        }
        WindowPlace read;
        int end = 0;
        // %n stores the characters read and is not counted in the result, so 4 means all four
        // numbers were read.
        if (std::sscanf(numbers.c_str(), "%d %d %d %d%n", &read.x, &read.y, &read.width,
                        &read.height, &end) != 4) {
            return;
        }
        // After the numbers: nothing but spaces, or the word of a maximized window.
        std::string rest = numbers.substr(static_cast<std::size_t>(end));
        rest.erase(0, rest.find_first_not_of(" \t"));
        // When rest was all blanks the line above already emptied it; find_last_not_of then gives
        // npos, whose +1 is 0, so this erase does nothing.
        rest.erase(rest.find_last_not_of(" \t") + 1);
        read.maximized = rest == kMaximizedWord;
        // Example: "MainWindow 10 20 800 600 maximized" is read with maximized set, while a height
        // of 0 or any other trailing word rejects the entry.
        if ((rest.empty() || read.maximized) && read.width > 0 && read.height > 0) {
            place = read;
            found = true;
        }
    });
    return found;
}

std::string WithWindowPlace(const std::string& placements, std::string_view name,
                            const WindowPlace& place) {
    std::string result;
    ForEachWindowEntry(placements, [&](const std::string& entryName, const std::string&,
                                       const std::string& entry) {
        // Keeps every other non-empty entry in order and drops every entry with this name.
        if (!entry.empty() && entryName != name) {
            result.append(result.empty() ? "" : ";").append(entry);
        }
    });
    // The new entry always goes last: WithWindowPlace("A 1 2 3 4;B 5 6 7 8", "A", {9, 9, 9, 9})
    // gives "B 5 6 7 8;A 9 9 9 9".
    result.append(result.empty() ? "" : ";").append(name);
    // Appended in place: GCC 12 at -O3 misreads " " + a temporary as an overlapping copy.
    for (const int number : {place.x, place.y, place.width, place.height}) {
        result.append(" ").append(std::to_string(number));
    }
    if (place.maximized) {
        result.append(" ").append(kMaximizedWord);
    }
    return result;
}
