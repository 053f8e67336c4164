/*
 * Builds the one-line progress display: a counter with optional pace, a bar that narrows from 20
 * to 5 columns and then disappears, and the document name cut in the middle to fit. All widths are
 * counted in UTF-8 characters, not bytes. DocumentNameOf pulls the name out of the batch's status
 * text, so only the name is shown.
 */
#include "ProgressLine.h"

#include "batch/BatchProcessor.h"
#include "platform/Translation.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t kWidestBar = 20;
constexpr std::size_t kNarrowestBar = 5;
constexpr std::size_t kShortestName = 7;  // "ab...yz"
constexpr const char* kEllipsis = "...";

// Byte offsets of the UTF-8 characters of `text`.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx; every other byte starts a character, so
        // starts.size() is the character count.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    return starts;
}

std::string Bar(int done, int total, std::size_t width) {
    std::size_t filled = 0;
    if (total > 0) {
        const int clamped = std::clamp(done, 0, total);
        // With 3 of 6 done in a 20-column bar, 10 are filled; clamping done keeps the fill between
        // 0 and width.
        filled = static_cast<std::size_t>(clamped) * width / static_cast<std::size_t>(total);
    }
    // Appended in place: GCC 12 at -O3 misreads "[" + a temporary as an overlapping copy.
    std::string bar = "[";
    bar.append(filled, '#').append(width - filled, '.').append("] ");
    return bar;
}

}  // namespace

std::string ShortenInTheMiddle(const std::string& text, std::size_t columns) {
    const std::vector<std::size_t> starts = CharacterStarts(text);
    if (starts.size() <= columns) {
        return text;
    }
    const std::size_t ellipsis = std::char_traits<char>::length(kEllipsis);
    // For columns 10, kept is 7, head 4 and tail 3: the first four characters, "...", then the
    // last three.
    const std::size_t kept = columns > ellipsis ? columns - ellipsis : 0;
    const std::size_t head = (kept + 1) / 2;
    const std::size_t tail = kept - head;
    const std::size_t headEnd = starts[head];
    const std::size_t tailStart = starts[starts.size() - tail];
    return text.substr(0, headEnd) + kEllipsis + text.substr(tailStart);
}

std::string ProgressLine(int done, int total, const std::string& name, int width,
                         const std::string& pace) {
    const std::size_t columns = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
    std::string counter = std::to_string(std::max(done, 0)) + "/" + std::to_string(total);
    // The pace is added only if the counter, the pace and the shortest name still fit, with one
    // space between each.
    if (!pace.empty() && counter.size() + 1 + pace.size() + 1 + kShortestName <= columns) {
        counter += " " + pace;
    }
    const std::size_t nameColumns = CharacterStarts(name).size();
    // The widest bar that leaves the whole name, or else at least the shortest name, room.
    std::size_t bar = kWidestBar;
    auto used = [&](std::size_t barWidth) {
        // A bar of width w takes w+3 columns for the brackets and a space; the counter takes its
        // length plus the space before the name.
        return (barWidth > 0 ? barWidth + 3 : 0) + counter.size() + 1;
    };
    // This pass shrinks the bar until at least the shortest name fits, and drops the bar entirely
    // once it would go below five. With 39 columns, a counter "3/6" and a 30-character name, a bar
    // of 20 uses 27 columns, which leaves room for 7.
    while (bar > 0 && used(bar) + std::min(nameColumns, kShortestName) > columns) {
        bar = bar > kNarrowestBar ? bar - 1 : 0;
    }
    // This pass narrows the bar further, though not below five, to fit the whole name. In the same
    // case it stops at 5, and the name is shortened to the 27 columns left.
    while (bar > kNarrowestBar && used(bar) + nameColumns > columns) {
        --bar;
    }
    const std::size_t room = columns > used(bar) ? columns - used(bar) : 0;
    std::string line = bar > 0 ? Bar(done, total, bar) : "";
    // The name always gets at least seven columns even when room is smaller, so on a very narrow
    // terminal the line may run past the width rather than lose the name.
    return line + counter + " " + ShortenInTheMiddle(name, std::max(room, kShortestName));
}

std::string DocumentNameOf(const std::string& detail) {
    // The batch may say it in the user's language or in English.
    for (const std::string_view format :
         {Tr(kMessageSecuringAndSaving), kMessageSecuringAndSaving}) {
        // Each format, the translated one first and then English, is split at its %s; a format
        // without %s is skipped.
        const auto at = format.find("%s");
        if (at == std::string::npos) {
            continue;
        }
        const std::string_view prefix = format.substr(0, at);
        const std::string_view suffix = format.substr(at + 2);
        if (detail.size() >= prefix.size() + suffix.size() && detail.starts_with(prefix) &&
            detail.ends_with(suffix)) {
            return detail.substr(prefix.size(), detail.size() - prefix.size() - suffix.size());
        }
    }
    return detail;
}
