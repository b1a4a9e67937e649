#pragma once

#include "core/ControlId.h"
#include "core/LanguageState.h"

#include <QRect>

class QLabel;
class QWidget;

namespace pavona {

class DialogUnits;
class WidgetControls;

// The window's widgets, made from the dialog template: one widget per template control at its
// rectangle in dialog units, the radio group, the value boxes' input rules and the tab order.
// Every widget is a child of `parent` and is entered into `controls` under its id.
void createTemplateWidgets(QWidget& parent, const DialogUnits& units, WidgetControls& controls);

// The arrows' own ranges.
void setSpinRanges(WidgetControls& controls);
// What shows at start: the engineering controls are hidden, the help, record and sing-contest
// buttons shown, the vote button only in the simplified state.
void showControlsAtStart(const LanguageState& language, WidgetControls& controls);

// Template controls that lie outside `client` are hidden: what lies beyond the window's edge
// cannot be seen, so a screen reader must not offer it either.
void hideControlsOutside(const QRect& client, WidgetControls& controls);

// The status line: a label in the desktop's font that wraps, and whose text can be selected.
[[nodiscard]] QLabel* createStatusLine(QWidget& parent);
// Puts it into the empty band above the top row of visible controls, as wide as the work-mode
// group, so it never lies over a control.
void placeStatusLine(QLabel& line, const WidgetControls& controls);

}  // namespace pavona
