#pragma once

#include <QObject>

class QLineEdit;

namespace pavona {

class StepSpinBox;

// Makes a value box and its arrows one control for the keyboard and the wheel: Up and PageUp,
// Down and PageDown in the box, and the wheel over it, step exactly as a click on an arrow does
// (one step; the handler alone decides whether a step is allowed).
class ValueBoxInput final : public QObject {
    Q_OBJECT
public:
    ValueBoxInput(QLineEdit* box, StepSpinBox* arrows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step(int direction);

    QLineEdit* box_;
    StepSpinBox* arrows_;
    // High-resolution wheels and touchpads send fractions of a notch; one step per whole notch.
    int wheelRemainder_ = 0;
};

}  // namespace pavona
