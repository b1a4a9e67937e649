// The lines pavona-ctl prints for people.
#include "ctl/Format.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pavona::ctl {
namespace {

// Text that does not parse gives an empty object rather than an error, so a typo in a case shows
// up as missing output.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(Format, EachKindOfControlReadsAsItsValue)
{
    // The member present decides the text: "value" and "index" print their number, "checked"
    // prints on or off. A control with none of these reads as enabled or disabled alone; the
    // others get "(disabled)" added when they are off limits.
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
    // The empty access problem gets no line of its own. The captions do, as they differ from the
    // language.
    const QJsonObject status = json(R"({"ok":true,"deviceOpen":true,"deviceConnected":true,"deviceAccessProblem":"",
        "statusLine":"connected","language":"en","captions":"zh_TW","visible":false,"minimized":false})");
    const QJsonObject panel = json(R"({"ok":true,"connected":true,"controls":{
        "mic-mode":{"index":1,"enabled":true},"music-volume":{"value":7,"enabled":true},
        "monitor-volume":{"value":13,"enabled":true},"mic-mute":{"checked":true,"enabled":false}}})");
    // QJsonObject keeps its members sorted by key, which would put mic-mode first, so the expected
    // order cannot come from the reply. The second column starts two spaces after the longest
    // label: "monitor-volume" has 14 characters, so values begin at column 17.
    EXPECT_EQ(statusText(status, panel).toStdString(),
              "connection      connected\n"
              "status line     connected\n"
              "language        en (English)\n"
              "captions        zh_TW (traditional Chinese)\n"
              "window          hidden\n"
              "monitor-volume  13\n"
              "music-volume    7\n"
              "mic-mute        on (disabled)\n"
              "mic-mode        1\n");
}

TEST(Format, ThePanelReadsOneControlALine)
{
    // In the raw string \r is a JSON escape, so the status line really ends in a carriage return.
    // The expected text shows it as a backslash and an "r", which cannot move the terminal's
    // cursor.
    const QJsonObject panel = json(R"({"ok":true,"connected":false,"statusLine":"no device\r","controls":{
        "mic-mode":{"index":1,"enabled":false},"monitor-volume":{"value":13,"enabled":false},
        "help":{"enabled":true},"preset-2":{"checked":true,"enabled":true}}})");
    EXPECT_EQ(panelText(panel).toStdString(),
              "connection      no device\n"
              "status line     no device\\r\n"
              "monitor-volume  13 (disabled)\n"
              "preset-2        on\n"
              "mic-mode        1 (disabled)\n"
              "help            enabled\n");
}

TEST(Format, TheShortcutsReadOneActionALine)
{
    // The four entries cover each pairing of "bound" with an empty or filled trigger. Bound with a
    // key shows the key and the "via" text, bound without one says that no key is set yet, and an
    // unbound action shows its problem if it has a key.
    const QJsonObject reply = json(R"({"ok":true,"via":"key grab","shortcuts":[
        {"action":"mic-mute","trigger":"Ctrl+Alt+M","bound":true},
        {"action":"next-work-mode","trigger":"","bound":false},
        {"action":"preset-1","trigger":"Ctrl+F1","bound":false,"problem":"Ctrl+F1 is already taken by another program"},
        {"action":"preset-2","trigger":"","bound":true}]})");
    EXPECT_EQ(shortcutsText(reply).toStdString(),
              "mic-mute        Ctrl+Alt+M (key grab)\n"
              "next-work-mode  unbound\n"
              "preset-1        Ctrl+F1 not bound: Ctrl+F1 is already taken by another program\n"
              "preset-2        no key yet (key grab)\n");
}

TEST(Format, AnUnopenableDeviceIsNamedInTheStatus)
{
    // The captions equal the language here and get no line. The window is both visible and
    // minimized, and minimized wins.
    const QJsonObject status = json(R"({"deviceOpen":false,"deviceConnected":false,
        "deviceAccessProblem":"/dev/hidraw3: permission denied","statusLine":"x","language":"zh_TW","captions":"zh_TW","visible":true,"minimized":true})");
    // An empty panel object simply adds no control lines, so the status can be printed without the
    // panel's reply.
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
    // Members the event lacks give no line. The controls follow the panel's order again, although
    // the event names music-volume first, and the lines are not padded into columns.
    EXPECT_EQ(changeLines(event), (QStringList{QStringLiteral("connection lost"), QStringLiteral("status line no device"),
                                               QStringLiteral("monitor-volume 14 (disabled)"),
                                               QStringLiteral("music-volume 3 (disabled)")}));
}

TEST(Format, OtherRepliesShowTheirMembersButOk)
{
    // A reply with nothing but "ok" prints nothing at all, not even an empty line.
    EXPECT_EQ(replyText(json(R"({"ok":true})")).toStdString(), "");
    // The members come in key order, as QJsonObject stores them. True reads as "yes" here, unlike
    // a control's "checked", which reads as "on".
    EXPECT_EQ(replyText(json(R"({"ok":true,"block":"0000c080","pluggedIn":true,"lastHostNotice":4})")).toStdString(),
              "block           0000c080\n"
              "lastHostNotice  4\n"
              "pluggedIn       yes\n");
}


