// The text of the progress line: a bar, the counter and the current document's name, fitted to
// the terminal's width.
#pragma once

#include "batch/ProgressPace.h"

#include <string>

// "[#####.....] 3/6 name.pdf" in at most `width` - 1 columns (the last column stays free so the
// terminal does not wrap). `done` documents of `total` are finished, so the bar is full only
// when the last one is done. A name that does not fit is shortened in the middle ("long...name"),
// never dropped; the bar gives way first. Columns are counted in UTF-8 characters.
// `pace` (for example "12/s, 0:42 left") follows the counter when given; it gives way before
// the name does.
std::string ProgressLine(int done, int total, const std::string& name, int width,
                         const std::string& pace = {});

// The name of a string shortened to at most `columns` UTF-8 characters by cutting out its middle
// and putting "..." there. Unchanged when it fits.
std::string ShortenInTheMiddle(const std::string& text, std::size_t columns);

// The document's name in the batch's detail text ("Securing and saving NAME..."); the whole
// text when it has another form.
std::string DocumentNameOf(const std::string& detail);
