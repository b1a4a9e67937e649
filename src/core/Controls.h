#pragma once

#include "core/ControlId.h"

#include <string>
#include <string_view>

namespace pavona {

// The only way panel logic touches the window. The window implements it over its widgets; tests
// use a plain map. Texts are UTF-8.
class Controls {
public:
    virtual ~Controls() = default;

    [[nodiscard]] virtual std::string text(ControlId id) const = 0;
    virtual void setText(ControlId id, std::string_view text) = 0;

    [[nodiscard]] virtual bool isChecked(ControlId id) const = 0;
    virtual void setChecked(ControlId id, bool checked) = 0;

    // Drop-down list selection; -1 when nothing is selected.
    [[nodiscard]] virtual int selectedIndex(ControlId id) const = 0;
    virtual void setSelectedIndex(ControlId id, int index) = 0;

    [[nodiscard]] virtual bool isEnabled(ControlId id) const = 0;
    virtual void setEnabled(ControlId id, bool enabled) = 0;

    [[nodiscard]] virtual bool isVisible(ControlId id) const = 0;
    virtual void setVisible(ControlId id, bool visible) = 0;
};

}  // namespace pavona
