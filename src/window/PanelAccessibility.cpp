/*
 * Gives Qt's accessibility layer its own interfaces for radio buttons and for the arrow pair of a
 * value box. panelFactory, once installed, chooses the interface by class name and returns null
 * for other widgets, which leaves them to Qt. The pair creates one child interface per arrow,
 * registers both with Qt and finds them again by id. Actions from a screen reader end in the
 * widget's own click or stepBy.
 */
#include "window/PanelAccessibility.h"

#include "window/StepSpinBox.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QRadioButton>

#include <array>

namespace pavona {

namespace {

class RadioButtonAccessible final : public QAccessibleWidget {
public:
    explicit RadioButtonAccessible(QRadioButton* radio) : QAccessibleWidget(radio, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // A name set on the widget wins over the label. Otherwise the mnemonic marker is taken
            // out, so "&Chat" reads as "Chat"; text() returns a copy, so the button keeps its own.
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? radio()->text().remove(QLatin1Char('&')) : name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Set here because QAccessibleWidget knows nothing of a button's check state.
        s.checkable = true;
        s.checked = radio()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && radio()->isEnabled())
            radio()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts nothing but a QRadioButton.
    [[nodiscard]] QRadioButton* radio() const { return static_cast<QRadioButton*>(widget()); }
};

// One arrow of a value box's pair, as a button of its own: the pair is one widget, but a screen
// reader user needs to find, name and press each arrow.
class ArrowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ArrowAccessible(QAccessibleInterface* pair, StepSpinBox* arrows, int direction)
        : pair_(pair), arrows_(arrows), direction_(direction)
    {
    }

    // The QPointer turns null once the widget is destroyed; the methods that use it then answer
    // with empty values, or as invisible and disabled.
    bool isValid() const override { return !arrows_.isNull(); }
    // An arrow has no QObject of its own, which is why the pair has to register it with Qt by hand
    // and keep its id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return pair_->window(); }
    QAccessibleInterface* parent() const override { return pair_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && arrows_ ? arrows_->arrowName(direction_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!arrows_) return {};
        const QRect r = arrows_->arrowRect(direction_);
        // Accessibility rectangles are in screen coordinates, so the arrow's corner is mapped from
        // the widget; the size needs no change.
        return {arrows_->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!arrows_ || !arrows_->isVisible()) s.invisible = true;
        if (!arrows_ || !arrows_->isEnabled()) s.disabled = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The static_cast matters: with two base classes the action part lies at another address
        // than the object, and a void pointer cannot be adjusted later.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && arrows_ && arrows_->isEnabled()) arrows_->stepBy(direction_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Not owned. The pair deletes its arrows in its destructor, so this pointer holds for as long
    // as the arrow exists.
    QAccessibleInterface* pair_;
    QPointer<StepSpinBox> arrows_;
    int direction_;
};

// The arrow pair: a group of two buttons, which also answers increase and decrease itself.
class ArrowPairAccessible final : public QAccessibleWidget {
public:
    explicit ArrowPairAccessible(StepSpinBox* arrows) : QAccessibleWidget(arrows, QAccessible::Grouping)
    {
        for (int i = 0; i < 2; ++i) {
            // Child 0 is the up arrow (+1) and child 1 the down arrow (-1). Registering hands the
            // object to Qt, so only the id is kept.
            auto* arrow = new ArrowAccessible(this, arrows, i == 0 ? +1 : -1);
            ids_[static_cast<std::size_t>(i)] = QAccessible::registerAccessibleInterface(arrow);
        }
    }
    ~ArrowPairAccessible() override
    {
        // Unregisters and deletes both arrows, which still point back to this pair.
        for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index > 1) return nullptr;
        return QAccessible::accessibleInterface(ids_[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < 2; ++i)
            if (QAccessible::accessibleInterface(ids_[static_cast<std::size_t>(i)]) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface* arrow = child(i);
            // Both sides are in screen coordinates, as rect() has already mapped the arrow. A
            // point on neither arrow gives null.
            if (arrow != nullptr && arrow->rect().contains(x, y)) return arrow;
        }
        return nullptr;
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& action) override
    {
        auto* arrows = static_cast<StepSpinBox*>(widget());
        // Checked here because this path calls stepBy directly and does not pass through the
        // arrows' own check.
        if (!arrows->isEnabled()) return;
        if (action == increaseAction()) arrows->stepBy(+1);
        if (action == decreaseAction()) arrows->stepBy(-1);
    }

private:
    std::array<QAccessible::Id, 2> ids_{};
};

// Qt asks with the class name from the meta-object, namespace included, and then with those of the
// base classes, so a class derived from QRadioButton is covered as well.
QAccessibleInterface* panelFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QRadioButton")) {
        auto* radio = qobject_cast<QRadioButton*>(object);
        return radio != nullptr ? new RadioButtonAccessible(radio) : nullptr;
    }
    if (className == QLatin1String("pavona::StepSpinBox")) {
        auto* arrows = qobject_cast<StepSpinBox*>(object);
        return arrows != nullptr ? new ArrowPairAccessible(arrows) : nullptr;
    }
    return nullptr;
}

}  // namespace

void installRadioButtonAccessibility()
{
    // The initialiser of a function's static runs once, so later calls install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(panelFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace pavona
