#include "ui/WindowLanguage.h"

#include "platform/Translation.h"

#include <libintl.h>
#include <locale.h>

#include <wx/translation.h>

#include <clocale>
#include <cstdio>
#include <string_view>

namespace ui {

namespace {

// The language of the catalog gettext took for our texts, from its header's "Language:" line;
// empty when it took none (English).
std::string CatalogLanguage() {
    // The empty text is the catalog's header; gettext returns it unchanged without a catalog.
    static constexpr char kHeaderKey[] = "";
    const std::string_view header = ::dgettext(kTextDomain, kHeaderKey);
    constexpr std::string_view kField = "Language:";
    const std::size_t at = header.find(kField);
    if (at == std::string_view::npos) {
        return {};
    }
    std::size_t start = at + kField.size();
    while (start < header.size() && header[start] == ' ') {
        ++start;
    }
    const std::size_t end = header.find('\n', start);
    return std::string(header.substr(start, end == std::string_view::npos ? end : end - start));
}

}  // namespace

std::string UseWindowLanguage() {
    const std::string folder = UseTranslations();
    for (const int category : {LC_NUMERIC, LC_TIME, LC_MONETARY}) {
        std::setlocale(category, "C");
    }
    std::string language = CatalogLanguage();
    // A fresh set: the catalogs of a language chosen before are dropped.
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    // One language for both: wxWidgets would otherwise choose by rules of its own, and a window
    // could show texts of two languages.
    translations->SetLanguage(language.empty() ? wxString("en") : wxString::FromUTF8(language));
    if (!language.empty()) {
        if (!folder.empty()) {
            wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString::FromUTF8(folder));
        }
        translations->AddCatalog(kTextDomain);
        translations->AddStdCatalog();
    }
    return language;
}

std::string ShownDecimal(double value, int decimals) {
    // The environment's number format on this thread alone, only while the number is written.
    const locale_t numbers = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    const locale_t previous = numbers != nullptr ? ::uselocale(numbers) : nullptr;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    if (numbers != nullptr) {
        ::uselocale(previous);
        ::freelocale(numbers);
    }
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace ui
