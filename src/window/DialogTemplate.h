#pragma once

#include "core/ControlId.h"

#include <QString>

#include <span>

namespace pavona {

enum class ControlKind {
    PushButton,
    PushLikeCheckBox,  // toggles its own state when clicked
    CheckBox,
    RadioButton,  // automatic: a click checks it and clears the others of its group
    GroupBox,
    Label,
    Edit,
    Spin,          // up-down arrows beside a value edit; reports only the direction of a step
    DropDownList,  // height is that of the dropped list
    ListBox,
    WebBrowser,
};

// Position and size in dialog units.
struct DialogRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct TemplateControl {
    ControlId id;
    ControlKind kind;
    const char* caption;  // UTF-8, simplified Chinese as in the template
    DialogRect rect;
};

// The panel's dialog template: 586 x 615 dialog units, dialog font "MS Sans Serif" 8 points.
struct DialogTemplate {
    static constexpr int kWidth = 586;
    static constexpr int kHeight = 615;
    static constexpr int kFontPointSize = 8;
    // Bottom of the lower label row, the English state's window bottom.
    static constexpr int kLowerLabelRowBottom = 295;

    [[nodiscard]] static std::span<const TemplateControl> controls();
    [[nodiscard]] static const TemplateControl* find(ControlId id);
    // The keyboard's path through the visible panel: top to bottom, and left to right within a
    // row; the top row's three columns one after another, as they are read.
    [[nodiscard]] static std::span<const ControlId> tabOrder();
};

}  // namespace pavona
