#pragma once

#include <QJsonObject>

#include <functional>

class QObject;

namespace pavona {

class ControlServer;
class MessageService;

// What the window's own control commands act on.
struct WindowCommandTargets {
    QObject* window = nullptr;               // the queued actions run in its thread and die with it
    MessageService* messages = nullptr;
    std::function<bool()> ending;            // the running copy is on its way out
    std::function<void()> show;              // show in the normal state and bring to the front
    std::function<QJsonObject()> status;     // the `status` reply's members
    std::function<void()> exit;              // the exit command
    std::function<void()> showTestMessage;   // the "FFF" box; it runs a modal loop
};

// {"cmd":"show"}, {"cmd":"status"}, {"cmd":"exit"} and {"cmd":"test-message"}.
void registerWindowCommands(ControlServer& server, WindowCommandTargets targets);

}  // namespace pavona
