#pragma once

#include "core/Controls.h"

#include <optional>
#include <string_view>

namespace pavona {

// A value box's text read as the panel reads it: its leading decimal digits, 0 when there are
// none (an empty box). Very long digit runs saturate instead of wrapping.
[[nodiscard]] int leadingDecimal(std::string_view text);

// A number typed into a value box: decimal digits only, at least one ("007" is 7); nothing for
// any other text (an empty box, a sign, a space, a letter). Long digit runs saturate, so "999"
// and a hundred nines alike are clamped by the caller to the top of the range.
[[nodiscard]] std::optional<int> typedNumber(std::string_view text);

// The current value of a parameter: the box's number, clamped to the parameter's range, so text
// typed by hand can never spill into the neighbouring bits of the block.
[[nodiscard]] int readValueBox(const Controls& controls, ControlId box, int minValue, int maxValue);

void showValue(Controls& controls, ControlId box, int value);

}  // namespace pavona
