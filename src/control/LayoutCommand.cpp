/*
 * Answers a layout request by walking two tables, the shared named controls and the few listed
 * here, and asking each widget that exists for its place and state at that moment. Nothing is
 * cached, so a reply holds only until the window is moved or laid out again. During the same walk
 * it notes which control has the keyboard focus. The handler keeps references to the window and
 * the controls, so both must outlive its registration.
 */
#include "control/LayoutCommand.h"

#include "control/ControlServer.h"
#include "window/StepSpinBox.h"
#include "window/WidgetControls.h"
#include "panel/ControlNames.h"

#include <QApplication>
#include <QJsonObject>
#include <QWidget>

namespace pavona {

namespace {

// The window's controls that act on the device have their socket names; these are the others a
// person can reach.
struct OtherControl {
    const char* name;
    ControlId id;
};
constexpr OtherControl kOtherControls[] = {
    {"sing-contest", ControlId::SingContestButton}, {"record", ControlId::RecordButton},
    {"vote", ControlId::VoteButton},                {"help", ControlId::HelpButton},
    {"web-panel", ControlId::WebPanel},
};

// Takes a rectangle in w's own coordinates and maps only its corner; the size carries over. With
// w's origin at screen (100, 50), a local rectangle at (40, 0) sized 16 by 10 becomes x 140, y 50,
// width 16, height 10.
QJsonObject rectOnScreen(const QWidget& w, const QRect& local)
{
    const QPoint topLeft = w.mapToGlobal(local.topLeft());
    return {{QStringLiteral("x"), topLeft.x()},
            {QStringLiteral("y"), topLeft.y()},
            {QStringLiteral("width"), local.width()},
            {QStringLiteral("height"), local.height()}};
}

QJsonObject describe(const QWidget& w)
{
    QJsonObject o = rectOnScreen(w, w.rect());
    o.insert(QStringLiteral("visible"), w.isVisible());
    o.insert(QStringLiteral("enabled"), w.isEnabled());
    return o;
}

// Focus can sit in a child of the control, so a focused descendant counts as well. A null on
// either side gives false.
bool holdsFocus(const QWidget* w, const QWidget* focused)
{
    return w != nullptr && focused != nullptr && (w == focused || w->isAncestorOf(focused));
}

}  // namespace

void registerLayoutCommand(ControlServer& server, QWidget& window, const WidgetControls& controls)
{
    server.registerCommand(QStringLiteral("layout"), [&window, &controls](const QJsonObject&) {
        const QWidget* focused = QApplication::focusWidget();
        QString focus;
        QJsonObject all;
        for (const NamedControl& c : kNamedControls) {
            const QWidget* w = controls.widget(c.id);
            if (w == nullptr) continue;
            const QString name = QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
            QJsonObject o = describe(*w);
            if (c.kind == ControlKindName::ValueBox) {
                // The arrows belong to the stepper, a different widget from the box, so their
                // rectangles are mapped through it. Without such a stepper the entry has no "up"
                // or "down".
                if (const auto* arrows = qobject_cast<const StepSpinBox*>(controls.widget(c.stepper))) {
                    o.insert(QStringLiteral("up"), rectOnScreen(*arrows, arrows->arrowRect(+1)));
                    o.insert(QStringLiteral("down"), rectOnScreen(*arrows, arrows->arrowRect(-1)));
                }
            }
            all.insert(name, o);
            if (holdsFocus(w, focused)) focus = name;
        }
        for (const OtherControl& c : kOtherControls) {
            const QWidget* w = controls.widget(c.id);
            if (w == nullptr) continue;
            all.insert(QString::fromLatin1(c.name), describe(*w));
            if (holdsFocus(w, focused)) focus = QString::fromLatin1(c.name);
        }
        if (const auto* line = window.findChild<QWidget*>(QStringLiteral("statusLine")))
            all.insert(QStringLiteral("status-line"), describe(*line));
        return QJsonObject{{QStringLiteral("window"), rectOnScreen(window, window.rect())},
                           {QStringLiteral("focus"), focus},
                           {QStringLiteral("controls"), all}};
    });
}

}  // namespace pavona
