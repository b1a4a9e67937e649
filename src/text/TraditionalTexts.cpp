/*
 * Finds the traditional form of a built-in text by binary search in a constant table.
 */
#include "text/TraditionalTexts.h"

#include <algorithm>
#include <array>

namespace pavona {

namespace {

// The entries must be sorted by the simplified text, or lower_bound can miss one.
constexpr TraditionalText kTable[] = {
#include "TraditionalTexts.inc"
};

}  // namespace

std::span<const TraditionalText> traditionalTexts()
{
    return kTable;
}

std::optional<std::string_view> builtInTraditional(std::string_view simplified)
{
    const auto it = std::lower_bound(std::begin(kTable), std::end(kTable), simplified,
                                     [](const TraditionalText& e, std::string_view s) { return e.simplified < s; });
    // lower_bound stops at the first entry not less than the text, which may be a different one.
    if (it == std::end(kTable) || it->simplified != simplified) return std::nullopt;
    return it->traditional;
}

}  // namespace pavona
