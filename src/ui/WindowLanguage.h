// The language of the desktop windows: the one the command line speaks in the same environment.
#pragma once

#include <string>

namespace ui {

// Makes the windows' texts follow the environment's language (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG): Tr() through gettext, and wxWidgets' _() and wxPLURAL through its translations, set to
// the language gettext chose, with the catalog "sealbatch" and wxWidgets' own catalog where the
// system has one. Numbers, times and money go back to the "C" locale, which the toolkit set from
// the environment as it started: the password file, the settings and the last runs are written
// with them and must read the same in every language. Call once the toolkit has started; calling
// again follows the environment as it is then. Returns the language ("" for English, when no
// catalog applies).
std::string UseWindowLanguage();

// `value` with `decimals` digits after the point as the user's locale writes numbers ("53,1" in
// German), for showing only: what is written to files keeps the "C" locale's point.
std::string ShownDecimal(double value, int decimals);

}  // namespace ui
