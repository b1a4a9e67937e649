/*
 * Turns the command line of pavona-ctl into an Invocation, or into a usage error before anything
 * is sent. parseInvocation takes out the general options, looks up the verb in the table of
 * verbs() and lets that entry's parse function check the arguments and fill the result. Parse
 * functions and check helpers return an error text, where an empty one means success, so checks
 * can be chained with early returns. The same table feeds usageText and verbHelp, which keeps the
 * help in step with what is accepted. Names and ranges come from the tables of controls,
 * parameters and knobs where those exist.
 */
#include "ctl/Invocation.h"

#include "core/EmulatorKnobs.h"
#include "panel/ControlNames.h"
#include "panel/NumericParameters.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace pavona::ctl {

namespace {

// Built from pointer and length, so the table's name needs no terminating NUL.
QString nameOf(const NamedControl& c)
{
    return QString::fromLatin1(c.name.data(), static_cast<qsizetype>(c.name.size()));
}

// Keeps the order of kNamedControls, which is thus also the order in help and error texts.
QStringList controlsOf(std::initializer_list<ControlKindName> kinds)
{
    QStringList names;
    for (const NamedControl& c : kNamedControls)
        if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end()) names << nameOf(c);
    return names;
}

// The range a value box's parameter takes, as the panel shows it.
std::optional<std::pair<int, int>> valueRange(const QString& name)
{
    // Goes in two steps: the name gives the control's id, and the id finds the parameter whose
    // value box it is. Without a match at either step there is no range, and set then sends the
    // value unchecked by range.
    const auto control = controlNamed(name.toStdString());
    if (!control) return std::nullopt;
    for (const NumericParameter& p : kNumericParameters)
        if (p.valueBox == control->id) return std::pair{p.minValue, p.maxValue};
    return std::nullopt;
}

// Built on the first call and kept for the rest of the process, so callers may hold the reference.
const QStringList& valueBoxes()
{
    static const QStringList names = controlsOf({ControlKindName::ValueBox});
    return names;
}

// The kinds that the click verb accepts. Value boxes are left out, as set and step serve them.
const QStringList& clickable()
{
    static const QStringList names = controlsOf({ControlKindName::Radio, ControlKindName::CheckBox,
                                                 ControlKindName::PresetBox, ControlKindName::Button});
    return names;
}

// The words typed after mute. The verb appends "-mute" to form the control's name, so a word added
// here needs a control named that way.
const QStringList kMuteChannels = {QStringLiteral("monitor"), QStringLiteral("mic"), QStringLiteral("music"),
                                   QStringLiteral("record")};
// Completed with "-mode" in the same manner: "chat" clicks "chat-mode".
const QStringList kModes = {QStringLiteral("music"), QStringLiteral("chat"), QStringLiteral("singing")};
// Taken from kEmulatorKnobs so that a knob added there is accepted without a change here.
const QStringList kKnobs = [] {
    QStringList names;
    for (const EmulatorKnob& k : kEmulatorKnobs)
        names << QString::fromLatin1(k.name.data(), static_cast<qsizetype>(k.name.size()));
    return names;
}();
const QStringList kRecorderActions = {QStringLiteral("open"), QStringLiteral("start"), QStringLiteral("stop"),
                                      QStringLiteral("status")};
// The microphone modes: all microphones, microphone 3, microphone 3 passed straight through.
constexpr int kMicModes = 3;
// Sent to the panel as spelt here, so these words are part of the protocol and not just of the
// command line.
const QStringList kFaults = {QStringLiteral("no-reply"),       QStringLiteral("late-reply"),
                             QStringLiteral("wrong-code"),     QStringLiteral("bad-check-byte"),
                             QStringLiteral("garbage"),        QStringLiteral("unplug-mid-exchange")};

// "cmd" is inserted last and would replace a member of that name. The name is copied into the
// object, so a short-lived string may be passed.
QJsonObject command(const char* name, QJsonObject members = {})
{
    members.insert(QStringLiteral("cmd"), QLatin1String(name));
    return members;
}

