/*
 * Binds the application's actions to system-wide keys, through the desktop portal over D-Bus or,
 * where that does not answer, through key grabs on the X root window. The portal way is a chain of
 * asynchronous steps: a version probe, CreateSession, then BindShortcuts, each started by the
 * answer to the one before. The grab way finishes within one call and then watches native events.
 * Both write their outcome to bindings_, which runs parallel to kShortcutActions by index, and
 * both end in activate(). A portal that fails after the probe leaves the actions unbound; the
 * grabs are not tried then.
 */
#include "window/GlobalShortcuts.h"

#include "window/Logging.h"
#include "window/SessionBus.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QJsonArray>
#include <QKeySequence>

#include <memory>

namespace pavona {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// One entry of the shortcut list as it travels over D-Bus in both directions: sent with a
// description and a preferred trigger, received with the desktop's description of what it bound.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

}  // namespace
}  // namespace pavona

// The macro has to stand at global scope, hence the namespaces closed above and reopened below.
// QVariant::fromValue and qdbus_cast need the type declared.
Q_DECLARE_METATYPE(pavona::PortalShortcut)

namespace pavona {
namespace {

// Field order is the wire format: a string, then a map of variants. The reading operator below
// must keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& s)
{
    argument.beginStructure();
    argument << s.id << s.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& s)
{
    argument.beginStructure();
    argument >> s.id >> s.properties;
    argument.endStructure();
    return argument;
}

// Accepts exactly one key combination: "Ctrl+Alt+M" passes, while an empty text (count 0) and a
// sequence such as "Ctrl+K, Ctrl+C" (count 2) give nullopt.
std::optional<QKeyCombination> parseTrigger(const QString& trigger)
{
    const QKeySequence sequence = QKeySequence::fromString(trigger, QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown || sequence[0].key() == 0) return std::nullopt;
    return sequence[0];
}

// The portal's trigger notation: modifiers in capitals, the key as its X name.
QString portalTrigger(QKeyCombination key)
{
    QString text;
    const Qt::KeyboardModifiers m = key.keyboardModifiers();
    if (m & Qt::ControlModifier) text += QStringLiteral("CTRL+");
    if (m & Qt::AltModifier) text += QStringLiteral("ALT+");
    if (m & Qt::ShiftModifier) text += QStringLiteral("SHIFT+");
    if (m & Qt::MetaModifier) text += QStringLiteral("LOGO+");
    const int k = key.key();
    // Letters go out in lower case, as their X names are: Ctrl+Alt+M becomes "CTRL+ALT+m". Other
    // keys keep Qt's portable name, so F5 stays "F5".
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return text + QChar(u'a' + (k - Qt::Key_A));
    return text + QKeySequence(key.key()).toString(QKeySequence::PortableText);
}

// The X keysym of a Qt key; 0 when it has none here.
std::uint32_t keysymOf(int key)
{
    // Letters come before the printable range, which contains them too and would yield the
    // capital's keysym. Qt::Key_M gives 'm', 0x6d.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint32_t>('a' + (key - Qt::Key_A));
    // Printable ASCII has the same number as Qt key, character and keysym.
    if (key >= 0x20 && key <= 0x7e) return static_cast<std::uint32_t>(key);
    // Function keys are consecutive in both numberings: F5 is 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return 0xffbeU + static_cast<std::uint32_t>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Pause: return 0xff13;
    case Qt::Key_Print: return 0xff61;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_MicMute: return 0x1008ffb2;
    default: return 0;
    }
}

// Alt is taken to be Mod1 and Meta to be Mod4, the usual keymap assignment. Ctrl+Alt gives 4 | 8 =
// 12.
std::uint16_t xModifiers(Qt::KeyboardModifiers m)
{
    std::uint16_t x = 0;
    if (m & Qt::ShiftModifier) x |= XCB_MOD_MASK_SHIFT;
    if (m & Qt::ControlModifier) x |= XCB_MOD_MASK_CONTROL;
    if (m & Qt::AltModifier) x |= XCB_MOD_MASK_1;
    if (m & Qt::MetaModifier) x |= XCB_MOD_MASK_4;
    return x;
}

// Caps Lock and (on nearly every keymap) Num Lock: a grab must hold whichever of them is on.
constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Asks the X server for the whole keyboard mapping and waits for the reply. The lowest keycode
// carrying the keysym wins; 0 means none or no reply, which is unambiguous because X keycodes
// start at 8.
std::uint8_t keycodeOf(xcb_connection_t* c, std::uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)),
                                       nullptr),
        &std::free);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perCode = reply->keysyms_per_keycode;
    // The table is flat, perCode keysyms for each keycode. With a minimum keycode of 8 and 7
    // keysyms per code, entry 350 is code 50, column 0, so keycode 58. Just the first two columns
    // count, the plain and the shifted symbol of the first layout.
    for (int code = 0; code < count; ++code)
        for (int column = 0; column < perCode && column < 2; ++column)
            if (syms[code * perCode + column] == keysym) return static_cast<std::uint8_t>(setup->min_keycode + code);
    return 0;
}

