// The contest-voting module: one window naming the connected device and saying what scoring needs,
// opened from the panel's voting button and hidden with the panel.

#define PAVONA_COMPANION_VOTE_MODULE
#include <pavona/companion_abi.h>

#include "CompanionWindow.h"

#include <QString>
#include <QWidget>

#include <string>

namespace {

using namespace pavona::companion;

constexpr WindowText kText{
    "pavona.companion.vote",
    {"大赛打分", "大賽打分", "Contest scoring"},
    {"在歌唱大赛中为参赛歌手打分。", "在歌唱大賽中為參賽歌手打分。", "Scores the singers of a singing contest."},
    // Scoring happens on the contest's own service; this build never reaches it, and says so
    // rather than showing controls that would do nothing.
    {"打分需要连接大赛服务，这个版本不连接该服务，所以这里不能打分。",
     "打分需要連接大賽服務，這個版本不連接該服務，所以這裡不能打分。",
     "Scoring needs the contest service, which this version does not connect to, so no scores can be given "
     "here."},
};
constexpr LocalText kDevice{"设备：", "裝置：", "Device: "};
constexpr LocalText kNoDevice{"设备还没有报告它的名称。", "裝置還沒有報告它的名稱。",
                              "The device has not named itself yet."};

// Plain values only: no destructor of this module runs at unload or exit.
QWidget* g_window = nullptr;
Language g_language = Language::English;
// The text of the last "OpenDlg", kept for a change of language while the window is open.
std::string* g_deviceText = nullptr;

[[nodiscard]] QString deviceLine()
{
    const QString text = g_deviceText != nullptr ? QString::fromStdString(*g_deviceText) : QString();
    if (text.isEmpty()) return kNoDevice.in(g_language);
    return kDevice.in(g_language) + text;
}

void showTexts()
{
    applyTexts(g_window, kText, g_language);
    setDetailText(g_window, deviceLine());
}

}  // namespace

extern "C" {

void OpenDlg(const char* deviceText)
{
    if (!widgetsAvailable()) return;
    if (g_deviceText == nullptr) g_deviceText = new std::string;
    g_deviceText->assign(deviceText != nullptr ? deviceText : "");
    if (g_window == nullptr) g_window = createCompanionWindow(kText, g_language);
    showTexts();
    showAndRaise(g_window);
}

void ShowDlgHide(int n)
{
    if (n == 0 && g_window != nullptr) g_window->hide();
}

void SetLanguage(int language)
{
    g_language = languageOf(language);
    if (g_window != nullptr) showTexts();
}

void ReleaseModule()
{
    destroyCompanionWindow(g_window);
    delete g_deviceText;
    g_deviceText = nullptr;
    g_language = Language::English;
}

}  // extern "C"
