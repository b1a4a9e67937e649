// The network-settings module: one window kept to the right of the panel's window. The panel keeps
// its button hidden, so only "OpenNetWindow" (not called by the panel yet) opens it.

#define PAVONA_COMPANION_NETSET_MODULE
#include <pavona/companion_abi.h>

#include "CompanionWindow.h"

#include <QWidget>

namespace {

using namespace pavona::companion;

constexpr WindowText kText{"pavona.companion.netset", "Network settings",
                           "This window will hold the network settings."};

// Plain values only: no destructor of this module runs at unload or exit.
QWidget* g_window = nullptr;
// Top-right corner of the panel's window as last reported; the window's top-left goes there.
bool g_haveAnchor = false;
int g_anchorX = 0;
int g_anchorY = 0;

void placeBesidePanel()
{
    if (g_window != nullptr && g_haveAnchor) g_window->move(g_anchorX, g_anchorY);
}

}  // namespace

extern "C" {

void MoveNetWindow(int /*left*/, int top, int right, int /*bottom*/)
{
    // right is the first column outside the panel, so the two windows touch without overlapping.
    g_haveAnchor = true;
    g_anchorX = right;
    g_anchorY = top;
    placeBesidePanel();
}

void HideNetWindow()
{
    if (g_window != nullptr) g_window->hide();
}

void DestroyNetSetDlg()
{
    destroyCompanionWindow(g_window);
}

void OpenNetWindow()
{
    if (!widgetsAvailable()) return;
    if (g_window == nullptr) g_window = createCompanionWindow(kText);
    placeBesidePanel();
    showAndRaise(g_window);
}

void ReleaseModule()
{
    destroyCompanionWindow(g_window);
    g_haveAnchor = false;
}

}  // extern "C"
