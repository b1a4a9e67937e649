#pragma once

#include "core/LanguageState.h"

#include <string_view>

namespace pavona {

// Caption of the recording button after "OpenDlg" returned openResult: nonzero means the recording
// window is now open. UTF-8; the caller shows it through the item-text service, which converts the
// Chinese text in the traditional state. The view is of a NUL-terminated literal.
[[nodiscard]] std::string_view recordButtonCaption(int openResult, const LanguageState& language);

}  // namespace pavona
