#include "window/ValueBoxInput.h"

#include "window/StepSpinBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

namespace pavona {

namespace {

// One notch of an ordinary mouse wheel, in eighths of a degree.
constexpr int kWheelNotch = 120;

}  // namespace

ValueBoxInput::ValueBoxInput(QLineEdit* box, StepSpinBox* arrows) : QObject(box), box_(box), arrows_(arrows)
{
    box_->installEventFilter(this);
}

void ValueBoxInput::step(int direction)
{
    // A disabled pair takes no steps, whichever way they come.
    if (!arrows_->isEnabled() || !box_->isEnabled()) return;
    arrows_->stepBy(direction);
}

bool ValueBoxInput::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != box_) return false;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // With a modifier the keys keep their line-edit meaning (Shift+Up selects, for one).
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_PageUp: step(+1); return true;
        case Qt::Key_Down:
        case Qt::Key_PageDown: step(-1); return true;
        default: return false;
        }
    }
    if (event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        wheelRemainder_ += wheel->angleDelta().y();
        while (wheelRemainder_ >= kWheelNotch) {
            wheelRemainder_ -= kWheelNotch;
            step(+1);
        }
        while (wheelRemainder_ <= -kWheelNotch) {
            wheelRemainder_ += kWheelNotch;
            step(-1);
        }
        return true;
    }
    return false;
}

}  // namespace pavona
