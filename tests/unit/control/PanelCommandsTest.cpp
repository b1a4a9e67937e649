/*
 * Sends request lines to the panel commands and checks the replies against the panel's controls,
 * the rig's device model and the list of sent messages. The constructor registers the commands
 * with two callbacks, one giving the panel or null and one giving the connection status, and then
 * loads the device and panel data that the expected values start from. Requests within one test
 * build on each other, so the order of the lines matters. The last test needs no panel: it turns
 * the words of a short form into such requests.
 */
#include "control/ControlServer.h"
#include "control/PanelCommands.h"
#include "unit/panel/PanelLogicRig.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace pavona {
namespace {

using test::kDeviceBlock;
using test::kDeviceTable;
using test::kPanelTable;

// The panel's commands over the real command table, on the panel logic of the unit rig.
class PanelCommandsTest : public testing::Test {
protected:
    PanelCommandsTest()
    {
        // Both callbacks read the fixture's flags when called, so a test can change running or
        // connected after registration. The keys of the second one appear in the panel reply.
        registerPanelCommands(
            server, [this]() -> Panel* { return running ? &rig.panel : nullptr; },
            [this] { return QJsonObject{{QStringLiteral("connected"), connected}, {QStringLiteral("statusLine"), QStringLiteral("line")}}; });
        rig.readBack(kDeviceBlock, kDeviceTable, kPanelTable);
    }

    QJsonObject send(const char* json) { return server.handleLine(QByteArray(json)); }
    QString error(const char* json) { return send(json).value(QStringLiteral("error")).toString(); }
    QJsonObject controlOf(const char* name)
    {
        // An unknown name gives an empty object, whose value then reads as 0, so a check against 0
        // would not notice a misspelt name.
        return send(R"({"cmd":"panel"})")[QStringLiteral("controls")][QLatin1String(name)].toObject();
    }