// One row of the command table. The summary is written without a final period, because verbHelp
// adds one and usageText prints it bare.
struct Verb {
    const char* name;
    const char* synopsis;  // the arguments after the verb
    const char* summary;
    // Fills the invocation from the verb's arguments; an error text for bad usage.
    std::function<QString(const QStringList& args, Invocation& out)> parse;
};

// With n = 2 and the arguments a b c, the message lists just the surplus: "too many arguments: c".
QString expectCount(const QStringList& args, qsizetype n)
{
    if (args.size() == n) return {};
    return args.size() < n ? QStringLiteral("missing arguments") : QStringLiteral("too many arguments: %1").arg(args.mid(n).join(u' '));
}

// The comparison is case-sensitive. The message lists the accepted words, so the lists passed in
// are also what the user is told.
QString oneOf(const QString& what, const QString& given, const QStringList& choices)
{
    if (choices.contains(given)) return {};
    return QStringLiteral("unknown %1 \"%2\"; one of: %3").arg(what, given, choices.join(QStringLiteral(", ")));
}

// Gives no value for an empty text, a fraction, trailing letters or a number beyond int. The
// optional keeps a valid 0 apart from a failure, and the fixed base reads "010" as ten.
std::optional<int> integer(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A value the panel would refuse anyway is bad usage, found before anything is sent.
QString outOfRange(const QString& what, int value, int low, int high)
{
    // Both ends are allowed values.
    if (value >= low && value <= high) return {};
    return QStringLiteral("%1 takes %2 to %3, not %4").arg(what).arg(low).arg(high).arg(value);
}

// Shared by "set mic-mode N" and "select mic-mode N", so both send the same select request.
// Callers have checked the argument count and the control name.
QString micModeRequest(const QString& index, Invocation& out)
{
    const auto value = integer(index);
    if (!value) return QStringLiteral("the index must be a number, not \"%1\"").arg(index);
    // Indexes count from 0, so three modes allow 0 to 2.
    if (const QString e = outOfRange(QStringLiteral("mic-mode"), *value, 0, kMicModes - 1); !e.isEmpty()) return e;
    out.request = command("select", {{QStringLiteral("control"), QStringLiteral("mic-mode")}, {QStringLiteral("index"), *value}});
    return {};
}

// For verbs without arguments. The request is filled in before the count is checked, which does no
// harm: parseInvocation discards the result when an error text comes back.
QString plain(const QStringList& args, Invocation& out, const char* cmd)
{
    out.request = command(cmd);
    return expectCount(args, 0);
}

// The arguments start after "emu". Each subcommand has its own branch that returns, and fault, the
// last one left once oneOf has accepted the word, is handled at the end without a test of its own.
// A new subcommand therefore needs a branch before that point as well as an entry in the list.
QString parseEmulator(const QStringList& args, Invocation& out)
{
    static const QStringList subverbs = {QStringLiteral("state"),  QStringLiteral("knob"),  QStringLiteral("key"),
                                         QStringLiteral("report"), QStringLiteral("unplug"), QStringLiteral("plug"),
                                         QStringLiteral("fault"),  QStringLiteral("clear-faults")};
    if (args.isEmpty()) return QStringLiteral("missing what to do: one of %1").arg(subverbs.join(QStringLiteral(", ")));
    const QString sub = args[0];
    const QStringList rest = args.mid(1);
    if (const QString e = oneOf(QStringLiteral("emulator command"), sub, subverbs); !e.isEmpty()) return e;
    if (sub == QLatin1String("state") || sub == QLatin1String("unplug") || sub == QLatin1String("plug") ||
        sub == QLatin1String("clear-faults")) {
        // These four map directly to a command name: "unplug" sends "emulator-unplug". The
        // temporary byte array lives until the end of the statement, by which time command has
        // copied it.
        out.request = command(("emulator-" + sub.toLatin1()).constData());
        return expectCount(rest, 0);
    }
    if (sub == QLatin1String("knob")) {
        // The count has to be checked before rest is indexed.
        if (const QString e = expectCount(rest, 2); !e.isEmpty()) return e;
        if (const QString e = oneOf(QStringLiteral("knob"), rest[0], kKnobs); !e.isEmpty()) return e;
        const auto value = integer(rest[1]);
        if (!value) return QStringLiteral("the value must be a number, not \"%1\"").arg(rest[1]);
        // Dereferenced without a check below, relying on oneOf having matched the name against
        // kKnobs, which is built from the same table.
        const auto knob = emulatorKnobNamed(rest[0].toStdString());
        if (const QString e = outOfRange(rest[0], *value, knob->minValue, knob->maxValue); !e.isEmpty()) return e;
        out.request = command("emulator-knob", {{QStringLiteral("knob"), rest[0]}, {QStringLiteral("value"), *value}});
        return {};
    }
    if (sub == QLatin1String("key")) {
        if (const QString e = expectCount(rest, 3); !e.isEmpty()) return e;
        const auto kind = integer(rest[0]), b = integer(rest[1]), p = integer(rest[2]);
        // The three values are checked for being numbers, not for a range.
        if (!kind || !b || !p) return QStringLiteral("KIND, B and P must be numbers");
        out.request = command("emulator-key", {{QStringLiteral("kind"), *kind}, {QStringLiteral("b"), *b}, {QStringLiteral("p"), *p}});
        return {};
    }
    if (sub == QLatin1String("report")) {
        if (const QString e = expectCount(rest, 1); !e.isEmpty()) return e;
        // Compiled once, on first use. The digits are passed on as typed, upper or lower case.
        static const QRegularExpression hex32(QStringLiteral("^[0-9A-Fa-f]{32}$"));
        if (!hex32.match(rest[0]).hasMatch())
            return QStringLiteral("the report is 32 hex digits (16 bytes), not \"%1\"").arg(rest[0]);
        out.request = command("emulator-report", {{QStringLiteral("report"), rest[0]}});
        return {};
    }
    // fault NAME [--replies N] [--delay-ms N] [--code N]
    if (rest.isEmpty()) return QStringLiteral("missing the fault: one of %1").arg(kFaults.join(QStringLiteral(", ")));
    if (const QString e = oneOf(QStringLiteral("fault"), rest[0], kFaults); !e.isEmpty()) return e;
    QJsonObject members{{QStringLiteral("fault"), rest[0]}};
    // Maps each option as typed to the member name in the request, which differs for --delay-ms.
    static const std::pair<const char*, const char*> options[] = {
        {"--replies", "replies"}, {"--delay-ms", "delayMs"}, {"--code", "code"}};
    // Options come in pairs of name and number after the fault's name. "no-reply --replies 2"
    // leaves i at 1 for the name and reads 2 from index 2. An option given twice keeps its last
    // value, because insert replaces the earlier one.
    for (qsizetype i = 1; i < rest.size(); i += 2) {
        const auto option = std::find_if(std::begin(options), std::end(options),
                                         [&](const auto& o) { return rest[i] == QLatin1String(o.first); });
        if (option == std::end(options)) return QStringLiteral("unknown option \"%1\"").arg(rest[i]);
        // The bounds test comes first, so an option standing last without a number gets the same
        // message as one followed by a word.
        const auto value = i + 1 < rest.size() ? integer(rest[i + 1]) : std::nullopt;
        if (!value) return QStringLiteral("%1 takes a number").arg(rest[i]);
        members.insert(QLatin1String(option->second), *value);
    }
    out.request = command("emulator-fault", members);
    return {};
}

// The command table, in the order the help prints it. The result's kind is already Request when a
// parse function runs, so an entry sets it just when the verb needs other handling.
const std::vector<Verb>& verbs()
{
    static const std::vector<Verb> table = {
        {"status", "", "the connection, the language state and every panel value",
         [](const QStringList& a, Invocation& out) {
             // No request is filled in here or for watch; the kind alone says what is wanted.
             out.kind = Invocation::Kind::Status;
             return expectCount(a, 0);
         }},
        {"panel", "", "every device control as the panel reports it, one a line",
         [](const QStringList& a, Invocation& out) {
             // Sets the kind and a request as well, so the reply can be told apart from a general
             // one.
             out.kind = Invocation::Kind::Panel;
             return plain(a, out, "panel");
         }},
        {"shortcuts", "", "the global shortcuts: each action's keys and how they are bound, or why not",
         [](const QStringList& a, Invocation& out) {
             out.kind = Invocation::Kind::Shortcuts;
             return plain(a, out, "shortcuts");
         }},
        {"watch", "", "one line per change of the panel's state, until Ctrl-C or the panel's end",
         [](const QStringList& a, Invocation& out) {
             out.kind = Invocation::Kind::Watch;
             return expectCount(a, 0);
         }},
        {"set", "CONTROL VALUE", "enters VALUE into a value box as if typed there (or selects mic-mode)",
         [](const QStringList& a, Invocation& out) {
             if (const QString e = expectCount(a, 2); !e.isEmpty()) return e;
             // The number is checked before the name, so it is the first thing reported when both
             // are wrong.
             const auto value = integer(a[1]);
             if (!value) return QStringLiteral("the value must be a number, not \"%1\"").arg(a[1]);
             // Handled before the value box check because mic-mode is a list and not a value box.
             // It becomes an ordinary select request, so kind, control and target stay untouched.
             if (a[0] == QLatin1String("mic-mode")) return micModeRequest(a[1], out);
             // mic-mode cannot reach this test; it is added so that the error message lists it
             // among the accepted names.
             if (const QString e = oneOf(QStringLiteral("value box"), a[0], valueBoxes() + QStringList{QStringLiteral("mic-mode")});
                 !e.isEmpty())
                 return e;
             // The panel would clamp it to the end of the range; a script asking for more is wrong.
             if (const auto range = valueRange(a[0]); range && (*value < range->first || *value > range->second))
                 return QStringLiteral("%1 takes %2 to %3, not %4").arg(a[0]).arg(range->first).arg(range->second).arg(*value);
             // The verb hands over the control and the number to reach instead of a finished
             // request.
             out.kind = Invocation::Kind::Set;
             out.control = a[0];
             out.target = *value;
             return QString();
         }},
        {"mute", "monitor|mic|music|record on|off|toggle", "mutes a channel, unmutes it or turns it over",
         [](const QStringList& a, Invocation& out) {
             if (const QString e = expectCount(a, 2); !e.isEmpty()) return e;
             if (const QString e = oneOf(QStringLiteral("channel"), a[0], kMuteChannels); !e.isEmpty()) return e;
             static const QStringList switches = {QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("toggle")};
             if (const QString e = oneOf(QStringLiteral("state"), a[1], switches); !e.isEmpty()) return e;
             out.kind = Invocation::Kind::Mute;
             // "music" becomes "music-mute". As with set, the wanted state is passed on and no
             // request is built.
             out.control = a[0] + QStringLiteral("-mute");
             // The word was checked against the three choices above, so whatever is neither on nor
             // off is toggle.
             out.mute = a[1] == QLatin1String("on")    ? Invocation::Switch::On
                        : a[1] == QLatin1String("off") ? Invocation::Switch::Off
                                                       : Invocation::Switch::Toggle;
             return QString();
         }},
        {"mode", "music|chat|singing", "chooses the work mode",
         [](const QStringList& a, Invocation& out) {
             if (const QString e = expectCount(a, 1); !e.isEmpty()) return e;
             if (const QString e = oneOf(QStringLiteral("mode"), a[0], kModes); !e.isEmpty()) return e;
             // Choosing a mode is a click on its control, so "singing" sends a click on
             // "singing-mode".
             out.request = command("click", {{QStringLiteral("control"), a[0] + QStringLiteral("-mode")}});
             return QString();
         }},
        {"preset", "1|2|3|4", "applies a preset",
         [](const QStringList& a, Invocation& out) {
             if (const QString e = expectCount(a, 1); !e.isEmpty()) return e;
             const auto n = integer(a[0]);
             // The missing value is tested first, since the comparisons dereference it.
             if (!n || *n < 1 || *n > 4) return QStringLiteral("the preset is 1, 2, 3 or 4, not \"%1\"").arg(a[0]);
             // Preset 2 clicks "preset-2".
             out.request = command("click", {{QStringLiteral("control"), QStringLiteral("preset-%1").arg(*n)}});
             return QString();
         }},
        {"factory-reset", "", "puts the factory settings on the device and into the active preset",
         [](const QStringList& a, Invocation& out) {
             out.request = command("click", {{QStringLiteral("control"), QStringLiteral("factory-reset")}});
             return expectCount(a, 0);
         }},
        {"step", "CONTROL up|down", "one step of a value box's arrows",
         [](const QStringList& a, Invocation& out) {
             if (const QString e = expectCount(a, 2); !e.isEmpty()) return e;
             // mic-mode is not offered here, unlike in set, as only value boxes have arrows.
             if (const QString e = oneOf(QStringLiteral("value box"), a[0], valueBoxes()); !e.isEmpty()) return e;
             if (a[1] != QLatin1String("up") && a[1] != QLatin1String("down"))
                 return QStringLiteral("the direction is up or down, not \"%1\"").arg(a[1]);
             out.request = command("step", {{QStringLiteral("control"), a[0]}, {QStringLiteral("direction"), a[1]}});
             return QString();
         }},
        {"click", "CONTROL", "a click on a mode, mute, preset or factory-reset control",
         [](const QStringList& a, Invocation& out) {
             if (const QString e = expectCount(a, 1); !e.isEmpty()) return e;
             if (const QString e = oneOf(QStringLiteral("control"), a[0], clickable()); !e.isEmpty()) return e;
             out.request = command("click", {{QStringLiteral("control"), a[0]}});
             return QString();
         }},
        {"select", "mic-mode 0|1|2", "chooses a microphone mode (0 all microphones, 1 microphone 3, 2 pass-through)",
         [](const QStringList& a, Invocation& out) {
             if (const QString e = expectCount(a, 2); !e.isEmpty()) return e;
             // A list of one, so that a wrong name gets the usual message with the accepted word
             // in it.
             if (const QString e = oneOf(QStringLiteral("list"), a[0], {QStringLiteral("mic-mode")}); !e.isEmpty()) return e;
             return micModeRequest(a[1], out);
         }},
        {"preset-record", "VOICE EFFECT", "applies a preset record (16 hex digits each) and saves it",
         [](const QStringList& a, Invocation& out) {
             // Only the count is checked; both texts go to the panel as typed.
             if (const QString e = expectCount(a, 2); !e.isEmpty()) return e;
             out.request = command("preset-record", {{QStringLiteral("voice"), a[0]}, {QStringLiteral("effect"), a[1]}});
             return QString();
         }},
        {"default-audio", "", "makes the device the default playback and recording device",
         [](const QStringList& a, Invocation& out) { return plain(a, out, "default-audio"); }},
        {"install", "ARCHIVE", "installs an update archive (.zip) into the program folder",
         [](const QStringList& a, Invocation& out) {
             if (const QString e = expectCount(a, 1); !e.isEmpty()) return e;
             // The panel takes the package's name; the archive's file name is what a person has.
             QString name = a[0];
             // "update.zip" gives "update", and a name without the ending is sent as it is. The
             // test is case-sensitive and the 4 is the length of ".zip".
             if (name.endsWith(QLatin1String(".zip"))) name.chop(4);
             out.request = command("install", {{QStringLiteral("name"), name}});
             return QString();
         }},
        {"autostart", "[on|off]", "tells whether the panel starts at log-in, or switches it",
         [](const QStringList& a, Invocation& out) {
             if (a.isEmpty()) {
                 // A request without "enabled" asks for the current setting; with the member it
                 // changes it.
                 out.request = command("autostart");
                 return QString();
             }
             if (const QString e = expectCount(a, 1); !e.isEmpty()) return e;
             if (a[0] != QLatin1String("on") && a[0] != QLatin1String("off"))
                 return QStringLiteral("autostart is on or off, not \"%1\"").arg(a[0]);
             // Sent as a JSON boolean. The test above leaves just on and off, so comparing with
             // one of them is enough.
             out.request = command("autostart", {{QStringLiteral("enabled"), a[0] == QLatin1String("on")}});
             return QString();
         }},
        {"recorder", "open|start|stop|status", "opens the recorder window, starts or stops a recording, or tells its state",
         [](const QStringList& a, Invocation& out) {
             if (const QString e = expectCount(a, 1); !e.isEmpty()) return e;
             if (const QString e = oneOf(QStringLiteral("action"), a[0], kRecorderActions); !e.isEmpty()) return e;
             out.request = command("recorder", {{QStringLiteral("action"), a[0]}});
             return QString();
         }},
        {"show", "", "shows the window and brings it to the front",
         [](const QStringList& a, Invocation& out) { return plain(a, out, "show"); }},
        {"exit", "", "tells the device the panel is going and ends the panel",
         [](const QStringList& a, Invocation& out) { return plain(a, out, "exit"); }},
        {"test-message", "", "shows the test message box",
         [](const QStringList& a, Invocation& out) { return plain(a, out, "test-message"); }},
        {"emu", "state | knob KNOB VALUE | key KIND B P | report HEX | unplug | plug |\n"
                "        fault FAULT [--replies N] [--delay-ms N] [--code N] | clear-faults",
         "drives the emulated device of a panel started with --simulate", parseEmulator},
    };
    return table;
}

// Matches the whole name, with no abbreviations. The pointer refers to the static table and stays
// valid; null means there is no such verb.
const Verb* verbNamed(const QString& name)
{
    for (const Verb& v : verbs())
        if (name == QLatin1String(v.name)) return &v;
    return nullptr;
}

QString synopsisOf(const Verb& v)
{
    QString line = QStringLiteral("pavona-ctl %1").arg(QLatin1String(v.name));
    // Skips the space for a verb without arguments, so its line has no trailing blank.
    if (*v.synopsis != '\0') line += u' ' + QLatin1String(v.synopsis);
    return line;
}

// An empty verb points the hint at the general help, for problems found before a verb is known;
// otherwise it names that verb's help. problem may hold text the user typed, and a "%2" in it
// stays as it is because both texts go in with one arg call.
Invocation usage(const QString& verb, const QString& problem)
{
    Invocation out;
    out.kind = Invocation::Kind::Usage;
    const QString hint = verb.isEmpty() ? QStringLiteral("pavona-ctl --help") : QStringLiteral("pavona-ctl %1 --help").arg(verb);
    out.text = QStringLiteral("pavona-ctl: %1 (see %2)\n").arg(problem, hint);
    return out;
}

}  // namespace

