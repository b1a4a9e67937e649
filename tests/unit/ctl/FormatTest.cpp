// The lines pavona-ctl prints for people.
#include "ctl/Format.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace pavona::ctl {
namespace {

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(Format, EachKindOfControlReadsAsItsValue)
{
    const struct {
        const char* control;
        const char* text;
    } cases[] = {
        {R"({"value":13,"enabled":true})", "13"},
        {R"({"value":0,"enabled":false})", "0 (disabled)"},
        {R"({"checked":true,"enabled":true})", "on"},
        {R"({"checked":false,"enabled":false})", "off (disabled)"},
        {R"({"index":2,"enabled":true})", "2"},
        {R"({"enabled":true})", "enabled"},
        {R"({"enabled":false})", "disabled"},
    };
    for (const auto& c : cases) EXPECT_EQ(controlText(json(c.control)).toStdString(), c.text) << c.control;
}

TEST(Format, StatusLinesAreAlignedInThePanelsOrder)
{
    const QJsonObject status = json(R"({"ok":true,"deviceOpen":true,"deviceConnected":true,"deviceAccessProblem":"",
        "statusLine":"connected","language":"en","visible":false,"minimized":false})");
    const QJsonObject panel = json(R"({"ok":true,"connected":true,"controls":{
        "mic-mode":{"index":1,"enabled":true},"music-volume":{"value":7,"enabled":true},
        "monitor-volume":{"value":13,"enabled":true},"mic-mute":{"checked":true,"enabled":false}}})");
    EXPECT_EQ(statusText(status, panel).toStdString(),
              "connection      connected\n"
              "status line     connected\n"
              "language        en (English)\n"
              "window          hidden\n"
              "monitor-volume  13\n"
              "music-volume    7\n"
              "mic-mute        on (disabled)\n"
              "mic-mode        1\n");
}

TEST(Format, AnUnopenableDeviceIsNamedInTheStatus)
{
    const QJsonObject status = json(R"({"deviceOpen":false,"deviceConnected":false,
        "deviceAccessProblem":"/dev/hidraw3: permission denied","statusLine":"x","language":"zh_TW","visible":true,"minimized":true})");
    EXPECT_EQ(statusText(status, QJsonObject{}).toStdString(),
              "connection      no device\n"
              "device problem  /dev/hidraw3: permission denied\n"
              "status line     x\n"
              "language        zh_TW (traditional Chinese)\n"
              "window          minimized\n");
}

TEST(Format, ChangesReadOneLineEach)
{
    const QJsonObject event = json(R"({"event":"change","connected":false,"statusLine":"no device",
        "controls":{"music-volume":{"value":3,"enabled":false},"monitor-volume":{"value":14,"enabled":false}}})");
    EXPECT_EQ(changeLines(event), (QStringList{QStringLiteral("connection lost"), QStringLiteral("status line no device"),
                                               QStringLiteral("monitor-volume 14 (disabled)"),
                                               QStringLiteral("music-volume 3 (disabled)")}));
}

TEST(Format, OtherRepliesShowTheirMembersButOk)
{
    EXPECT_EQ(replyText(json(R"({"ok":true})")).toStdString(), "");
    EXPECT_EQ(replyText(json(R"({"ok":true,"block":"0000c080","pluggedIn":true,"lastHostNotice":4})")).toStdString(),
              "block           0000c080\n"
              "lastHostNotice  4\n"
              "pluggedIn       yes\n");
}

}  // namespace
}  // namespace pavona::ctl
