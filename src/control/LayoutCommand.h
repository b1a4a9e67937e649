#pragma once

class QWidget;

namespace pavona {

class ControlServer;
class WidgetControls;

// {"cmd":"layout"}: where the window and each of its controls are on the screen, whether each can
// be seen and used, and which control has the keyboard focus. For scripts and tests that use the
// window as a person does, with a pointer at a place and keys to the focused control:
//   {"ok":true,"window":{"x":..,"y":..,"width":..,"height":..},"focus":"monitor-volume",
//    "controls":{"monitor-volume":{"x":..,"y":..,"width":..,"height":..,"visible":true,
//                "enabled":true,"up":{..},"down":{..}},"help":{..},..}}
// Rectangles are in screen pixels; "window" is the client area; "up" and "down" are a value
// box's arrows.
void registerLayoutCommand(ControlServer& server, QWidget& window, const WidgetControls& controls);

}  // namespace pavona