    test::PanelLogicRig rig;
    ControlServer server;
    bool running = true;
    bool connected = true;
};

TEST_F(PanelCommandsTest, PanelDescribesEveryControl)
{
    const QJsonObject reply = send(R"({"cmd":"panel"})");
    EXPECT_TRUE(reply[QStringLiteral("ok")].toBool());
    EXPECT_TRUE(reply[QStringLiteral("connected")].toBool());
    EXPECT_EQ(reply[QStringLiteral("statusLine")].toString(), QStringLiteral("line"));
    const QJsonObject controls = reply[QStringLiteral("controls")].toObject();
    // Fails when a control is added to the reply or dropped from it, so the count has to follow
    // such a change.
    EXPECT_EQ(controls.size(), 23);
    // kDeviceBlock: monitor 7, effect volume from the panel's table for effect 3 (9), singing,
    // stereo mix on, microphone mode 0.
    EXPECT_EQ(controls[QStringLiteral("monitor-volume")].toObject(),
              (QJsonObject{{QStringLiteral("value"), 7}, {QStringLiteral("enabled"), true}}));
    EXPECT_EQ(controls[QStringLiteral("effect-volume")].toObject()[QStringLiteral("value")].toInt(), 9);
    // Comparing whole objects pins the keys as well: value, checked or index beside enabled, and
    // enabled alone for factory-reset.
    EXPECT_EQ(controls[QStringLiteral("singing-mode")].toObject(),
              (QJsonObject{{QStringLiteral("checked"), true}, {QStringLiteral("enabled"), true}}));
    EXPECT_TRUE(controls[QStringLiteral("stereo-mix")].toObject()[QStringLiteral("checked")].toBool());
    EXPECT_EQ(controls[QStringLiteral("mic-mode")].toObject(),
              (QJsonObject{{QStringLiteral("index"), 0}, {QStringLiteral("enabled"), true}}));
    EXPECT_EQ(controls[QStringLiteral("factory-reset")].toObject(), (QJsonObject{{QStringLiteral("enabled"), true}}));
}

TEST_F(PanelCommandsTest, CommandsRunTheHandlers)
{
    EXPECT_TRUE(send(R"({"cmd":"step","control":"monitor-volume","direction":"up"})")[QStringLiteral("ok")].toBool());
    // The low nibble holds the monitor volume, and 7 stepped up gives 8.
    EXPECT_EQ(rig.device.model().block()[4], 0xA8);
    EXPECT_TRUE(send(R"({"cmd":"click","control":"music-mute"})")[QStringLiteral("ok")].toBool());
    EXPECT_EQ(rig.device.model().block()[7], 0x49);
    EXPECT_TRUE(send(R"({"cmd":"click","control":"chat-mode"})")[QStringLiteral("ok")].toBool());
    // Only the high nibble goes from A to 9; the 8 left by the step above must survive.
    EXPECT_EQ(rig.device.model().block()[4], 0x98);
    EXPECT_TRUE(send(R"({"cmd":"select","control":"mic-mode","index":1})")[QStringLiteral("ok")].toBool());
    EXPECT_EQ(rig.device.model().block()[3], 0xD2);
}

TEST_F(PanelCommandsTest, RefusalsSayWhy)
{
    struct Case {
        const char* request;
        const char* error;
    };
    // An empty expected text means success, since a missing error reads as an empty string. 1e30
    // does not fit an int and has to end in the same refusal as index 3.
    const Case cases[] = {
        {R"({"cmd":"step","control":"loudness","direction":"up"})", "unknown control \"loudness\""},
        {R"({"cmd":"step","control":"monitor-volume","direction":"left"})", "\"direction\" must be \"up\" or \"down\""},
        {R"({"cmd":"step","control":"music-mode","direction":"up"})", "music-mode cannot go up"},
        {R"({"cmd":"click","control":"monitor-volume"})", "monitor-volume cannot be clicked"},
        {R"({"cmd":"select","control":"mic-mode","index":3})", "\"index\" must be 0, 1 or 2"},
        {R"({"cmd":"select","control":"mic-mode","index":1e30})", "\"index\" must be 0, 1 or 2"},
        {R"({"cmd":"select","control":"stereo-mix","index":1})", "stereo-mix cannot be selected from"},
        {R"({"cmd":"step","control":"ducking-level","direction":"down"})", ""},  // 5 -> 4: fine
        {R"({"cmd":"preset-record","voice":1,"effect":"C869ACCECD8A67BA"})", "\"voice\" and \"effect\" must be texts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(error(c.request), QString::fromUtf8(c.error));
    }
    // Puts the top value straight into the box without a request; the refusal quotes this 15 and
    // not the 7 that was read back from the device.
    rig.controls.setText(ControlId::MonitorVolumeEdit, "15");
    EXPECT_EQ(error(R"({"cmd":"step","control":"monitor-volume","direction":"up"})"),
              QStringLiteral("monitor-volume cannot go up from 15"));
}

TEST_F(PanelCommandsTest, DisabledControlsAndABusyPanelAreRefused)
{
    ASSERT_TRUE(send(R"({"cmd":"select","control":"mic-mode","index":2})")[QStringLiteral("ok")].toBool());
    // Forgets what the mode change sent, so the empty check near the end covers only what follows.
    rig.clearSent();
    EXPECT_EQ(error(R"({"cmd":"click","control":"music-mode"})"),
              QStringLiteral("music-mode is disabled while the microphone passes straight through (mic-mode 2)"));
    // Two things change together here: the refresh object disables the controls, and the flag
    // makes the status callback report no connection.
    rig.panel.refresh().EnableDeviceControls(false);
    connected = false;
    EXPECT_EQ(error(R"({"cmd":"step","control":"music-volume","direction":"up"})"),
              QStringLiteral("music-volume is disabled: no device is connected"));
    // With the controls enabled again the next click is refused for the busy flag, although
    // connected is still false.
    rig.panel.refresh().EnableDeviceControls(true);
    rig.state.PanelBusy = true;
    EXPECT_EQ(error(R"({"cmd":"click","control":"mic-mute"})"), QStringLiteral("the panel is busy with another change; try again"));
    EXPECT_FALSE(rig.controls.isChecked(ControlId::MicMuteCheck)) << "a refused click leaves the box alone";
    EXPECT_FALSE(send(R"({"cmd":"click","control":"chat-mode"})")[QStringLiteral("ok")].toBool());
    // A refused click must not move the radio buttons either: singing stays checked and chat stays
    // clear.
    EXPECT_TRUE(rig.controls.isChecked(ControlId::SingModeRadio));
    EXPECT_FALSE(rig.controls.isChecked(ControlId::ChatModeRadio));
    EXPECT_FALSE(send(R"({"cmd":"select","control":"mic-mode","index":1})")[QStringLiteral("ok")].toBool());
    EXPECT_EQ(rig.controls.selectedIndex(ControlId::MicModeList), 2);
    rig.state.PanelBusy = false;
    EXPECT_TRUE(rig.sent().empty());
    // The callback now returns null, so even a request that only reads the panel is refused.
    running = false;
    EXPECT_EQ(error(R"({"cmd":"panel"})"), QStringLiteral("the device layer is not running"));
}

// Text typed into a value box and entered, through the window's own handler.
TEST_F(PanelCommandsTest, EnterTypesIntoAValueBox)
{
    EXPECT_TRUE(send(R"({"cmd":"enter","control":"monitor-volume","text":"12"})")[QStringLiteral("ok")].toBool());
    // 12 is 0xC and lands in the low nibble, under the same high nibble A.
    EXPECT_EQ(rig.device.model().block()[4], 0xAC);
    EXPECT_EQ(controlOf("monitor-volume")[QStringLiteral("value")].toInt(), 12);
    EXPECT_TRUE(send(R"({"cmd":"enter","control":"ducking-level","text":"999"})")[QStringLiteral("ok")].toBool());
    EXPECT_EQ(controlOf("ducking-level")[QStringLiteral("value")].toInt(), 8) << "clamped";
    rig.clearSent();
    // 008 reads as 8, which the box already holds from the clamped 999, so there is no change to
    // send.
    EXPECT_TRUE(send(R"({"cmd":"enter","control":"ducking-level","text":"008"})")[QStringLiteral("ok")].toBool());
    EXPECT_TRUE(rig.sent().empty()) << "the value it has";

    struct Case {
        const char* request;
        const char* error;
    };
    // Text that is not all digits is refused, while a number out of range is clamped, as 999 was
    // above. A JSON number and a missing text share one refusal, for neither is a string.
    const Case refusals[] = {
        {R"({"cmd":"enter","control":"music-volume","text":"7x"})",
         R"(music-volume takes digits only (0 to 15; a number beyond is clamped), not "7x")"},
        {R"({"cmd":"enter","control":"effect-type","text":""})",
         R"(effect-type takes digits only (1 to 16; a number beyond is clamped), not "")"},
        {R"({"cmd":"enter","control":"music-volume","text":7})", R"("text" must be a text)"},
        {R"({"cmd":"enter","control":"music-volume"})", R"("text" must be a text)"},
        {R"({"cmd":"enter","control":"mic-mute","text":"1"})", "mic-mute cannot take typed text"},
        {R"({"cmd":"enter","control":"volume","text":"1"})", R"(unknown control "volume")"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(error(c.request), QString::fromUtf8(c.error));
    }
    EXPECT_EQ(controlOf("music-volume")[QStringLiteral("value")].toInt(), 9) << "the device's value again";

    // With one answer held back the device does not confirm the 5, and the box has to show 3
    // again.
    rig.silenceNextAnswer();
    EXPECT_EQ(error(R"({"cmd":"enter","control":"record-volume","text":"5"})"),
              QStringLiteral("the device did not acknowledge the change of record-volume"));
    EXPECT_EQ(controlOf("record-volume")[QStringLiteral("value")].toInt(), 3);

    ASSERT_TRUE(send(R"({"cmd":"select","control":"mic-mode","index":2})")[QStringLiteral("ok")].toBool());
    EXPECT_EQ(error(R"({"cmd":"enter","control":"effect-type","text":"5"})"),
              QStringLiteral("effect-type is disabled while the microphone passes straight through (mic-mode 2)"));
    rig.state.PanelBusy = true;
    EXPECT_EQ(error(R"({"cmd":"enter","control":"monitor-volume","text":"3"})"),
              QStringLiteral("the panel is busy with another change; try again"));
    // The panel request is still answered while the panel is busy, and shows the 12 entered at the
    // start.
    EXPECT_EQ(controlOf("monitor-volume")[QStringLiteral("value")].toInt(), 12);
    rig.state.PanelBusy = false;
}

TEST_F(PanelCommandsTest, PresetRecordAppliesAndReports)
{
    // Both texts hold 16 hex digits, one in small letters and one in capitals, and both are
    // accepted.
    const QJsonObject applied = send(R"({"cmd":"preset-record","voice":"00008080adbd2dfd","effect":"C869ACCECD8A67BA"})");
    EXPECT_TRUE(applied[QStringLiteral("ok")].toBool());
    EXPECT_EQ(applied[QStringLiteral("result")].toInt(), 0);
    // A voice text of 15 characters: the table goes out, the block does not.
    rig.clearSent();
    const QJsonObject partial = send(R"({"cmd":"preset-record","voice":"00008080adbd2df","effect":"C869ACCECD8A67BA"})");
    EXPECT_FALSE(partial[QStringLiteral("ok")].toBool());
    EXPECT_EQ(partial[QStringLiteral("result")].toInt(), -1);
    ASSERT_EQ(rig.sent().size(), 1U);
    EXPECT_EQ(rig.sent()[0].command, 0x7D);
}

TEST(ShortForms, BecomeRequests)
{
    const auto words = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    EXPECT_EQ(shortFormRequest(words("step monitor-volume up")),
              (QJsonObject{{QStringLiteral("cmd"), QStringLiteral("step")},
                           {QStringLiteral("control"), QStringLiteral("monitor-volume")},
                           {QStringLiteral("direction"), QStringLiteral("up")}}));
    EXPECT_EQ(shortFormRequest(words("click preset-2")),
              (QJsonObject{{QStringLiteral("cmd"), QStringLiteral("click")}, {QStringLiteral("control"), QStringLiteral("preset-2")}}));
    // The word 2 has to become a JSON number, not a text.
    EXPECT_EQ(shortFormRequest(words("select mic-mode 2")),
              (QJsonObject{{QStringLiteral("cmd"), QStringLiteral("select")},
                           {QStringLiteral("control"), QStringLiteral("mic-mode")},
                           {QStringLiteral("index"), 2}}));
    // None of these may turn into a request: status is not one of the three forms, step
    // monitor-volume lacks a word, click a b has one too many, and the index two is not written as
    // a number.
    for (const char* other : {"status", "click", "step monitor-volume", "select mic-mode two", "click a b"})
        EXPECT_FALSE(shortFormRequest(words(other))) << other;
}

}  // namespace
}  // namespace pavona
