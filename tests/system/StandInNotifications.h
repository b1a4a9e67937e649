/*
 * Plays the desktop's notification service on a D-Bus connection: a Notify call with eight
 * arguments is stored as a Notice and answered with an id, so that the caller gets its reply.
 * Other messages are left unhandled.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>

#include <vector>

namespace pavona::test {

struct Notice {
    QString app;
    uint replaces = 0;
    QString icon;
    QString summary;
    QString body;
    int timeout = 0;
};

// Answers Notify as a desktop would, with ids from 41 on, and keeps every call.
class StandInNotifications final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8) return false;
        const QVariantList a = message.arguments();
        // Arguments 5 and 6, the actions and hints, are skipped, so the timeout comes from index
        // 7.
        calls.push_back({a[0].toString(), a[1].toUInt(), a[2].toString(), a[3].toString(), a[4].toString(), a[7].toInt()});
        (void)connection.send(message.createReply(QVariant::fromValue(nextId++)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    std::vector<Notice> calls;
    uint nextId = 41;
};

}  // namespace pavona::test
