// The contest-voting module: one window naming the connected device, opened from the panel's
// voting button and hidden with the panel.

#define PAVONA_COMPANION_VOTE_MODULE
#include <pavona/companion_abi.h>

#include "CompanionWindow.h"

#include <QString>
#include <QWidget>

namespace {

using namespace pavona::companion;

constexpr WindowText kText{"pavona.companion.vote", "Contest voting", "This window will hold the contest voting."};

// A plain pointer: no destructor of this module runs at unload or exit.
QWidget* g_window = nullptr;

[[nodiscard]] QString deviceLine(const char* deviceText)
{
    const QString text = QString::fromUtf8(deviceText != nullptr ? deviceText : "");
    if (text.isEmpty()) return QString::fromUtf8("The device has not named itself yet.");
    return QString::fromUtf8("Device: %1").arg(text);
}

}  // namespace

extern "C" {

void OpenDlg(const char* deviceText)
{
    if (!widgetsAvailable()) return;
    if (g_window == nullptr) g_window = createCompanionWindow(kText);
    setDetailText(g_window, deviceLine(deviceText));
    showAndRaise(g_window);
}

void ShowDlgHide(int n)
{
    if (n == 0 && g_window != nullptr) g_window->hide();
}

void ReleaseModule()
{
    destroyCompanionWindow(g_window);
}

}  // extern "C"
