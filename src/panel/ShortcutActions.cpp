/*
 * Reads the trigger of each global shortcut from the settings text and carries out a shortcut as a
 * click on a named panel control. Both functions build on the kShortcutActions table or its enum,
 * and runShortcut takes its result from the click.
 */
#include "panel/ShortcutActions.h"

#include "panel/ModeControls.h"
#include "settings/IniDocument.h"

namespace pavona {

std::array<std::string, kShortcutActions.size()> shortcutTriggers(const std::string& settingIniText)
{
    const IniDocument ini(settingIniText);
    std::array<std::string, kShortcutActions.size()> triggers;
    for (std::size_t i = 0; i < kShortcutActions.size(); ++i) {
        // The default replaces a missing key only: a key present with an empty value yields an
        // empty trigger.
        const auto value = ini.value(kShortcutsSection, kShortcutActions[i].settingKey);
        triggers[i] = std::string(value ? *value : kShortcutActions[i].defaultTrigger);
    }
    return triggers;
}

Panel::Outcome runShortcut(Panel& panel, ShortcutAction action)
{
    std::string_view name;
    switch (action) {
    case ShortcutAction::MicMute: name = "mic-mute"; break;
    case ShortcutAction::NextWorkMode: {
        const Controls& controls = panel.model().controls();
        // With no radio checked this stays -1, so (-1 + 1) % 3 picks music; from singing, (2 + 1)
        // % 3 wraps to music as well.
        int checked = -1;
        for (int m = 0; m < 3; ++m)
            if (controls.isChecked(kWorkModeRadios[m])) checked = m;
        static constexpr std::string_view kRadios[3] = {"music-mode", "chat-mode", "singing-mode"};
        name = kRadios[(checked + 1) % 3];
        break;
    }
    case ShortcutAction::Preset1: name = "preset-1"; break;
    case ShortcutAction::Preset2: name = "preset-2"; break;
    case ShortcutAction::Preset3: name = "preset-3"; break;
    case ShortcutAction::Preset4: name = "preset-4"; break;
    }
    // A name that matches no control clicks nothing and gives NotApplicable.
    const auto control = controlNamed(name);
    return control ? panel.click(*control) : Panel::Outcome::NotApplicable;
}

}  // namespace pavona
