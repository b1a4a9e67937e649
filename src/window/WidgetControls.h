/*
 * Offers the window's widgets to code that knows only the Controls interface. Each widget must be
 * entered with add() before its id is used.
 */
#pragma once

#include "core/Controls.h"

#include <QHash>

class QWidget;

namespace pavona {

// Controls over the window's widgets, addressed by template identifier.
class WidgetControls final : public Controls {
public:
    void add(ControlId id, QWidget* widget);
    // Null, with a warning in the log, when the id was never added.
    [[nodiscard]] QWidget* widget(ControlId id) const;

    [[nodiscard]] std::string text(ControlId id) const override;
    void setText(ControlId id, std::string_view text) override;
    [[nodiscard]] bool isChecked(ControlId id) const override;
    void setChecked(ControlId id, bool checked) override;
    [[nodiscard]] int selectedIndex(ControlId id) const override;
    void setSelectedIndex(ControlId id, int index) override;
    [[nodiscard]] bool isEnabled(ControlId id) const override;
    void setEnabled(ControlId id, bool enabled) override;
    [[nodiscard]] bool isVisible(ControlId id) const override;
    void setVisible(ControlId id, bool visible) override;

private:
    // Keyed by toInt(id). The widgets are not owned, and an entry stays when its widget is
    // deleted, so the table must not be used after the widgets are gone.
    QHash<std::int32_t, QWidget*> widgets_;
};

}  // namespace pavona
