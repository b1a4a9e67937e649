#include "control/WindowState.h"

#include "companions/WebPanel.h"
#include "device/DeviceConnection.h"
#include "window/CPavonaDlg.h"

#include <QCoreApplication>

namespace pavona {

QJsonObject windowStatus(const CPavonaDlg& w)
{
    const char* lang = w.language().isEnglish() ? "en" : w.language().isSimplified() ? "zh_CN" : "zh_TW";
    // The words of the panel's captions, which in the English state are traditional Chinese
    // unless English ones are chosen.
    const char* captions = w.texts().englishCaptions() ? "en" : w.language().isSimplified() ? "zh_CN" : "zh_TW";
    const WebPanel* web = w.webPanelIfMade();
    return QJsonObject{
        {QStringLiteral("visible"), w.isVisible()},
        {QStringLiteral("minimized"), w.isMinimized()},
        {QStringLiteral("title"), w.windowTitle()},
        {QStringLiteral("language"), QString::fromLatin1(lang)},
        {QStringLiteral("captions"), QString::fromLatin1(captions)},
        {QStringLiteral("width"), w.width()},
        {QStringLiteral("height"), w.height()},
        {QStringLiteral("deviceOpen"), w.link().DeviceOpen},
        // Only once the connect has run to its end: a script that waits for it may act at once.
        {QStringLiteral("deviceConnected"), w.deviceReady()},
        {QStringLiteral("deviceAccessProblem"), w.deviceAccessProblem()},
        {QStringLiteral("statusLine"), w.statusLine()},
        {QStringLiteral("webPanel"),
         QJsonObject{{QStringLiteral("address"), web != nullptr ? web->address().toString() : QString()},
                     {QStringLiteral("engine"), web != nullptr && web->usesWebEngine()},
                     {QStringLiteral("loaded"), web != nullptr && web->loaded()}}},
        {QStringLiteral("pid"), static_cast<qint64>(QCoreApplication::applicationPid())},
        {QStringLiteral("trayTip"), w.trayTip()},
    };
}

QJsonObject connectionState(const CPavonaDlg& w)
{
    return QJsonObject{{QStringLiteral("connected"), w.deviceReady()},
                       {QStringLiteral("connecting"), w.connectionIfMade() != nullptr && w.connectionIfMade()->status() == ConnectionStatus::Connecting},
                       // A handler, preset or key action is talking to the device: a change asked
                       // for now is refused, and a click now is lost.
                       {QStringLiteral("busy"), w.panelBusy()},
                       {QStringLiteral("statusLine"), w.statusLine()}};
}

}  // namespace pavona
