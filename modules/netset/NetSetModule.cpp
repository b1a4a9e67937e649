// The network-settings module: one window kept to the right of the panel's window. The panel keeps
// its button hidden, so only "OpenNetWindow" (not called by the panel yet) opens it.

#define PAVONA_COMPANION_NETSET_MODULE
#include <pavona/companion_abi.h>

#include "CompanionWindow.h"

#include <QWidget>

namespace {

using namespace pavona::companion;

constexpr WindowText kText{
    "pavona.companion.netset",
    {"网络设置", "網路設定", "Network settings"},
    {"从云端为设备下载配置。", "從雲端為裝置下載配置。", "Fetches settings for the device from the cloud."},
    // The presets group is named as the panel shows it.
    {"云端配置需要在线服务，这个版本不连接该服务。设备的设置和四个“常用设置组”都保存在这台电脑上。",
     "雲端配置需要線上服務，這個版本不連接該服務。裝置的設定和四個「常用設置組」都儲存在這臺電腦上。",
     "Cloud settings need an online service, which this version does not connect to. The device's settings "
     "and its four presets are kept on this computer."},
};

// Plain values only: no destructor of this module runs at unload or exit.
QWidget* g_window = nullptr;
Language g_language = Language::English;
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
    if (g_window == nullptr) g_window = createCompanionWindow(kText, g_language);
    placeBesidePanel();
    showAndRaise(g_window);
}

void SetLanguage(int language)
{
    g_language = languageOf(language);
    applyTexts(g_window, kText, g_language);
}

void ReleaseModule()
{
    destroyCompanionWindow(g_window);
    g_haveAnchor = false;
    g_language = Language::English;
}

}  // extern "C"
