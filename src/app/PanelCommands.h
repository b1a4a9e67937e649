#pragma once

#include "app/ControlRequest.h"  // shortFormRequest

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pavona {

class ControlServer;
class Panel;

// Control-socket commands that act on the panel's device controls as the user would, through the
// very same handlers, with the same refusals:
//   {"cmd":"panel"}
//   {"cmd":"step","control":"monitor-volume","direction":"up"}
//   {"cmd":"click","control":"preset-2"}
//   {"cmd":"select","control":"mic-mode","index":2}
//   {"cmd":"enter","control":"monitor-volume","text":"7"}
//   {"cmd":"preset-record","voice":"00008080adbd2dfd","effect":"C869ACCECD8A67BA"}
// `panel` returns null while the device layer is missing; `connection` gives "connected" and
// "statusLine" for the panel reply.
void registerPanelCommands(ControlServer& server, std::function<Panel*()> panel,
                           std::function<QJsonObject()> connection);

// The `panel` reply: the connection's members with "controls", every device control by name.
[[nodiscard]] QJsonObject panelSnapshot(Panel& panel, QJsonObject connection);

}  // namespace pavona