QString usageText()
{
    QString text = QStringLiteral("Usage: pavona-ctl [--json] VERB [ARGUMENTS]\n"
                                  "Talks to the running pavona panel over its control socket.\n\nVerbs:\n");
    // A verb added to the table appears here by itself.
    for (const Verb& v : verbs()) text += QStringLiteral("  %1\n      %2\n").arg(synopsisOf(v), QLatin1String(v.summary));
    text += QStringLiteral("\nOptions:\n  --json      print the panel's replies (and watch's events) as JSON lines\n"
                           "  -h, --help  this help; VERB --help for one verb's\n"
                           "\nExit status: 0 done, 1 refused by the panel (the reason on stderr), 2 bad usage,\n"
                           "3 no running panel.\n");
    return text;
}

QString verbHelp(const QString& verb)
{
    const Verb* v = verbNamed(verb);
    // parseInvocation has rejected unknown verbs before it calls this, so the fallback serves
    // other callers.
    if (v == nullptr) return usageText();
    QString text = QStringLiteral("Usage: %1\n%2.\n").arg(synopsisOf(*v), QLatin1String(v->summary));
    const QString name = QLatin1String(v->name);
    // The names are taken from the list the parser checks against, so help and checks cannot
    // disagree.
    if (name == QLatin1String("set") || name == QLatin1String("step"))
        text += QStringLiteral("Value boxes: %1.\n").arg(valueBoxes().join(QStringLiteral(", ")));
    if (name == QLatin1String("set"))
        text += QStringLiteral("VALUE goes through the panel's own handler, as a number typed into the box and entered:\n"
                               "one change on the device; a refusal by the panel or the device ends the command with\n"
                               "exit status 1.\n");
    if (name == QLatin1String("click")) text += QStringLiteral("Controls: %1.\n").arg(clickable().join(QStringLiteral(", ")));
    if (name == QLatin1String("emu")) {
        QStringList knobs;
        // Written with the limits the knob command enforces, in the form "name min-max".
        for (const EmulatorKnob& k : kEmulatorKnobs)
            knobs << QStringLiteral("%1 %2-%3")
                         .arg(QString::fromLatin1(k.name.data(), static_cast<qsizetype>(k.name.size())))
                         .arg(k.minValue)
                         .arg(k.maxValue);
        text += QStringLiteral("Knobs: %1.\nFaults: %2.\n").arg(knobs.join(QStringLiteral(", ")), kFaults.join(QStringLiteral(", ")));
    }
    if (name == QLatin1String("status") || name == QLatin1String("watch"))
        text += QStringLiteral("--json prints the panel's replies as they are.\n");
    return text;
}

