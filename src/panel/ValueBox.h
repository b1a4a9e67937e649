#pragma once

#include "panel/Controls.h"

#include <string_view>

namespace pavona {

// A value box's text read as the panel reads it: its leading decimal digits, 0 when there are
// none (an empty box). Very long digit runs saturate instead of wrapping.
[[nodiscard]] int leadingDecimal(std::string_view text);

// The current value of a parameter: the box's number, clamped to the parameter's range, so text
// typed by hand can never spill into the neighbouring bits of the block.
[[nodiscard]] int readValueBox(const Controls& controls, ControlId box, int minValue, int maxValue);

void showValue(Controls& controls, ControlId box, int value);

}  // namespace pavona
