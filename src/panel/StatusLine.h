#pragma once

#include "core/LanguageState.h"
#include "device/DeviceConnection.h"

#include <string>
#include <string_view>

namespace pavona {

// The udev rule that gives the logged-in user the device's node; the README's troubleshooting
// entry names the same file.
inline constexpr std::string_view kUdevRuleName = "70-pavona.rules";

// The one line above the controls that says how the connection stands, in simplified Chinese (the
// text service converts it for the traditional state) or English, UTF-8. "%1" stands for the
// device node and "%2" for the udev rule, so the fixed words are converted as one built-in text
// before the node is put in.
[[nodiscard]] std::string statusLineTemplate(ConnectionStatus status, const LanguageState& language);
// Puts the node for "%1" and the rule's name for "%2".
[[nodiscard]] std::string fillStatusLine(std::string_view lineTemplate, std::string_view problemNode);
// Both at once, without the conversion.
[[nodiscard]] std::string statusLineText(ConnectionStatus status, std::string_view problemNode,
                                         const LanguageState& language);

}  // namespace pavona