// The order of the checks decides which problem is reported: a missing verb, then an unknown one,
// then an unknown option, and the verb's own arguments last. arguments must not include the
// program's name, as the first word left is taken for the verb.
Invocation parseInvocation(const QStringList& arguments)
{
    bool json = false;
    bool help = false;
    QStringList words;
    // The general options are taken out wherever they stand, so "status --json" equals "--json
    // status". Other words keep their order, including ones like -5: the later test refuses just a
    // leading "--", which lets a negative number reach the range check.
    for (const QString& a : arguments) {
        if (a == QLatin1String("--json")) json = true;
        else if (a == QLatin1String("--help") || a == QLatin1String("-h")) help = true;
        else words << a;
    }
    if (words.isEmpty()) {
        // The values are given by position and must follow the order of Invocation's fields.
        if (help) return Invocation{Invocation::Kind::Help, json, usageText(), {}, {}, 0, Invocation::Switch::Toggle};
        return usage({}, QStringLiteral("no verb given"));
    }
    QString verb = words.takeFirst();
    // "help set" becomes the same as "set --help", and "help" alone prints the whole usage.
    if (verb == QLatin1String("help")) {
        help = true;
        verb = words.isEmpty() ? QString() : words.takeFirst();
        if (verb.isEmpty()) return Invocation{Invocation::Kind::Help, json, usageText(), {}, {}, 0, Invocation::Switch::Toggle};
    }
    // Looked up before help is answered, so "help nonsense" reports an unknown verb and does not
    // print the general text.
    const Verb* v = verbNamed(verb);
    // A misspelt option stands where the verb would: say what it is.
    if (v == nullptr && verb.startsWith(u'-')) return usage({}, QStringLiteral("unknown option \"%1\"").arg(verb));
    if (v == nullptr) return usage({}, QStringLiteral("unknown verb \"%1\"").arg(verb));
    // Only the emulator's faults take options of their own.
    if (verb != QLatin1String("emu"))
        for (const QString& w : words)
            if (w.startsWith(QLatin1String("--"))) return usage(verb, QStringLiteral("unknown option \"%1\"").arg(w));
    // Comes before parse, so help needs no valid arguments: "set --help" works without a control
    // and a value.
    if (help) return Invocation{Invocation::Kind::Help, json, verbHelp(verb), {}, {}, 0, Invocation::Switch::Toggle};
    Invocation out;
    // Set before parse runs, because a parse function may replace it; setting it afterwards would
    // undo Status, Set and the others.
    out.kind = Invocation::Kind::Request;
    out.json = json;
    // A problem returns a new Invocation from usage, so whatever parse had filled in by then is
    // dropped.
    if (const QString problem = v->parse(words, out); !problem.isEmpty()) return usage(verb, problem);
    return out;
}

}  // namespace pavona::ctl
