#pragma once

namespace pavona {

// The panel's work-mode radios are made exclusive by the panel itself (not by Qt), and Qt then
// announces them as check boxes: this makes every radio button report itself as a radio button.
// A value box's arrows are one widget: this shows them as a group of two named buttons.
// Safe to call more than once.
void installRadioButtonAccessibility();

}  // namespace pavona
