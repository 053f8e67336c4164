/*
 * Looks up texts in the program's gettext catalog, fills numbered placeholders into translated
 * patterns, and finds and binds the catalog folder. Until UseTranslations sets the messages locale
 * from the environment, the process stays in the C locale, so Tr and TrCount give back the English
 * they are given.
 */
#include "platform/Translation.h"

#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

const char* Tr(const char* english) {
    return ::dgettext(kTextDomain, english);
}

const char* TrCount(const char* singular, const char* plural, unsigned long count) {
    return ::dngettext(kTextDomain, singular, plural, count);
}

std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string filled;
    filled.reserve(pattern.size());
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        // "{{" becomes "{". A "}" has no special meaning, so "}}" and a lone "}" are copied as
        // they are.
        if (c == '{' && at + 1 < pattern.size() && pattern[at + 1] == '{') {
            filled += '{';
            ++at;
            continue;
        }
        if (c == '{') {
            std::size_t end = at + 1;
            std::size_t index = 0;
            while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9') {
                index = index * 10 + static_cast<std::size_t>(pattern[end] - '0');
                ++end;
            }
            // Anything other than digits closed by "}" with an index inside `values` is copied
            // literally, one character at a time: "{}", "{x}", or "{5}" with three values. For
            // example, "{1} of {0}" with ("3", "7") gives "7 of 3".
            if (end > at + 1 && end < pattern.size() && pattern[end] == '}' &&
                index < values.size()) {
                filled += *(values.begin() + index);
                at = end;
                continue;
            }
        }
        filled += c;
    }
    return filled;
}

namespace {

std::filesystem::path ProgramFolder() {
    std::error_code error;
    // /proc/self/exe is Linux's link to the running executable. If it cannot be read, the empty
    // path makes TranslationsFolder find no folder.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

}  // namespace

std::string TranslationsFolder() {
    if (const char* chosen = std::getenv("SEALBATCH_LOCALEDIR"); chosen != nullptr && *chosen) {
        return chosen;
    }
    const std::filesystem::path folder = ProgramFolder();
    if (folder.empty()) {
        return {};
    }
    std::error_code error;
    // With an error_code, is_directory reports false on failure, so an unreadable folder is
    // skipped like a missing one.
    if (std::filesystem::is_directory(folder / "locale", error)) {
        return (folder / "locale").string();
    }
    const std::filesystem::path installed = folder.parent_path() / "share" / "locale";
    if (std::filesystem::is_directory(installed, error)) {
        return installed.string();
    }
    return {};
}

std::string UseTranslations() {
    // Only the messages follow the environment; the output is always UTF-8 (bound below).
    std::setlocale(LC_MESSAGES, "");
    std::string folder = TranslationsFolder();
    // With no folder found, the domain keeps gettext's default folder.
    if (!folder.empty()) {
        ::bindtextdomain(kTextDomain, folder.c_str());
    }
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
    return folder;
}