// An action's id, as the portal and the control socket name it.
QLatin1String idOf(const ShortcutActionInfo& info)
{
    return QLatin1String(info.id.data(), static_cast<qsizetype>(info.id.size()));
}

QString notACombination(const QString& trigger, const ShortcutActionInfo& info)
{
    // Both texts go into a single arg() call, so a "%2" inside the user's trigger is not taken for
    // a placeholder.
    return QStringLiteral("\"%1\" is not a key combination (setting.ini [shortcuts] %2, e.g. Ctrl+Alt+M)")
        .arg(trigger, QLatin1String(info.settingKey.data(), static_cast<qsizetype>(info.settingKey.size())));
}

// Takes a path sent either as a D-Bus object path or as a plain string, so callers can compare and
// store both as text.
QString objectPathText(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<QDBusObjectPath>()) return v.value<QDBusObjectPath>().path();
    return v.toString();
}

}  // namespace

// Registers the marshalling of the shortcut structure and of its list; without it neither
// BindShortcuts' argument nor its answer could be converted.
GlobalShortcuts::GlobalShortcuts(Activate activate, QObject* parent) : QObject(parent), activate_(std::move(activate))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

// Grabs are released first, while root_ and the connection are still at hand. The application
// object may already be gone at exit, so it is checked before the filter is removed.
GlobalShortcuts::~GlobalShortcuts()
{
    ungrabAll();
    if (filtering_ && QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Resets every binding to its configured trigger, unbound and without a problem, then picks the
// way. With a connected session bus this returns before the way is known: the probe's answer
// decides it later, from the event loop.
void GlobalShortcuts::start(const std::array<std::string, kShortcutActions.size()>& triggers)
{
    for (std::size_t i = 0; i < triggers.size(); ++i) bindings_[i] = ShortcutBinding{QString::fromStdString(triggers[i]), false, QString()};
    const std::optional<QDBusConnection> bus = sessionBusIfNamed();
    if (!bus || !bus->isConnected()) {
        startKeyGrab();
        return;
    }
    // The portal's version tells that the desktop offers global shortcuts at all.
    QDBusMessage probe = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    probe << kPortalInterface << QStringLiteral("version");
    // The watcher is a child of this object, so an answer arriving after destruction calls
    // nothing.
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(probe), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->isError()) {
            qCInfo(lcWindow) << "no global shortcuts portal:" << watcher->error().message();
            startKeyGrab();
        } else {
            startPortal();
        }
    });
}

