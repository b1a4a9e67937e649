#pragma once

#include "app/SingleInstance.h"

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace pavona::test {

inline const QString kProgram = QStringLiteral(PAVONA_BIN_DIR "/pavona");

// Each test has its own runtime and settings folders, so it never meets a panel the user runs.
class ProgramFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtimeBase.isValid());
        QFile::setPermissions(runtimeBase.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeBase.path());
        env.insert(QStringLiteral("PAVONA_CONFIG_DIR"), settings.path());
        // Whatever else the program keeps per user (the log-in entry) stays in the test too.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), configHome.filePath(QStringLiteral("system")));
    }

    void TearDown() override
    {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcess& start(const QStringList& args)
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *processes.back();
        p.setProcessEnvironment(withSanitizerAllowances(env));
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(kProgram, args);
        EXPECT_TRUE(p.waitForStarted(10000));
        return p;
    }

    QProcess& startCapturingStderr(const QStringList& args)
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *processes.back();
        p.setProcessEnvironment(withSanitizerAllowances(env));
        p.start(kProgram, args);
        EXPECT_TRUE(p.waitForStarted(10000));
        return p;
    }

    // On a real X server the sanitized program may load the OpenGL driver and the web engine,
    // system libraries built without the sanitizers: the engine frees some objects through a base
    // of another size, and the driver's thread-local data shows, once the driver is unloaded at
    // exit, as a leak in no module that no suppression can name. Leaks of the program's own code
    // are checked by the offscreen runs.
    static QProcessEnvironment withSanitizerAllowances(QProcessEnvironment e)
    {
        if (!e.contains(QStringLiteral("ASAN_OPTIONS")) ||
            e.value(QStringLiteral("QT_QPA_PLATFORM")) != QLatin1String("xcb"))
            return e;
        e.insert(QStringLiteral("ASAN_OPTIONS"), e.value(QStringLiteral("ASAN_OPTIONS")) +
                                                     QStringLiteral(":new_delete_type_mismatch=0:detect_leaks=0"));
        return e;
    }

    QString socketPath() const { return controlSocketPath(runtimeBase.path() + QStringLiteral("/pavona")); }

    std::optional<QJsonObject> request(const char* cmd, int timeoutMs = 10000) const
    {
        return request(QJsonObject{{QStringLiteral("cmd"), QString::fromLatin1(cmd)}}, timeoutMs);
    }
    std::optional<QJsonObject> request(const QJsonObject& r, int timeoutMs = 10000) const
    {
        return sendControlRequest(socketPath(), r, timeoutMs);
    }

    // The running copy's status, once it answers; gives up at once when that copy has ended.
    QJsonObject statusOf(const QProcess& copy)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (copy.state() == QProcess::NotRunning) {
                ADD_FAILURE() << "the program ended: exit code " << copy.exitCode();
                return {};
            }
            if (const auto reply = request("status", 200)) return *reply;
        }
        ADD_FAILURE() << "no copy answered";
        return {};
    }

    QTemporaryDir runtimeBase;
    QTemporaryDir settings;
    QTemporaryDir configHome;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> processes;
};

}  // namespace pavona::test
