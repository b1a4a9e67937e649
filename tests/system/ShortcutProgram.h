#pragma once

#include "system/ProgramFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>

#include <functional>
#include <optional>

namespace pavona::test {

// The running program as the shortcut tests look at it: the panel's microphone-mute box, the
// emulated device's block and the shortcuts command's entry for an action.
class ShortcutProgram : public ProgramFixture {
protected:
    // Runs this process's events meanwhile, so a stand-in service of the test answers.
    static void waitUntil(const std::function<bool()>& condition)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    bool connected() const
    {
        const auto panel = request("panel", 2000);
        return panel && panel->value(QStringLiteral("connected")).toBool();
    }

    // No change is waiting for the device: what the panel shows has reached it.
    bool idle() const
    {
        const auto panel = request("panel", 2000);
        return panel && !panel->value(QStringLiteral("busy")).toBool(true);
    }

    std::optional<QJsonObject> control(const char* name) const
    {
        const auto panel = request("panel", 2000);
        if (!panel) return std::nullopt;
        return panel->value(QStringLiteral("controls")).toObject().value(QLatin1String(name)).toObject();
    }

    std::optional<bool> micMuted() const
    {
        const auto c = control("mic-mute");
        if (!c) return std::nullopt;
        return c->value(QStringLiteral("checked")).toBool();
    }

    QString emulatorBlock() const
    {
        const auto state = request("emulator-state", 2000);
        return state ? state->value(QStringLiteral("block")).toString() : QString();
    }

    // The action's entry, with "via" of the whole reply added.
    QJsonObject shortcut(const char* action) const
    {
        const auto reply = request("shortcuts", 2000);
        if (!reply) return {};
        for (const QJsonValue v : reply->value(QStringLiteral("shortcuts")).toArray()) {
            QJsonObject s = v.toObject();
            if (s.value(QStringLiteral("action")).toString() != QLatin1String(action)) continue;
            s.insert(QStringLiteral("via"), reply->value(QStringLiteral("via")));
            return s;
        }
        return {};
    }

    bool clickMicMute() const
    {
        const auto reply = request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("click")},
                                               {QStringLiteral("control"), QStringLiteral("mic-mute")}});
        return reply && !reply->contains(QStringLiteral("error"));
    }

    // A fresh copy on a fresh emulated device, its microphone unmuted; `act` turns the mute over.
    // The device's block once the box shows the mute; `more` runs before the copy ends.
    QString blockAfter(const std::function<void()>& act, const std::function<void()>& more = {})
    {
        QProcess& copy = start({QStringLiteral("--simulate"), QStringLiteral("--hidden")});
        waitUntil([&] { return connected(); });
        EXPECT_TRUE(connected());
        EXPECT_EQ(micMuted(), false);
        act();
        waitUntil([&] { return micMuted() == true && idle(); });
        EXPECT_EQ(micMuted(), true);
        const QString block = emulatorBlock();
        if (more) more();
        EXPECT_TRUE(request("exit"));
        EXPECT_TRUE(copy.waitForFinished(20000));
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy.exitCode(), 0);
        return block;
    }
};

}  // namespace pavona::test
