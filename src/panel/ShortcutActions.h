#pragma once

#include "panel/Panel.h"

#include <array>
#include <string>
#include <string_view>

namespace pavona {

// What a global shortcut can do; each goes through the same handler as its control in the window.
enum class ShortcutAction { MicMute, NextWorkMode, Preset1, Preset2, Preset3, Preset4 };

struct ShortcutActionInfo {
    ShortcutAction action;
    std::string_view id;            // the portal's shortcut id and the control socket's name
    std::string_view settingKey;    // the key in setting.ini's [shortcuts] section
    std::string_view description;   // what the desktop's shortcut settings show
    std::string_view defaultTrigger;  // empty: unbound until the user binds it
};

inline constexpr std::array<ShortcutActionInfo, 6> kShortcutActions = {{
    {ShortcutAction::MicMute, "mic-mute", "micMute", "Toggle the microphone mute", "Ctrl+Alt+M"},
    {ShortcutAction::NextWorkMode, "next-work-mode", "nextWorkMode", "Next work mode", ""},
    {ShortcutAction::Preset1, "preset-1", "preset1", "Apply preset 1", ""},
    {ShortcutAction::Preset2, "preset-2", "preset2", "Apply preset 2", ""},
    {ShortcutAction::Preset3, "preset-3", "preset3", "Apply preset 3", ""},
    {ShortcutAction::Preset4, "preset-4", "preset4", "Apply preset 4", ""},
}};

inline constexpr std::string_view kShortcutsSection = "shortcuts";

// The trigger of each action in the order of kShortcutActions: setting.ini's when the key is there
// (an empty value unbinds the action), the default otherwise.
[[nodiscard]] std::array<std::string, kShortcutActions.size()> shortcutTriggers(const std::string& settingIniText);

[[nodiscard]] constexpr const char* shortcutName(ShortcutAction action)
{
    for (const ShortcutActionInfo& info : kShortcutActions)
        if (info.action == action) return info.id.data();
    return "";
}

// Carries the action out as a click on its control would: the mute box turned over, the work-mode
// radio after the checked one (after singing comes music again), the preset box.
Panel::Outcome runShortcut(Panel& panel, ShortcutAction action);

}  // namespace pavona
