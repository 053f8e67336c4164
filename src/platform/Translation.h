// Texts shown to people, in the user's language. English is both the key into the catalog and the
// text shown when no translation exists. Texts that files or other programs read (the password
// file's layouts and comment, settings keys, report fields, exit statuses) are never translated.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The catalog's name: <locale folder>/<language>/LC_MESSAGES/sealbatch.mo.
inline constexpr const char* kTextDomain = "sealbatch";

// `english` in the user's language. The result lives as long as the program.
const char* Tr(const char* english);

// The form for `count` of a text with a singular and a plural ("1 document", "2 documents").
const char* TrCount(const char* singular, const char* plural, unsigned long count);

// Marks a text for the catalog where it is only stored (tables of texts); Tr() translates it where
// it is shown.
#define TR_NOOP(english) english

// `pattern` with "{0}", "{1}", ... replaced by `values` in order of their number, so that a
// translation may place them where its language needs them. "{{" stands for "{".
std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> values);

// Makes Tr() follow the environment's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) with the
// catalogs found beside the program. Only the messages category follows the environment: numbers,
// dates and character classes stay as in the "C" locale, because files are written with them.
// Returns the folder the catalogs were taken from (empty when none was found).
std::string UseTranslations();

// Where the catalogs are: $SEALBATCH_LOCALEDIR when set; else <program folder>/locale (the build
// tree) when it exists; else <program folder>/../share/locale (an installed tree).
std::string TranslationsFolder();
