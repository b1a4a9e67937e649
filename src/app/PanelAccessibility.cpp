/*
 * Supplies Qt with an accessible interface for radio buttons whose role is fixed, through a
 * factory registered once per process. The factory answers for QRadioButton and returns null for
 * other class names, which leaves those to Qt's own interfaces.
 */
#include "app/PanelAccessibility.h"

#include <QAccessibleWidget>
#include <QRadioButton>

namespace pavona {

namespace {

class RadioButtonAccessible final : public QAccessibleWidget {
public:
    explicit RadioButtonAccessible(QRadioButton* radio) : QAccessibleWidget(radio, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the widget wins; otherwise the label is used without its
        // mnemonic marks, so "&Mute" is read as "Mute".
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? radio()->text().remove(QLatin1Char('&')) : name;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = radio()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        // click() emits the same signals as a user's click, which setChecked() would not.
        if (action == pressAction() && radio()->isEnabled())
            radio()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    [[nodiscard]] QRadioButton* radio() const { return static_cast<QRadioButton*>(widget()); }
};

QAccessibleInterface* radioFactory(const QString& className, QObject* object)
{
    // Qt also asks with the names of the base classes, so subclasses of QRadioButton get here too.
    if (className != QLatin1String("QRadioButton")) return nullptr;
    auto* radio = qobject_cast<QRadioButton*>(object);
    return radio != nullptr ? new RadioButtonAccessible(radio) : nullptr;
}

}  // namespace

void installRadioButtonAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(radioFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace pavona
