#include "window/PanelInput.h"

#include "panel/ModeControls.h"
#include "panel/NumericParameters.h"
#include "panel/Panel.h"
#include "panel/Presets.h"
#include "window/StepSpinBox.h"
#include "window/ValueBoxInput.h"
#include "window/WidgetControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace pavona {

void connectPanelInput(Panel& panel, WidgetControls& controls, QObject& context)
{
    for (const NumericParameter& p : kNumericParameters) {
        auto* box = qobject_cast<QLineEdit*>(controls.widget(p.valueBox));
        auto* arrows = qobject_cast<StepSpinBox*>(controls.widget(p.spin));
        new ValueBoxInput(box, arrows);
        // A value typed but not yet entered is taken first, so the step starts from what the
        // device then holds and a refused step leaves no stray text behind.
        QObject::connect(arrows, &StepSpinBox::stepRequested, &context,
                [&panel, box, id = p.valueBox, spin = p.spin](int direction) {
                    if (box->isModified()) (void)panel.valueEntered(id);
                    (void)panel.handlers().OnSpinStep(spin, direction);
                });
        // Enter, Tab or a click elsewhere: the typed value goes to the device.
        QObject::connect(box, &QLineEdit::editingFinished, &context, [&panel, id = p.valueBox] { (void)panel.valueEntered(id); });
    }
    // The radio group (createTemplateWidgets) has checked the clicked radio before this runs.
    for (ControlId radio : kWorkModeRadios)
        QObject::connect(qobject_cast<QRadioButton*>(controls.widget(radio)), &QRadioButton::clicked, &context,
                [&panel, radio] { (void)panel.radioClicked(radio); });
    for (ControlId box : {ControlId::MonitorMuteCheck, ControlId::MicMuteCheck, ControlId::MusicMuteCheck,
                          ControlId::RecordMuteCheck, ControlId::DuckingOffCheck, ControlId::StereoMixCheck})
        QObject::connect(qobject_cast<QCheckBox*>(controls.widget(box)), &QCheckBox::clicked, &context,
                [&panel, box] { (void)panel.checkBoxClicked(box); });
    // Only the user's choices: a refresh that selects an entry must not commit it.
    QObject::connect(qobject_cast<QComboBox*>(controls.widget(ControlId::MicModeList)), &QComboBox::activated, &context,
            [&panel] { (void)panel.micModeSelected(); });
    for (int n = 1; n <= 4; ++n)
        QObject::connect(qobject_cast<QPushButton*>(controls.widget(kPresetBoxes[n - 1])), &QPushButton::clicked, &context,
                [&panel, n] { (void)panel.presets().ApplyPreset(n); });
    QObject::connect(qobject_cast<QPushButton*>(controls.widget(ControlId::FactoryResetButton)), &QPushButton::clicked, &context,
            [&panel] { (void)panel.presets().OnFactoryReset(); });
}

}  // namespace pavona
