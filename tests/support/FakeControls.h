/*
 * Keeps the state of each control in a map by id, so code written against Controls can run and be
 * checked without a window. A setter creates the entry on first touch and changes one field of it.
 * The getters all go through get(), which never inserts, so reading leaves the map as it was.
 */
#pragma once

#include "core/Controls.h"

#include <map>
#include <string>

namespace pavona::test {

// Controls over a plain map: what the window would show, without a window. A control that was
// never touched reads as empty, unchecked, unselected, enabled and visible.
class FakeControls final : public Controls {
public:
    struct State {
        std::string text;
        bool checked = false;
        int selected = -1;
        bool enabled = true;
        bool visible = true;
    };

    [[nodiscard]] std::string text(ControlId id) const override { return get(id).text; }
    void setText(ControlId id, std::string_view text) override { states_[id].text = std::string(text); }
    [[nodiscard]] bool isChecked(ControlId id) const override { return get(id).checked; }
    void setChecked(ControlId id, bool checked) override { states_[id].checked = checked; }
    [[nodiscard]] int selectedIndex(ControlId id) const override { return get(id).selected; }
    void setSelectedIndex(ControlId id, int index) override { states_[id].selected = index; }
    [[nodiscard]] bool isEnabled(ControlId id) const override { return get(id).enabled; }
    void setEnabled(ControlId id, bool enabled) override { states_[id].enabled = enabled; }
    [[nodiscard]] bool isVisible(ControlId id) const override { return get(id).visible; }
    void setVisible(ControlId id, bool visible) override { states_[id].visible = visible; }

    [[nodiscard]] const State& get(ControlId id) const
    {
        // Shared by every id without an entry, so the reference returned stays valid after the
        // call. One to a touched entry does too, as std::map doesn't move its nodes.
        static const State untouched{};
        auto it = states_.find(id);
        return it == states_.end() ? untouched : it->second;
    }

private:
    std::map<ControlId, State> states_;
};

}  // namespace pavona::test