// A reply's texts reach a terminal: each control character shows as an escape wherever the text
// stands, in a value, a member's name, a control's name, a status line or a reason.
TEST(Format, ControlCharactersOfARepliesTextsAreWrittenOut)
{
    const struct {
        const char* where;
        // A std::function lets a case name a formatter directly or wrap one in a lambda where it
        // takes two objects or returns a list.
        std::function<QString(const QJsonObject&)> text;
        const char* reply;
        const char* expected;
    } cases[] = {
        {"a value", replyText, R"({"ok":true,"note":"a\u001b[31mred\u0007\rX\n\tY"})", "note  a\\x1b[31mred\\x07\\rX\\n\\tY\n"},
        {"nul, del and a C1 control", replyText, R"({"ok":true,"n":"a\u0000b\u007fc\u009bd"})", "n  a\\x00b\\x7fc\\x9bd\n"},
        {"a member's name", replyText, R"({"ok":true,"x\u001b]0;title\u0007":1})", "x\\x1b]0;title\\x07  1\n"},
        {"a value inside an array", replyText, R"({"ok":true,"list":["\u001b[2J"]})", "list  [\"\\u001b[2J\"]\n"},
        {"a control's value", [](const QJsonObject& o) { return controlText(o); }, R"({"value":"1\u0008","enabled":true})",
         "1\\x08"},
        {"a status line, a language, a problem and a control's name",
         [](const QJsonObject& o) { return statusText(o, o); },
         R"({"deviceOpen":false,"deviceAccessProblem":"p\rq","statusLine":"s\u001bc","language":"l\u0007","visible":true,
             "controls":{"c\u001b":{"enabled":true}}})",
         "connection      no device\n"
         "device problem  p\\rq\n"
         "status line     s\\x1bc\n"
         "language        l\\x07\n"
         "window          shown\n"
         "c\\x1b           enabled\n"},
        {"a change", [](const QJsonObject& o) { return changeLines(o).join(u'|'); },
         R"({"event":"change","statusLine":"\r\u001b[K","controls":{"m\u0007":{"value":2,"enabled":true}}})",
         "status line \\r\\x1b[K|m\\x07 2"},
        {"a reason", refusalText, R"({"ok":false,"error":"busy\u001b[2J\u001b[H"})", "busy\\x1b[2J\\x1b[H"},
        {"text with no control", replyText, R"({"ok":true,"t":"音量 \\ 7"})", "t  音量 \\ 7\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text(json(c.reply)).toStdString(), c.expected) << c.where;
}

TEST(Format, NumbersReadAsTheySent)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it and the smallest 64-bit
    // integer show that integers do not pass through a double. 12345678901234567890 is beyond the
    // signed 64-bit range and is read as a double, hence the zeros at its end.
    const struct {
        const char* number;
        const char* text;
    } cases[] = {
        {"0", "0"},
        {"-7", "-7"},
        {"123456789", "123456789"},
        {"4294967296", "4294967296"},
        {"9007199254740993", "9007199254740993"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1e30", "1e+30"},
        {"-2.5e-300", "-2.5e-300"},
        {"12345678901234567890", "12345678901234567000"},
        {"0.1", "0.1"},
        {"2.50", "2.5"},
        {"1.0", "1"},
    };
    for (const auto& c : cases) {
        // The number is pasted in as text, so it is the JSON parser that reads it and not the C++
        // compiler.
        const QByteArray reply = QByteArray(R"({"ok":true,"n":)") + c.number + '}';
        // json() gives an empty object for a number the parser rejects; stopping here tells that
        // apart from a formatting error.
        ASSERT_FALSE(json(reply.constData()).isEmpty()) << c.number;
        EXPECT_EQ(replyText(json(reply.constData())).toStdString(), std::string("n  ") + c.text + '\n') << c.number;
        const QByteArray control = QByteArray(R"({"enabled":true,"value":)") + c.number + '}';
        EXPECT_EQ(controlText(json(control.constData())).toStdString(), c.text) << c.number;
    }
}

TEST(Format, ARefusalWithoutAReasonSaysSo)
{
    // An absent, empty or null "error" all lead to the stock sentence. A reason that is no string
    // is still shown, as 42 is.
    const struct {
        const char* reply;
        const char* reason;
    } cases[] = {
        {R"({"ok":false})", "the panel refused without giving a reason"},
        {R"({"ok":false,"error":""})", "the panel refused without giving a reason"},
        {R"({"ok":false,"error":null})", "the panel refused without giving a reason"},
        {R"({"ok":false,"error":"the panel is busy"})", "the panel is busy"},
        {R"({"ok":false,"error":42})", "42"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusalText(json(c.reply)).toStdString(), c.reason) << c.reply;
}

// --json prints what a program reads: the same JSON, but no raw control byte of any kind.
TEST(Format, JsonLinesCarryNoRawControl)
{
    const struct {
        const char* reply;
        const char* line;
    } cases[] = {
        {R"({"ok":true,"t":"a\u001b[31m\u0007"})", R"({"ok":true,"t":"a\u001b[31m\u0007"})"},
        {R"({"ok":true,"t":"x\u007fy\u0085\u009b2J"})", R"({"ok":true,"t":"x\u007fy\u0085\u009b2J"})"},
        {R"({"ok":true,"\u009b":"é\u00a0€"})", "{\"ok\":true,\"\\u009b\":\"é\u00a0€\"}"},
    };
    for (const auto& c : cases) {
        const QByteArray line = jsonLine(json(c.reply));
        EXPECT_EQ(line.toStdString(), c.line) << c.reply;
        // The extra escapes must not change the content: parsing the line gives back an object
        // equal to the one put in, names included.
        EXPECT_EQ(QJsonDocument::fromJson(line).object(), json(c.reply)) << "reads back as the same reply";
    }
}

}  // namespace
}  // namespace pavona::ctl