// Predicts the object path on which the portal will answer a request carrying this token. The
// caller's unique bus name loses its colon and has its dots replaced: ":1.42" with token "pavona1"
// gives /org/freedesktop/portal/desktop/request/1_42/pavona1.
QString GlobalShortcuts::requestPath(const QString& token) const
{
    QString sender = QDBusConnection::sessionBus().baseService();
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Sends one portal request. The token must be the same as the handle_token inside the arguments,
// or the predicted path will not match. There is room for one outstanding request, in
// pendingRequest_ and pendingMethod_, so the next one may start once the Response has been
// handled.
void GlobalShortcuts::callPortal(const QString& method, const QList<QVariant>& arguments, const QString& token)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Subscribed before the call, so an answer that comes at once is not missed.
    pendingRequest_ = requestPath(token);
    // The Response signal does not name its method; onPortalResponse() reads it from here.
    pendingMethod_ = method;
    bus.connect(kPortalService, pendingRequest_, kRequestInterface, QStringLiteral("Response"), this,
                SLOT(onPortalResponse(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The method's reply carries just the request's handle or an error. The result itself comes
    // with the Response signal.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            noService(QStringLiteral("the portal refused %1: %2").arg(method, reply.errorMessage()));
            return;
        }
        // Older portals answer on a path of their own choosing.
        const QString handle = reply.arguments().isEmpty() ? QString() : objectPathText(reply.arguments().constFirst());
        if (!handle.isEmpty() && handle != pendingRequest_) {
            QDBusConnection::sessionBus().connect(kPortalService, handle, kRequestInterface, QStringLiteral("Response"),
                                                  this, SLOT(onPortalResponse(QDBusMessage)));
            pendingRequest_ = handle;
        }
    });
}

// First step of the portal chain. The counter is raised for each request, so CreateSession and
// BindShortcuts get different tokens and thus different answer paths.
void GlobalShortcuts::startPortal()
{
    via_ = QStringLiteral("portal");
    const QString token = QStringLiteral("pavona%1").arg(++tokenCount_);
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), QStringLiteral("pavona_session")}};
    callPortal(QStringLiteral("CreateSession"), {options}, token);
}

// Second step, run once session_ holds the handle from CreateSession. Every action is offered,
// even one without a trigger, so that the desktop can let the user assign a key.
void GlobalShortcuts::bindPortalShortcuts()
{
    QList<PortalShortcut> shortcuts;
    for (std::size_t i = 0; i < kShortcutActions.size(); ++i) {
        const std::string_view description = kShortcutActions[i].description;
        QVariantMap properties{{QStringLiteral("description"),
                                QString::fromUtf8(description.data(), static_cast<qsizetype>(description.size()))}};
        // A trigger that is no key combination is left to the desktop's own dialog.
        if (const auto key = parseTrigger(bindings_[i].trigger))
            properties.insert(QStringLiteral("preferred_trigger"), portalTrigger(*key));
        else if (!bindings_[i].trigger.isEmpty())
            bindings_[i].problem = notACombination(bindings_[i].trigger, kShortcutActions[i]);
        shortcuts.append({idOf(kShortcutActions[i]), properties});
    }
    const QString token = QStringLiteral("pavona%1").arg(++tokenCount_);
    // The session has to be wrapped as an object path: a plain QString would be marshalled as a
    // string and change the call's signature.
    callPortal(QStringLiteral("BindShortcuts"),
               {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(),
                QVariantMap{{QStringLiteral("handle_token"), token}}},
               token);
}

// Handles the answers to both requests, told apart by pendingMethod_. Signals from a path other
// than the awaited one, or with fewer than two arguments, are ignored.
void GlobalShortcuts::onPortalResponse(const QDBusMessage& message)
{
    if (message.path() != pendingRequest_ || message.arguments().size() < 2) return;
    // Unsubscribed and cleared before anything else, because bindPortalShortcuts() below sets
    // pendingRequest_ to the next request's path.
    QDBusConnection::sessionBus().disconnect(kPortalService, pendingRequest_, kRequestInterface, QStringLiteral("Response"),
                                             this, SLOT(onPortalResponse(QDBusMessage)));
    pendingRequest_.clear();
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    if (response != 0) {
        noService(QStringLiteral("the portal answered %1 with %2 (cancelled or failed)").arg(pendingMethod_).arg(response));
        return;
    }
    if (pendingMethod_ == QLatin1String("CreateSession")) {
        session_ = objectPathText(results.value(QStringLiteral("session_handle")));
        // Subscribed before the shortcuts are bound, so the first key press after binding is not
        // missed.
        QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Activated"),
                                              this, SLOT(onPortalActivated(QDBusMessage)));
        bindPortalShortcuts();
        return;
    }
    // What the desktop bound, in its own words; an action it left out stays unbound.
    for (ShortcutBinding& b : bindings_) b.bound = false;
    const auto bound = qdbus_cast<QList<PortalShortcut>>(results.value(QStringLiteral("shortcuts")));
    // Matched by id, not by position, since the answer may be shorter or ordered differently; an
    // unknown id is passed over.
    for (const PortalShortcut& s : bound) {
        for (std::size_t i = 0; i < kShortcutActions.size(); ++i) {
            if (s.id != idOf(kShortcutActions[i])) continue;
            bindings_[i].bound = true;
            bindings_[i].problem.clear();
            const QString shown = s.properties.value(QStringLiteral("trigger_description")).toString();
            // From here on the trigger is the desktop's display text, no longer something
            // parseTrigger() is meant to read.
            if (!shown.isEmpty()) bindings_[i].trigger = shown;
        }
    }
    qCInfo(lcWindow) << "global shortcuts bound through the desktop portal:" << bound.size();
}

