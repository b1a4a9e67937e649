// What pavona-ctl's command lines ask the panel for, and which of them are bad usage.
#include "ctl/Invocation.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace pavona::ctl {
namespace {

// Splits as a shell would for plain words. An empty line gives an empty list, which stands for a
// call without arguments. An argument that is empty or contains a space cannot be written this
// way.
QStringList words(const char* line)
{
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

// One command line and the exact request it must become. The comparison is on text, so a case
// lists its members alphabetically, as QJsonObject does: "action" comes before "cmd", and "b"
// before both "cmd" and "kind".
struct RequestCase {
    const char* line;
    const char* request;  // compact JSON, members in key order
};

class RequestForms : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestForms, AskForTheControlCommand)
{
    const Invocation inv = parseInvocation(words(GetParam().line));
    // Stops here on a usage error, since the request is worth comparing only for this kind. The
    // message then shows why the line was refused.
    ASSERT_EQ(inv.kind, Invocation::Kind::Request) << inv.text.toStdString();
    EXPECT_EQ(QJsonDocument(inv.request).toJson(QJsonDocument::Compact).toStdString(), GetParam().request);
}

// Several verbs are short forms of one command: "mode chat", "preset 2" and "factory-reset" all
// become a click on a control. "set mic-mode 1" becomes a select with an index, the same request
// form "select" gives. "install" drops a ".zip" ending, so both spellings send "u". A bare
// "autostart" leaves "enabled" out instead of sending false. The hex digits of "preset-record"
// keep their case, the voice comes first on the line, and "--json" leaves no trace in the request.
INSTANTIATE_TEST_SUITE_P(
    Verbs, RequestForms,
    testing::Values(
        RequestCase{"mode chat", R"({"cmd":"click","control":"chat-mode"})"},
        RequestCase{"mode singing", R"({"cmd":"click","control":"singing-mode"})"},
        RequestCase{"preset 2", R"({"cmd":"click","control":"preset-2"})"},
        RequestCase{"factory-reset", R"({"cmd":"click","control":"factory-reset"})"},
        RequestCase{"step effect-type down", R"({"cmd":"step","control":"effect-type","direction":"down"})"},
        RequestCase{"click stereo-mix", R"({"cmd":"click","control":"stereo-mix"})"},
        RequestCase{"select mic-mode 2", R"({"cmd":"select","control":"mic-mode","index":2})"},
        RequestCase{"set mic-mode 1", R"({"cmd":"select","control":"mic-mode","index":1})"},
        RequestCase{"preset-record 00008080adbd2dfd C869ACCECD8A67BA",
                    R"({"cmd":"preset-record","effect":"C869ACCECD8A67BA","voice":"00008080adbd2dfd"})"},
        RequestCase{"default-audio", R"({"cmd":"default-audio"})"},
        RequestCase{"install u.zip", R"({"cmd":"install","name":"u"})"},
        RequestCase{"install u", R"({"cmd":"install","name":"u"})"},
        RequestCase{"autostart", R"({"cmd":"autostart"})"},
        RequestCase{"autostart on", R"({"cmd":"autostart","enabled":true})"},
        RequestCase{"recorder open", R"({"action":"open","cmd":"recorder"})"},
        RequestCase{"recorder start", R"({"action":"start","cmd":"recorder"})"},
        RequestCase{"recorder stop", R"({"action":"stop","cmd":"recorder"})"},
        RequestCase{"recorder status", R"({"action":"status","cmd":"recorder"})"},
        RequestCase{"autostart off", R"({"cmd":"autostart","enabled":false})"},
        RequestCase{"show", R"({"cmd":"show"})"},
        RequestCase{"exit", R"({"cmd":"exit"})"},
        RequestCase{"test-message", R"({"cmd":"test-message"})"},
        RequestCase{"emu state", R"({"cmd":"emulator-state"})"},
        RequestCase{"emu knob work-mode 2", R"({"cmd":"emulator-knob","knob":"work-mode","value":2})"},
        RequestCase{"emu key 12 1 0", R"({"b":1,"cmd":"emulator-key","kind":12,"p":0})"},
        RequestCase{"emu report 0042000000000000c000aebd28f37700",
                    R"({"cmd":"emulator-report","report":"0042000000000000c000aebd28f37700"})"},
        RequestCase{"emu unplug", R"({"cmd":"emulator-unplug"})"},
        RequestCase{"emu plug", R"({"cmd":"emulator-plug"})"},
        RequestCase{"emu fault late-reply --replies 3 --delay-ms 40",
                    R"({"cmd":"emulator-fault","delayMs":40,"fault":"late-reply","replies":3})"},
        RequestCase{"emu clear-faults", R"({"cmd":"emulator-clear-faults"})"},
        RequestCase{"--json show", R"({"cmd":"show"})"}));

// A bad command line and the whole message it gives, including the program name in front, the hint
// at the end and the line break.
struct UsageCase {
    const char* line;
    const char* message;
};

class BadUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(BadUsage, IsToldWithTheWayToHelp)
{
    const Invocation inv = parseInvocation(words(GetParam().line));
    // A line that parses after all must stop the case here, as its text would not be a usage
    // message.
    ASSERT_EQ(inv.kind, Invocation::Kind::Usage);
    EXPECT_EQ(inv.text.toStdString(), GetParam().message);
}

// The hint names the verb's own help once a known verb has been read. So "--jsn status" points to
// the general help, while "status --jsn" points to that of "status". A value of -1 is taken as a
// number out of range, not as an unknown option. "mic-mute" is a real control but holds no number,
// so "set" refuses it and lists the boxes it takes. Those lists are compared word for word, so
// adding or reordering a box, channel or knob changes the messages here.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadUsage,
    testing::Values(
        UsageCase{"", "pavona-ctl: no verb given (see pavona-ctl --help)\n"},
        UsageCase{"volume 3", "pavona-ctl: unknown verb \"volume\" (see pavona-ctl --help)\n"},
        UsageCase{"--jsn status", "pavona-ctl: unknown option \"--jsn\" (see pavona-ctl --help)\n"},
        UsageCase{"status --jsn", "pavona-ctl: unknown option \"--jsn\" (see pavona-ctl status --help)\n"},
        UsageCase{"set mic-mode 3", "pavona-ctl: mic-mode takes 0 to 2, not 3 (see pavona-ctl set --help)\n"},
        UsageCase{"select mic-mode 7", "pavona-ctl: mic-mode takes 0 to 2, not 7 (see pavona-ctl select --help)\n"},
        UsageCase{"select mic-mode -1", "pavona-ctl: mic-mode takes 0 to 2, not -1 (see pavona-ctl select --help)\n"},
        UsageCase{"emu report zz",
                  "pavona-ctl: the report is 32 hex digits (16 bytes), not \"zz\" (see pavona-ctl emu --help)\n"},
        UsageCase{"recorder pause",
                  "pavona-ctl: unknown action \"pause\"; one of: open, start, stop, status (see pavona-ctl recorder --help)\n"},
        UsageCase{"recorder", "pavona-ctl: missing arguments (see pavona-ctl recorder --help)\n"},
        UsageCase{"set music-volume", "pavona-ctl: missing arguments (see pavona-ctl set --help)\n"},
        UsageCase{"set music-volume loud", "pavona-ctl: the value must be a number, not \"loud\" (see pavona-ctl set --help)\n"},
        UsageCase{"set effect-type 17", "pavona-ctl: effect-type takes 1 to 16, not 17 (see pavona-ctl set --help)\n"},
        UsageCase{"set ducking-level 0", "pavona-ctl: ducking-level takes 1 to 8, not 0 (see pavona-ctl set --help)\n"},
        UsageCase{"set monitor-volume -1", "pavona-ctl: monitor-volume takes 0 to 15, not -1 (see pavona-ctl set --help)\n"},
        UsageCase{"set mic-mute 1",
                  "pavona-ctl: unknown value box \"mic-mute\"; one of: monitor-volume, music-volume, record-volume, "
                  "effect-type, effect-volume, ducking-threshold, ducking-speed, ducking-level, mic-mode "
                  "(see pavona-ctl set --help)\n"},
        UsageCase{"mute mic maybe",
                  "pavona-ctl: unknown state \"maybe\"; one of: on, off, toggle (see pavona-ctl mute --help)\n"},
        UsageCase{"mute guitar on",
                  "pavona-ctl: unknown channel \"guitar\"; one of: monitor, mic, music, record (see pavona-ctl mute --help)\n"},
        UsageCase{"mode karaoke",
                  "pavona-ctl: unknown mode \"karaoke\"; one of: music, chat, singing (see pavona-ctl mode --help)\n"},
        UsageCase{"preset 5", "pavona-ctl: the preset is 1, 2, 3 or 4, not \"5\" (see pavona-ctl preset --help)\n"},
        UsageCase{"step music-volume sideways",
                  "pavona-ctl: the direction is up or down, not \"sideways\" (see pavona-ctl step --help)\n"},
        UsageCase{"status now", "pavona-ctl: too many arguments: now (see pavona-ctl status --help)\n"},
        UsageCase{"autostart maybe", "pavona-ctl: autostart is on or off, not \"maybe\" (see pavona-ctl autostart --help)\n"},
        UsageCase{"emu fault garbage --replies", "pavona-ctl: --replies takes a number (see pavona-ctl emu --help)\n"},
        UsageCase{"emu knob volume 3",
                  "pavona-ctl: unknown knob \"volume\"; one of: monitor-volume, music-volume, record-volume, effect-type, "
                  "effect-volume, ducking-speed, ducking-threshold, ducking-level, work-mode (see pavona-ctl emu --help)\n"}));

