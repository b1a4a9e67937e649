#pragma once

#include "panel/ControlHandlers.h"
#include "panel/ControlNames.h"
#include "panel/HardwareKeys.h"
#include "panel/PanelRefresh.h"
#include "panel/ParameterModel.h"
#include "panel/Presets.h"

#include <string_view>

namespace pavona {

// The panel's logic in one place: the handlers, the refreshes, the hardware keys and the presets
// over one parameter model. The window connects its widgets to the handlers; scripts reach the
// same handlers through act(), which first does to the control what a click or selection does.
class Panel {
public:
    explicit Panel(ParameterModel& model)
        : model_(model), handlers_(model), refresh_(model), keys_(model, refresh_), presets_(model, refresh_)
    {
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    [[nodiscard]] ControlHandlers& handlers() { return handlers_; }
    [[nodiscard]] PanelRefresh& refresh() { return refresh_; }
    [[nodiscard]] HardwareKeys& keys() { return keys_; }
    [[nodiscard]] Presets& presets() { return presets_; }
    [[nodiscard]] ParameterModel& model() { return model_; }

    // The window's check boxes, radios and list have already changed themselves when their handler
    // runs. A change the panel refuses because another one is waiting for the device is put back,
    // so it is ignored entirely.
    HandlerResult checkBoxClicked(ControlId box);
    HandlerResult radioClicked(ControlId radio);
    HandlerResult micModeSelected();
    // Enter in a value box, or the box losing the focus: the box's text is what was typed.
    HandlerResult valueEntered(ControlId valueBox);

    // What a script's request did, or why it was not carried out.
    enum class Outcome { Done, Busy, Refused, NotAcknowledged, Disabled, NotApplicable };

    // A step of a value box's spin: +1 up, -1 down.
    Outcome step(const NamedControl& control, int direction);
    // A click on a radio, check box, preset box or the factory-reset button.
    Outcome click(const NamedControl& control);
    // A new selection in the microphone-mode list.
    Outcome select(const NamedControl& control, int index);
    // Text typed into a value box and entered.
    Outcome enter(const NamedControl& control, std::string_view text);

private:
    [[nodiscard]] static Outcome outcomeOf(HandlerResult result);

    ParameterModel& model_;
    ControlHandlers handlers_;
    PanelRefresh refresh_;
    HardwareKeys keys_;
    Presets presets_;
};

}  // namespace pavona