// The signal carries the session first and the shortcut's id second; activations of another
// session are dropped.
void GlobalShortcuts::onPortalActivated(const QDBusMessage& message)
{
    const QList<QVariant> a = message.arguments();
    if (a.size() < 2 || objectPathText(a.at(0)) != session_) return;
    const QString id = a.at(1).toString();
    for (const ShortcutActionInfo& info : kShortcutActions)
        if (id == idOf(info)) activate(info.action);
}

// Marks every action unbound and gives the reason to those that have a trigger; an action without
// one has nothing that could fail. via_ is left alone, so describe() still tells which way was
// tried.
void GlobalShortcuts::noService(const QString& why)
{
    qCWarning(lcWindow) << "global shortcuts:" << why;
    for (ShortcutBinding& b : bindings_) {
        b.bound = false;
        if (!b.trigger.isEmpty()) b.problem = why;
    }
}

// Grabs each action's key by itself: one that is malformed, missing from the keyboard or already
// taken records its problem and the loop goes on with the next.
void GlobalShortcuts::startKeyGrab()
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr || x11->connection() == nullptr) {
        via_ = QStringLiteral("none");
        noService(QStringLiteral("neither the desktop portal nor an X11 session offers global shortcuts"));
        return;
    }
    via_ = QStringLiteral("key grab");
    auto* c = x11->connection();
    // Kept for ungrabAll(), which has to use the same connection the grabs were made on.
    x11_ = c;
    // Root window of the first screen. The grabs are set on it, and nativeEventFilter() recognises
    // their events by it.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (std::size_t i = 0; i < kShortcutActions.size(); ++i) {
        ShortcutBinding& b = bindings_[i];
        if (b.trigger.isEmpty()) continue;
        const auto key = parseTrigger(b.trigger);
        if (!key) {
            b.problem = notACombination(b.trigger, kShortcutActions[i]);
            qCWarning(lcWindow) << "global shortcut" << kShortcutActions[i].settingKey.data() << b.problem;
            continue;
        }
        const std::uint32_t keysym = keysymOf(key->key());
        const std::uint8_t keycode = keysym != 0 ? keycodeOf(c, keysym) : 0;
        if (keycode == 0) {
            b.problem = QStringLiteral("\"%1\" is not a key of this keyboard").arg(b.trigger);
            qCWarning(lcWindow) << "global shortcut" << kShortcutActions[i].settingKey.data() << b.problem;
            continue;
        }
        const std::uint16_t modifiers = xModifiers(key->keyboardModifiers());
        // All four lock variants are granted or none is kept; otherwise the shortcut would work or
        // not depending on Num Lock. For Ctrl+Alt the modifiers 12 are grabbed as 12, 14, 28 and
        // 30.
        bool taken = true;
        std::vector<std::uint16_t> grabbed;
        for (std::uint16_t lock : kLockVariants) {
            xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 1, root_, modifiers | lock, keycode, XCB_GRAB_MODE_ASYNC,
                                                            XCB_GRAB_MODE_ASYNC);
            // Waits for the server's verdict on this grab, so a refusal is known here instead of
            // turning up later as an event. The asynchronous modes above keep the keyboard from
            // freezing when the key is pressed.
            std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookie), &std::free);
            if (error) {
                // XCB_ACCESS is the server's answer when another client already holds the same key
                // and modifiers.
                b.problem = error->error_code == XCB_ACCESS
                                ? QStringLiteral("%1 is already taken by another program").arg(b.trigger)
                                : QStringLiteral("the X server refused to grab %1 (error %2)").arg(b.trigger).arg(error->error_code);
                taken = false;
                break;
            }
            grabbed.push_back(modifiers | lock);
        }
        if (!taken) {
            // Gives back the variants granted before the refusal.
            for (std::uint16_t m : grabbed) xcb_ungrab_key(c, keycode, root_, m);
            qCWarning(lcWindow) << "global shortcut" << kShortcutActions[i].settingKey.data() << "not bound:" << b.problem;
            continue;
        }
        b.bound = true;
        // Stored without the lock bits, as nativeEventFilter() compares them; ungrabAll() adds the
        // variants again.
        grabs_.push_back({kShortcutActions[i].action, keycode, modifiers});
    }
    xcb_flush(c);
    if (!grabs_.empty()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        // Tells the destructor that there is a filter to remove.
        filtering_ = true;
    }
    qCInfo(lcWindow) << "global shortcuts bound by key grab:" << grabs_.size();
}

