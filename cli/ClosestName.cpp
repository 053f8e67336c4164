/*
 * Picks the candidate nearest a mistyped name by a case-blind edit distance in which a swap of two
 * neighbouring characters counts as one edit. It returns the candidate only when that distance is
 * within a third of the longer name.
 */
#include "ClosestName.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Edits (insert, delete, replace, swap of neighbours) that turn `a` into `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] holds the edits between the first i characters of a and the first j of b; row and
    // column zero are the cost of inserting or deleting everything.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of neighbours costs one, so "sceure" against "secure" scores 1 rather than
            // the 2 that two replacements would give.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string ClosestName(std::string_view given, const std::vector<std::string>& candidates) {
    const std::string lowered = Lower(given);
    std::string best;
    std::size_t bestDistance = 0;
    for (const auto& candidate : candidates) {
        const std::size_t distance = EditDistance(lowered, Lower(candidate));
        // The first candidate always sets best, and a later one replaces it only on a strictly
        // smaller distance, so a tie keeps the earlier candidate.
        if (best.empty() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // A third of the longer name may differ, at least one character; more is no typo.
    const std::size_t longest = std::max(given.size(), best.size());
    // For "genrate" (7) against "generate" (8) the longest is 8, so 2 edits are allowed and
    // distance 1 is suggested; names up to 5 characters allow one edit.
    const std::size_t allowed = std::max<std::size_t>(1, longest / 3);
    return !best.empty() && bestDistance <= allowed ? best : std::string{};
}