// Every knob's own range: both ends are sent, one past either end is bad usage naming the range.
TEST(Invocation, EmulatorKnobsKeepToTheirOwnRange)
{
    // The table repeats the ranges by hand, so a change to the parser's own limits shows up here.
    // The volumes start at 0, while the effect type and the ducking knobs start at 1.
    const struct {
        const char* knob;
        int low;
        int high;
    } knobs[] = {
        {"monitor-volume", 0, 15}, {"music-volume", 0, 15},     {"record-volume", 0, 15},
        {"effect-type", 1, 16},    {"effect-volume", 0, 15},    {"ducking-speed", 1, 8},
        {"ducking-threshold", 1, 8}, {"ducking-level", 1, 8},   {"work-mode", 0, 2},
    };
    // Builds the argument list directly instead of splitting a line, so the knob's name and the
    // number arrive as one argument each.
    const auto parse = [](const char* knob, int value) {
        return parseInvocation({QStringLiteral("emu"), QStringLiteral("knob"), QLatin1String(knob), QString::number(value)});
    };
    for (const auto& k : knobs) {
        SCOPED_TRACE(k.knob);
        for (const int value : {k.low, k.high}) {
            const Invocation inv = parse(k.knob, value);
            // The parser's message goes into the failure text, so a wrongly refused end shows the
            // range the parser believes in.
            ASSERT_EQ(inv.kind, Invocation::Kind::Request) << inv.text.toStdString();
            EXPECT_EQ(inv.request.value(QStringLiteral("value")).toInt(), value);
        }
        // For a knob that starts at 0 the lower value is -1, which must be read as a number and
        // not as an option. For effect-type the two values are 0 and 17.
        for (const int value : {k.low - 1, k.high + 1}) {
            const Invocation inv = parse(k.knob, value);
            ASSERT_EQ(inv.kind, Invocation::Kind::Usage);
            // The message must name the knob's own range and the value given, such as "effect-type
            // takes 1 to 16, not 17", and point to the help of "emu" rather than of "knob".
            EXPECT_EQ(inv.text.toStdString(), "pavona-ctl: " + std::string(k.knob) + " takes " + std::to_string(k.low) +
                                                  " to " + std::to_string(k.high) + ", not " + std::to_string(value) +
                                                  " (see pavona-ctl emu --help)\n");
        }
    }
}

