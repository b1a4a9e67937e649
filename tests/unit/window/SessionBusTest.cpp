// Whether the panel touches D-Bus at all: only when the session names a bus.
#include "window/SessionBus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

namespace pavona {
namespace {

// The environment a case sets up, restored afterwards.
class SessionBusNaming : public testing::Test {
protected:
    // Saves all four variables before clearing them, then points XDG_RUNTIME_DIR at an empty
    // temporary folder. Each test thus starts with no bus named, whatever the session running it
    // has set.
    void SetUp() override
    {
        for (const char* name : kNames) saved_.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        for (const char* name : kNames) qunsetenv(name);
        ASSERT_TRUE(runtime_.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }
    void TearDown() override
    {
        // A variable that was set but empty comes back as empty, and one that was unset is unset
        // again; qgetenv alone gives an empty value for both, hence the third field.
        for (const auto& [name, value, set] : saved_) {
            if (set) qputenv(name, value);
            else qunsetenv(name);
        }
        if (socket_ >= 0) ::close(socket_);
    }
    // A listening socket where the per-user bus would be.
    void bindBusSocket()
    {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = QFile::encodeName(runtime_.filePath(QStringLiteral("bus"))).toStdString();
        // Strictly less, because copy() writes no terminating zero: the last byte has to stay
        // free, and the zeroed address supplies it.
        ASSERT_LT(path.size(), sizeof(address.sun_path));
        path.copy(address.sun_path, path.size());
        // Binding creates the socket file, so it fails if anything already exists at that path.
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    // A folder on PATH holding a stand-in dbus-launch (or nothing).
    void pathWithLauncher(bool present)
    {
        // Passing false does not take away a launcher made by an earlier call, so a test that
        // needs both cases must ask for false first.
        if (present) {
            QFile launcher(tools_.filePath(QStringLiteral("dbus-launch")));
            ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
            launcher.write("#!/bin/sh\n");
            launcher.close();
            launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // PATH holds this folder alone, so a dbus-launch installed on the machine cannot be found.
        qputenv("PATH", QFile::encodeName(tools_.path()));
    }

    static constexpr const char* kNames[] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY", "PATH"};
    std::vector<std::tuple<const char*, QByteArray, bool>> saved_;
    QTemporaryDir runtime_;
    QTemporaryDir tools_;
    int socket_ = -1;
};

TEST_F(SessionBusNaming, NoAddressNoSocketNoDisplayNamesNoBusAndConnectsToNothing)
{
    // The launcher is there but DISPLAY is unset, which shows that a launcher alone names no bus.
    pathWithLauncher(true);
    EXPECT_FALSE(sessionNamesABus());
    EXPECT_FALSE(sessionBusIfNamed().has_value());
}

TEST_F(SessionBusNaming, AnAddressInTheEnvironmentNamesABus)
{
    pathWithLauncher(false);
    // Nothing exists at this address: naming a bus is a matter of the variable being set, not of
    // anything answering there.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    EXPECT_TRUE(sessionNamesABus());
}

TEST_F(SessionBusNaming, ThePerUserSocketNamesABusButAPlainFileThereDoesNot)
{
    pathWithLauncher(false);
    QFile plain(runtime_.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(sessionNamesABus());
    // The plain file has to go first, or bind() would find the path taken.
    ASSERT_TRUE(QFile::remove(plain.fileName()));
    bindBusSocket();
    EXPECT_TRUE(sessionNamesABus());
}

TEST_F(SessionBusNaming, AnXDisplayNamesABusOnlyWhereTheLauncherIsInstalled)
{
    qputenv("DISPLAY", ":93");
    pathWithLauncher(false);
    EXPECT_FALSE(sessionNamesABus());
    pathWithLauncher(true);
    EXPECT_TRUE(sessionNamesABus());
}

TEST_F(SessionBusNaming, AbsenceIsDeclaredOnlyWhereNoBusIsNamedAndLibdbusThenRefusesAtOnce)
{
    qputenv("DISPLAY", ":93");
    // DISPLAY is set but has no launcher to go with it, so no bus is named and the absence can be
    // declared.
    pathWithLauncher(false);
    ASSERT_TRUE(declareAbsentSessionBus());
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
    // Declared once, it stays no bus: for the panel's own use and when asked again.
    EXPECT_FALSE(sessionNamesABus());
    EXPECT_FALSE(sessionBusIfNamed().has_value());
    EXPECT_TRUE(declareAbsentSessionBus());
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
    // What libdbus makes of it: an address it will not open, not a launch to try.
    const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("probe"));
    EXPECT_FALSE(bus.isConnected());
    EXPECT_EQ(bus.lastError().type(), QDBusError::BadAddress) << qPrintable(bus.lastError().message());
    // Qt keeps a connection under its name until it is told to drop it.
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
}

TEST_F(SessionBusNaming, ANamedBusIsLeftAsTheSessionNamesIt)
{
    pathWithLauncher(true);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    EXPECT_FALSE(declareAbsentSessionBus());
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/nonexistent/bus");
    // The second way of naming a bus: no address, but a display with a launcher. The variable must
    // then stay unset, not merely empty.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DISPLAY", ":93");
    EXPECT_FALSE(declareAbsentSessionBus());
    EXPECT_FALSE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
}

}  // namespace
}  // namespace pavona