// Releases each grab in all its lock variants. The list is emptied at the end, so a second call
// does nothing.
void GlobalShortcuts::ungrabAll()
{
    if (x11_ == nullptr || grabs_.empty()) return;
    auto* c = static_cast<xcb_connection_t*>(x11_);
    for (const Grab& g : grabs_)
        for (std::uint16_t lock : kLockVariants) xcb_ungrab_key(c, g.keycode, root_, g.modifiers | lock);
    xcb_flush(c);
    grabs_.clear();
}

// Picks the grabbed key presses out of the application's native events; everything else returns
// false and goes on to Qt.
bool GlobalShortcuts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client with SendEvent; it is masked off to leave
    // the event type.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    if (press->event != root_) return false;
    // Reduces the state to the four modifiers a grab can have, dropping locks, mouse buttons and
    // layout bits. Ctrl+Alt+M with Num Lock on arrives as 28 and becomes 12.
    const std::uint16_t state = press->state & static_cast<std::uint16_t>(~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)) &
                                (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    for (const Grab& g : grabs_) {
        // Modifiers must match exactly: Ctrl+Alt+Shift gives 13, which does not set off a grab for
        // 12.
        if (g.keycode != press->detail || g.modifiers != state) continue;
        // Out of the event dispatch: the handler waits for the device.
        const ShortcutAction action = g.action;
        // The action is captured by value, so the call does not depend on grabs_ still holding the
        // entry, and Qt drops it if this object is destroyed first.
        QMetaObject::invokeMethod(this, [this, action] { activate(action); }, Qt::QueuedConnection);
        // Stops the event here, so the focused widget does not receive the shortcut as ordinary
        // input as well.
        return true;
    }
    return false;
}

// Common end of the portal and the grab way; without a callback the press is ignored.
void GlobalShortcuts::activate(ShortcutAction action)
{
    if (activate_) activate_(action);
}

// Reports the current state, one entry per action in the order of kShortcutActions. While a portal
// answer is outstanding, its actions show as not bound; "problem" is present just where there is
// one.
QJsonObject GlobalShortcuts::describe() const
{
    QJsonArray list;
    for (std::size_t i = 0; i < kShortcutActions.size(); ++i) {
        QJsonObject entry{{QStringLiteral("action"), idOf(kShortcutActions[i])},
                          {QStringLiteral("trigger"), bindings_[i].trigger},
                          {QStringLiteral("bound"), bindings_[i].bound}};
        if (!bindings_[i].problem.isEmpty()) entry.insert(QStringLiteral("problem"), bindings_[i].problem);
        list.append(entry);
    }
    return {{QStringLiteral("via"), via_}, {QStringLiteral("shortcuts"), list}};
}

}  // namespace pavona
