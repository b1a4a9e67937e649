#pragma once

#include <QJsonObject>

namespace pavona {

class CPavonaDlg;

// The `status` reply: the window, the language state and its captions, the connection, the web
// panel and the tray tip.
[[nodiscard]] QJsonObject windowStatus(const CPavonaDlg& window);

// "connected", "connecting", "busy" and "statusLine", as the control socket's panel replies carry
// them.
[[nodiscard]] QJsonObject connectionState(const CPavonaDlg& window);

}  // namespace pavona
