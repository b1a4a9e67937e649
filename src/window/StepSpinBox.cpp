/*
 * Reduces a spin box to its two arrows: the line edit is hidden and each step leaves as a
 * stepRequested() signal. The range is stored for callers to read and does not limit the steps.
 */
#include "window/StepSpinBox.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace pavona {

StepSpinBox::StepSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setFrame(false);
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    lineEdit()->setVisible(false);
}

void StepSpinBox::setRange(int lower, int upper)
{
    lower_ = lower;
    upper_ = upper;
}

void StepSpinBox::setArrowNames(const QString& up, const QString& down)
{
    upName_ = up;
    downName_ = down;
}

QRect StepSpinBox::arrowRect(int direction) const
{
    QStyleOptionSpinBox option;
    // Copies this widget's current size and button symbols into the option; the style works out
    // the arrow's place from them.
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_SpinBox, &option,
                                   direction > 0 ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, this);
}

void StepSpinBox::stepBy(int steps)
{
    if (steps == 0) return;
    // Only the sign survives: stepBy(10) emits 1 and stepBy(-10) emits -1.
    emit stepRequested(steps > 0 ? 1 : -1);
}

QSize StepSpinBox::sizeHint() const
{
    return {16, 24};
}

QSize StepSpinBox::minimumSizeHint() const
{
    return {8, 12};
}

QAbstractSpinBox::StepEnabled StepSpinBox::stepEnabled() const
{
    // Read-only spins normally refuse steps; this one only forwards them.
    return StepUpEnabled | StepDownEnabled;
}

}  // namespace pavona