// "set" and "mute" do not turn into a ready request as the plain verbs do. They carry a control
// together with a target number or a switch state, and the caller has to work from those.
TEST(Invocation, FriendlyFormsCarryTheirTarget)
{
    const Invocation set = parseInvocation(words("--json set music-volume 7"));
    EXPECT_EQ(set.kind, Invocation::Kind::Set);
    EXPECT_EQ(set.control, QStringLiteral("music-volume"));
    EXPECT_EQ(set.target, 7);
    // "--json" is taken off before the verb is read and kept as a flag, so it does not shift the
    // arguments: the target is still 7.
    EXPECT_TRUE(set.json);

    // The channel on the line becomes the name of its control: "mic" turns into "mic-mute" and
    // "record" into "record-mute". "toggle" stays a state of its own, since the command line alone
    // cannot tell whether it means on or off.
    const struct {
        const char* line;
        const char* control;
        Invocation::Switch state;
    } mutes[] = {{"mute mic on", "mic-mute", Invocation::Switch::On},
                 {"mute record off", "record-mute", Invocation::Switch::Off},
                 {"mute monitor toggle", "monitor-mute", Invocation::Switch::Toggle},
                 {"mute mic toggle", "mic-mute", Invocation::Switch::Toggle}};
    for (const auto& m : mutes) {
        const Invocation inv = parseInvocation(words(m.line));
        EXPECT_EQ(inv.kind, Invocation::Kind::Mute) << m.line;
        EXPECT_EQ(inv.control.toStdString(), m.control);
        EXPECT_EQ(inv.mute, m.state) << m.line;
    }
    EXPECT_EQ(parseInvocation(words("watch")).kind, Invocation::Kind::Watch);
    EXPECT_EQ(parseInvocation(words("status")).kind, Invocation::Kind::Status);
    const Invocation panel = parseInvocation(words("panel"));
    // "panel" and "shortcuts" have their own kinds but still carry a request, so both are checked:
    // the kind and the command to send.
    EXPECT_EQ(panel.kind, Invocation::Kind::Panel);
    EXPECT_EQ(panel.request.value(QStringLiteral("cmd")).toString(), QStringLiteral("panel"));
    const Invocation shortcuts = parseInvocation(words("shortcuts"));
    EXPECT_EQ(shortcuts.kind, Invocation::Kind::Shortcuts);
    EXPECT_EQ(shortcuts.request.value(QStringLiteral("cmd")).toString(), QStringLiteral("shortcuts"));
    // A verb that takes no arguments refuses extra words instead of ignoring them.
    EXPECT_EQ(parseInvocation(words("shortcuts now")).kind, Invocation::Kind::Usage);
}

