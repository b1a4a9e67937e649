#include "window/TemplateWidgets.h"

#include "panel/NumericParameters.h"
#include "window/DialogTemplate.h"
#include "window/DialogUnits.h"
#include "window/StepSpinBox.h"
#include "window/WidgetControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

#include <algorithm>
#include <vector>

namespace pavona {

namespace {

// Digits only: a value box's text is its number. Three digits leave room to type over a value;
// the handlers clamp what they read to the parameter's range.
constexpr int kValueBoxMaxLength = 3;

// The ASCII digits and nothing else; a regular expression would compile for each box at start.
class DigitsValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& /*position*/) const override
    {
        const bool digits = std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        return digits ? Acceptable : Invalid;
    }
};

// The spins' own ranges. Two differ from the ranges of their values (effect volume 0..15,
// ducking threshold 1..8); the handlers use only the direction of a step, so both stay as set.
struct SpinRange {
    ControlId spin;
    int lower;
    int upper;
};
constexpr SpinRange kSpinRanges[] = {
    {ControlId::MonitorVolumeSpin, 0, 15},   {ControlId::MusicVolumeSpin, 0, 15},
    {ControlId::RecordVolumeSpin, 0, 15},    {ControlId::EffectTypeSpin, 1, 16},
    {ControlId::EffectVolumeSpin, 1, 8},     {ControlId::DuckingThresholdSpin, 0, 15},
    {ControlId::DuckingSpeedSpin, 1, 8},     {ControlId::DuckingLevelSpin, 1, 8},
};

constexpr ControlId kEngineeringControlsHiddenAtStart[] = {
    ControlId::VendorIdEdit,     ControlId::ProductIdEdit, ControlId::OpenDeviceButton,
    ControlId::CloseDeviceButton, ControlId::WriteDeviceNameButton, ControlId::RawCommandEdit,
    ControlId::SendRawButton,    ControlId::Get4102Button, ControlId::DefaultButton,
    ControlId::CloudConfigButton,
};

QWidget* makeWidget(const TemplateControl& c, QWidget& parent)
{
    const QString caption = QString::fromUtf8(c.caption);
    switch (c.kind) {
    case ControlKind::PushButton: {
        auto* b = new QPushButton(caption, &parent);
        b->setAutoDefault(false);
        if (c.id == ControlId::DefaultButton) b->setDefault(true);
        return b;
    }
    case ControlKind::PushLikeCheckBox: {
        auto* b = new QPushButton(caption, &parent);
        b->setCheckable(true);
        b->setAutoDefault(false);
        return b;
    }
    case ControlKind::CheckBox: return new QCheckBox(caption, &parent);
    case ControlKind::RadioButton: {
        auto* r = new QRadioButton(caption, &parent);
        // Radios of a group are made exclusive by hand, on clicks only (see makeRadioGroup below).
        r->setAutoExclusive(false);
        return r;
    }
    case ControlKind::GroupBox: return new QGroupBox(caption, &parent);
    case ControlKind::Label: return new QLabel(caption, &parent);
    case ControlKind::Edit: return new QLineEdit(caption, &parent);
    case ControlKind::Spin: return new StepSpinBox(&parent);
    case ControlKind::DropDownList: return new QComboBox(&parent);
    case ControlKind::ListBox:
        // The template's one list box is the engineering log list: right of the window's edge,
        // hidden, and never given a line. A plain widget holds its place; an item view would make
        // its model, selection, delegate and scroll bars, and fault in their code, for nothing.
        return new QWidget(&parent);
    case ControlKind::WebBrowser: {
        // Shows no page until the advertising page is loaded.
        auto* frame = new QFrame(&parent);
        frame->setFrameShape(QFrame::StyledPanel);
        return frame;
    }
    }
    return nullptr;
}

void makeRadioGroup(WidgetControls& controls, std::initializer_list<ControlId> radios)
{
    // A click checks the clicked radio and clears the others; setting a check from code touches
    // only that radio, so two can be checked at once when the panel logic says so.
    std::vector<QRadioButton*> group;
    for (ControlId id : radios) group.push_back(qobject_cast<QRadioButton*>(controls.widget(id)));
    for (QRadioButton* r : group) {
        QObject::connect(r, &QRadioButton::clicked, r, [r, group] {
            for (QRadioButton* other : group) other->setChecked(other == r);
        });
    }
}

