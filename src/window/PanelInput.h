#pragma once

class QObject;

namespace pavona {

class Panel;
class WidgetControls;

// What a person does to the device controls reaches the panel's handlers: arrows, keys, wheel and
// typed values of the value boxes, the work-mode radios, the check boxes, the microphone-mode
// list, the preset boxes and the factory reset. The connections live as long as `context`.
void connectPanelInput(Panel& panel, WidgetControls& controls, QObject& context);

}  // namespace pavona