// The panel takes every value of a box's range, so a script may ask for either end; one past an
// end is bad usage.
TEST(Invocation, SetTakesBothEndsOfEveryRange)
{
    // mic-mode is left out although "set" accepts it: it becomes a select request and would not
    // have the kind Set expected below.
    const struct {
        const char* box;
        int low;
        int high;
    } ranges[] = {{"monitor-volume", 0, 15},   {"music-volume", 0, 15},   {"record-volume", 0, 15},
                  {"effect-type", 1, 16},      {"effect-volume", 0, 15},  {"ducking-threshold", 1, 8},
                  {"ducking-speed", 1, 8},     {"ducking-level", 1, 8}};
    for (const auto& r : ranges) {
        for (const int end : {r.low, r.high}) {
            // The words are joined by single spaces, so a plain split is enough and gives exactly
            // three arguments.
            const QString line = QStringLiteral("set %1 %2").arg(QLatin1String(r.box)).arg(end);
            const Invocation inv = parseInvocation(line.split(u' '));
            // These checks do not stop the test, so one run reports every box whose range is off.
            EXPECT_EQ(inv.kind, Invocation::Kind::Set) << line.toStdString() << ": " << inv.text.toStdString();
            EXPECT_EQ(inv.control.toStdString(), r.box);
            EXPECT_EQ(inv.target, end) << line.toStdString();
        }
        // For monitor-volume the two values are -1 and 16, for ducking-level 0 and 9.
        for (const int past : {r.low - 1, r.high + 1}) {
            const QString line = QStringLiteral("set %1 %2").arg(QLatin1String(r.box)).arg(past);
            const Invocation inv = parseInvocation(line.split(u' '));
            EXPECT_EQ(inv.kind, Invocation::Kind::Usage) << line.toStdString();
            // Each arg() call fills the lowest marker still left, so the order box, low, high,
            // value must match %1 to %4. For monitor-volume and 16 it reads "monitor-volume takes
            // 0 to 15, not 16".
            EXPECT_EQ(inv.text, QStringLiteral("pavona-ctl: %1 takes %2 to %3, not %4 (see pavona-ctl set --help)\n")
                                    .arg(QLatin1String(r.box))
                                    .arg(r.low)
                                    .arg(r.high)
                                    .arg(past));
        }
    }
}

TEST(Invocation, HelpIsPerVerb)
{
    const Invocation general = parseInvocation(words("--help"));
    ASSERT_EQ(general.kind, Invocation::Kind::Help);
    // Only the first line and one exit code are pinned, so the list of verbs in between can grow
    // without touching this test.
    EXPECT_TRUE(general.text.startsWith(QStringLiteral("Usage: pavona-ctl [--json] VERB [ARGUMENTS]\n")));
    EXPECT_TRUE(general.text.contains(QStringLiteral("3 no running panel.")));

    // The long option, the short one and the "help" verb must all give the same text. It is
    // compared whole, so the order of channels and states in the usage line is fixed here as well.
    for (const char* line : {"mute --help", "help mute", "mute -h"}) {
        const Invocation inv = parseInvocation(words(line));
        ASSERT_EQ(inv.kind, Invocation::Kind::Help) << line;
        EXPECT_EQ(inv.text, QStringLiteral("Usage: pavona-ctl mute monitor|mic|music|record on|off|toggle\n"
                                           "mutes a channel, unmutes it or turns it over.\n"))
            << line;
    }
    // Checks a piece of the list of controls that "click" prints. The comma and the order matter:
    // factory-reset has to follow directly after preset-4.
    EXPECT_TRUE(parseInvocation(words("click --help")).text.contains(QStringLiteral("preset-4, factory-reset")));
}

}  // namespace
}  // namespace pavona::ctl
