#pragma once

namespace pavona {

// The panel's work-mode radios are made exclusive by the panel itself (not by Qt), and Qt then
// announces them as check boxes. This makes every radio button report itself as a radio button.
// Safe to call more than once.
void installRadioButtonAccessibility();

}  // namespace pavona
