/*
 * Converts between a box's text and a number, with a lenient reading and a strict one that share
 * the same saturating digit loop.
 */
#include "panel/ValueBox.h"

#include <algorithm>
#include <string>

namespace pavona {

int leadingDecimal(std::string_view text)
{
    constexpr int kSaturated = 1'000'000;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Capping at every step keeps the next product within int: at most 1,000,000 * 10 + 9.
        value = std::min(kSaturated, value * 10 + (c - '0'));
    }
    return value;
}

std::optional<int> typedNumber(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return leadingDecimal(text);
}

int readValueBox(const Controls& controls, ControlId box, int minValue, int maxValue)
{
    return std::clamp(leadingDecimal(controls.text(box)), minValue, maxValue);
}

void showValue(Controls& controls, ControlId box, int value)
{
    controls.setText(box, std::to_string(value));
}

}  // namespace pavona
