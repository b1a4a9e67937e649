// The sing-contest module: one window, opened from the panel's sing-contest button and closed when
// the panel exits.

#define PAVONA_COMPANION_AD_MODULE
#include <pavona/companion_abi.h>

#include "CompanionWindow.h"

#include <QWidget>

namespace {

using namespace pavona::companion;

constexpr WindowText kText{"pavona.companion.ad", "Sing contest", "This window will hold the sing contest."};

// A plain pointer: no destructor of this module runs at unload or exit.
QWidget* g_window = nullptr;

}  // namespace

extern "C" {

void OpenDlg()
{
    if (!widgetsAvailable()) return;
    if (g_window == nullptr) g_window = createCompanionWindow(kText);
    showAndRaise(g_window);
}

void CloseDlg()
{
    destroyCompanionWindow(g_window);
}

void ReleaseModule()
{
    destroyCompanionWindow(g_window);
}

}  // extern "C"