void setTabOrderTopToBottom(WidgetControls& controls)
{
    QWidget* previous = nullptr;
    for (ControlId id : DialogTemplate::tabOrder()) {
        QWidget* w = controls.widget(id);
        if (previous != nullptr && w != nullptr) QWidget::setTabOrder(previous, w);
        if (w != nullptr) previous = w;
    }
}

}  // namespace

void createTemplateWidgets(QWidget& parent, const DialogUnits& units, WidgetControls& controls)
{
    for (const TemplateControl& c : DialogTemplate::controls()) {
        QWidget* w = makeWidget(c, parent);
        w->setObjectName(QStringLiteral("c%1").arg(toInt(c.id)));
        QRect r = units.toPixels(c.rect);
        if (c.kind == ControlKind::DropDownList) r.setHeight(w->sizeHint().height());
        w->setGeometry(r);
        controls.add(c.id, w);
    }
    // Frames lie behind the controls they frame.
    for (const TemplateControl& c : DialogTemplate::controls())
        if (c.kind == ControlKind::GroupBox) controls.widget(c.id)->lower();

    for (ControlId id : {ControlId::VendorIdEdit, ControlId::ProductIdEdit})
        qobject_cast<QLineEdit*>(controls.widget(id))->setMaxLength(4);

    makeRadioGroup(controls, {ControlId::MusicModeRadio, ControlId::ChatModeRadio, ControlId::SingModeRadio});

    for (const NumericParameter& p : kNumericParameters) {
        auto* edit = qobject_cast<QLineEdit*>(controls.widget(p.valueBox));
        edit->setValidator(new DigitsValidator(edit));
        edit->setMaxLength(kValueBoxMaxLength);
    }
    setTabOrderTopToBottom(controls);
}

void setSpinRanges(WidgetControls& controls)
{
    for (const SpinRange& s : kSpinRanges)
        qobject_cast<StepSpinBox*>(controls.widget(s.spin))->setRange(s.lower, s.upper);
}

void showControlsAtStart(const LanguageState& language, WidgetControls& controls)
{
    for (ControlId id : kEngineeringControlsHiddenAtStart) controls.setVisible(id, false);
    for (ControlId id : {ControlId::HelpButton, ControlId::RecordButton, ControlId::SingContestButton})
        controls.setVisible(id, true);
    controls.setVisible(ControlId::VoteButton, language.isSimplified());
}

void hideControlsOutside(const QRect& client, WidgetControls& controls)
{
    for (const TemplateControl& c : DialogTemplate::controls()) {
        QWidget* w = controls.widget(c.id);
        if (w != nullptr && !client.intersects(w->geometry())) w->hide();
    }
}

QLabel* createStatusLine(QWidget& parent)
{
    auto* line = new QLabel(&parent);
    line->setObjectName(QStringLiteral("statusLine"));
    // A node path in the line can be copied; the line never lies over a control (placeStatusLine).
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The panel's own fonts are sized for its captions; a sentence reads in the desktop's font.
    // The style hint is set to the desktop font's own value on purpose: a hint left unset is
    // inherited from the dialog font, and Qt would then take the line's font for a second one,
    // with a font engine and fallback lists of its own beside those every line edit makes for the
    // desktop's font when it is created.
    QFont desktop = QApplication::font();
    desktop.setStyleHint(desktop.styleHint());
    line->setFont(desktop);
    return line;
}

void placeStatusLine(QLabel& line, const WidgetControls& controls)
{
    // The empty band above the top row of controls, as wide as the work-mode group.
    const QRect group = controls.widget(ControlId::WorkModeGroup)->geometry();
    int bandBottom = group.top();
    for (const TemplateControl& c : DialogTemplate::controls()) {
        const QWidget* w = controls.widget(c.id);
        if (w != nullptr && !w->isHidden()) bandBottom = std::min(bandBottom, w->geometry().top());
    }
    constexpr int kMargin = 2;
    line.setGeometry(group.left(), kMargin, group.width(), std::max(bandBottom - 2 * kMargin, 12));
}

}  // namespace pavona
