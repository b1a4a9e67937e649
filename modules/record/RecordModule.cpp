// The recording module: one window, toggled by the panel's recording button, following the panel
// when it moves and hiding with it.

#define PAVONA_COMPANION_RECORD_MODULE
#include <pavona/companion_abi.h>

#include "CompanionWindow.h"

#include <QWidget>

namespace {

using namespace pavona::companion;

constexpr WindowText kText{"pavona.companion.record", "Recording", "This window will hold the recorder."};

// Only plain pointers and flags at namespace scope: no destructor of this module runs at unload or
// exit, so none can touch Qt after the QApplication is gone.
QWidget* g_window = nullptr;
// The panel hid an open window ("ShowDlgHide"(0)); "ShowDlgHide"(-1) brings it back.
bool g_hiddenByPanel = false;

[[nodiscard]] bool isOpen()
{
    return g_window != nullptr && (g_window->isVisible() || g_hiddenByPanel);
}

void closeWindow()
{
    g_hiddenByPanel = false;
    destroyCompanionWindow(g_window);
}

}  // namespace

extern "C" {

// text and name tell the recorder who opened it; this window does not show them.
int OpenDlg(int x, int y, int w, int h, const char* /*text*/, const char* /*name*/)
{
    if (!widgetsAvailable()) return 0;
    if (isOpen()) {
        closeWindow();
        return 0;
    }
    // A window the user closed with its title-bar button is only hidden; reuse it.
    if (g_window == nullptr) g_window = createCompanionWindow(kText);
    g_window->move(x, y);
    g_window->resize(w, h);
    showAndRaise(g_window);
    return 1;
}

void SetDlgPos(int x, int y)
{
    if (g_window != nullptr) g_window->move(x, y);
}

void ShowDlgHide(int n)
{
    if (g_window == nullptr) return;
    if (n == 0) {
        if (g_window->isVisible()) {
            g_window->hide();
            g_hiddenByPanel = true;
        }
    } else if (n == -1) {
        if (g_hiddenByPanel) {
            g_hiddenByPanel = false;
            g_window->show();
        }
    }
}

void QuitRecDlg()
{
    closeWindow();
}

void ReleaseModule()
{
    closeWindow();
}

}  // extern "C"
