/*
 * Checks how the text of an ini file becomes six shortcut triggers, in the order micMute,
 * nextWorkMode, preset1 to preset4.
 */
#include "panel/ShortcutActions.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace pavona {
namespace {

using Triggers = std::array<std::string, 6>;

TEST(ShortcutActions, TriggersComeFromTheShortcutsSectionElseTheDefaults)
{
    const struct {
        const char* ini;
        Triggers expected;
    } cases[] = {
        {"", {"Ctrl+Alt+M", "", "", "", "", ""}},
        {"[other]\nmicMute=Ctrl+M\n", {"Ctrl+Alt+M", "", "", "", "", ""}},
        {"[shortcuts]\nmicMute = Meta+F9 \npreset3=Ctrl+3\n", {"Meta+F9", "", "", "", "Ctrl+3", ""}},
        // An empty value unbinds even the mute.
        {"[Shortcuts]\nmicMute=\nnextWorkMode=Ctrl+Alt+N\npreset1=F1\npreset2=F2\npreset4=F4\n",
         {"", "Ctrl+Alt+N", "F1", "F2", "", "F4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(shortcutTriggers(c.ini), c.expected) << c.ini;
}

}  // namespace
}  // namespace pavona
