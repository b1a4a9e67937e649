/*
 * Reads and changes Qt widgets by template identifier. add() fills the table, and the other
 * methods go through widget(), which logs an unknown id and returns null. Getters then give an
 * empty, false or -1 answer and setters do nothing. The widget's kind is found by qobject_cast at
 * each call, so callers need not know it.
 */
#include "window/WidgetControls.h"

#include "window/Logging.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace pavona {

namespace {

QString fromUtf8(std::string_view text)
{
    // A string_view need not end in a zero byte, so its length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void WidgetControls::add(ControlId id, QWidget* widget)
{
    // Adding an id a second time replaces the earlier widget in the table.
    widgets_.insert(toInt(id), widget);
}

QWidget* WidgetControls::widget(ControlId id) const
{
    QWidget* w = widgets_.value(toInt(id), nullptr);
    if (w == nullptr) qCWarning(lcWindow) << "no control with id" << toInt(id);
    return w;
}

std::string WidgetControls::text(ControlId id) const
{
    QWidget* w = widget(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText().toStdString();
    // Other kinds, such as the frame of the web area, carry their text as a window title, which
    // setText() writes too.
    if (w != nullptr) return w->windowTitle().toStdString();
    return {};
}

void WidgetControls::setText(ControlId id, std::string_view text)
{
    QWidget* w = widget(id);
    const QString t = fromUtf8(text);
    // A line edit cuts the text to its maximum length: "1234" set on a value box limited to three
    // characters becomes "123".
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(t);
    else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(t);
    else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(t);
    else if (w != nullptr) w->setWindowTitle(t);
}

bool WidgetControls::isChecked(ControlId id) const
{
    // QAbstractButton is the common base of push buttons, check boxes and radios, so one cast
    // serves them; any other widget reads as unchecked.
    auto* button = qobject_cast<QAbstractButton*>(widget(id));
    return button != nullptr && button->isChecked();
}

void WidgetControls::setChecked(ControlId id, bool checked)
{
    // Setting one radio programmatically leaves the others of its group alone.
    if (auto* button = qobject_cast<QAbstractButton*>(widget(id))) button->setChecked(checked);
}

int WidgetControls::selectedIndex(ControlId id) const
{
    QWidget* w = widget(id);
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentIndex();
    // The same answer as a combo box with no current entry, so -1 does not tell the two apart.
    return -1;
}

void WidgetControls::setSelectedIndex(ControlId id, int index)
{
    QWidget* w = widget(id);
    // A changed index makes Qt emit currentIndexChanged, as a choice by the user does; -1 clears
    // the selection.
    if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setCurrentIndex(index);
}

bool WidgetControls::isEnabled(ControlId id) const
{
    QWidget* w = widget(id);
    // Qt also reports a control as disabled while a parent is disabled, unlike isVisible() below,
    // which looks at the control's own state.
    return w != nullptr && w->isEnabled();
}

void WidgetControls::setEnabled(ControlId id, bool enabled)
{
    if (QWidget* w = widget(id)) w->setEnabled(enabled);
}

bool WidgetControls::isVisible(ControlId id) const
{
    // Whether the control itself is shown, also while the window is hidden in the tray.
    QWidget* w = widget(id);
    return w != nullptr && !w->isHidden();
}

void WidgetControls::setVisible(ControlId id, bool visible)
{
    // While the window is hidden, true only marks the control as shown; it appears on screen
    // together with the window.
    if (QWidget* w = widget(id)) w->setVisible(visible);
}

}  // namespace pavona
