/*
 * Sends install requests as JSON lines to a ControlServer whose update commands drive a real
 * UpdateInstaller, and checks the immediate reply and the later result. The installer reports its
 * end through a callback that stores the outcome under a mutex and wakes waitForOutcome(). A
 * successful test puts an archive in the program folder, sends the request, and waits for the
 * outcome before it looks at the installed files. Refused requests are told apart by their error
 * text; where something else stands in the archive's place, the log and the folder's content are
 * checked too.
 */
#include "control/ControlServer.h"
#include "control/UpdateCommands.h"
#include "support/FakeEventPump.h"
#include "unit/settings/TempFolder.h"
#include "unit/update/TestArchive.h"
#include "update/UpdateInstaller.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <condition_variable>
#include <mutex>

namespace pavona {
namespace {

using test::readFile;
using test::TempFolder;

class UpdateCommandsTest : public testing::Test {
protected:
    // The body runs after all members are built, so both server and installer exist here although
    // they are declared further down.
    UpdateCommandsTest() { registerUpdateCommands(server, installer); }

    QJsonObject send(const QByteArray& json) { return server.handleLine(json); }
    // A missing or non-boolean "ok" also reads as false, so the refusal tests compare the error
    // text as well.
    static bool ok(const QJsonObject& reply) { return reply.value(QStringLiteral("ok")).toBool(); }
    static QString error(const QJsonObject& reply) { return reply.value(QStringLiteral("error")).toString(); }

    // The request as the updater lays it out, base64 in a JSON line.
    static QByteArray encodedRequest(int size, const QByteArray& nameAt128)
    {
        // The filler is non-zero, so a zero byte in the request can come only from the name field
        // written below.
        QByteArray bytes(size, '\x5A');
        // The name field is bytes 128 to 159. "PkgB" fills 128 to 131 and the rest becomes zero. A
        // 32-byte name leaves no zero at all, and a 100-byte request ends before the field, so
        // nothing is written.
        for (int i = 0; i < 32 && 128 + i < size; ++i) bytes[128 + i] = i < nameAt128.size() ? nameAt128[i] : '\0';
        return R"({"cmd":"install","request":")" + bytes.toBase64() + R"("})";
    }

    // The predicate covers an install that ended before the wait began as well as spurious
    // wakeups. After 60 seconds without an outcome the result is WriteFailed, so a test expecting
    // Installed fails instead of hanging.
    InstallOutcome waitForOutcome()
    {
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::seconds(60), [&] { return outcome.has_value(); });
        return outcome.value_or(InstallOutcome::WriteFailed);
    }

    // Members are destroyed in reverse order: the server first, then the installer, while the
    // mutex, condition and outcome used by the installer's callback still exist. Keep those three
    // above the installer.
    TempFolder program;
    TempFolder proc;  // no process runs
    std::mutex mutex;
    std::condition_variable done;
    std::optional<InstallOutcome> outcome;
    UpdateInstaller installer{InstallSetup{program.path(), proc.path(), kProcessWaitLimitMs},
                              [](std::stop_token) { return std::make_unique<test::FakeEventPump>(); },
                              [this](const std::string&, InstallOutcome o) {
                                  // Notifying while the lock is held keeps a woken waiter from
                                  // going on until the callback has finished with the condition
                                  // variable.
                                  const std::lock_guard lock(mutex);
                                  outcome = o;
                                  done.notify_all();
                              }};
    ControlServer server;
};

TEST_F(UpdateCommandsTest, ANamedPackageIsTakenAndInstalled)
{
    ASSERT_TRUE(test::writeArchive(program / "PkgA.zip", {test::file("bin/tool", "v2")}));
    const QJsonObject reply = send(R"({"cmd":"install","name":"PkgA"})");
    EXPECT_TRUE(ok(reply));
    EXPECT_EQ(reply.value(QStringLiteral("name")).toString(), QStringLiteral("PkgA"));
    // The reply says only that the request was taken. The files may be checked only after this
    // wait.
    EXPECT_EQ(waitForOutcome(), InstallOutcome::Installed);
    EXPECT_EQ(readFile(program / "bin/tool"), "v2");
    EXPECT_FALSE(std::filesystem::exists(program / "PkgA.zip"));
}

TEST_F(UpdateCommandsTest, TheUpdatersRequestLayoutIsTaken)
{
    ASSERT_TRUE(test::writeArchive(program / "PkgB.zip", {test::file("b", "b")}));
    // 400 bytes: only the first 160 count.
    const QJsonObject reply = send(encodedRequest(400, "PkgB"));
    EXPECT_TRUE(ok(reply));
    EXPECT_EQ(reply.value(QStringLiteral("name")).toString(), QStringLiteral("PkgB"));
    EXPECT_EQ(waitForOutcome(), InstallOutcome::Installed);
    EXPECT_EQ(readFile(program / "b"), "b");
}

TEST_F(UpdateCommandsTest, MalformedRequestsAreRefusedWithAReason)
{
    struct Case {
        QByteArray line;
        const char* error;
    };
    // The second case shows that the presence of "request" counts, even when it is empty. The long
    // name has 28 bytes, one past the limit. The 100-byte request ends before the name field and
    // so reads as an empty name, while 32 times "n" fills the field without leaving a zero.
    const Case cases[] = {
        {R"({"cmd":"install"})", R"(give either "name" or "request")"},
        {R"({"cmd":"install","name":"PkgA","request":""})", R"(give either "name" or "request")"},
        {R"({"cmd":"install","name":7})", R"("name" must be a string)"},
        {R"({"cmd":"install","name":"sub/PkgA"})", R"(the package name contains "/")"},
        {R"({"cmd":"install","name":"PkgA\u0001"})", "the package name contains a control character"},
        {R"({"cmd":"install","name":"abcdefghijklmnopqrstuvwxyzAB"})", "the package name is longer than 27 bytes"},
        {R"({"cmd":"install","request":5})", R"("request" must be a base64 string)"},
        {R"({"cmd":"install","request":"@@@"})", R"("request" is not valid base64)"},
        {encodedRequest(100, ""), "the package name is empty"},
        {encodedRequest(160, QByteArray(32, 'n')), "the package name field has no terminating zero byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QJsonObject reply = send(c.line);
        EXPECT_FALSE(ok(reply));
        EXPECT_EQ(error(reply), QString::fromUtf8(c.error));
    }
}


// The update category's warnings while it lives.
class UpdateLog {
public:
    // The handler is process-wide, so the previous one is kept and put back at the end. Meanwhile
    // messages that do not match the filter are dropped, not passed on.
    UpdateLog() { previous_ = qInstallMessageHandler(&UpdateLog::handle); }
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;
    ~UpdateLog()
    {
        qInstallMessageHandler(previous_);
        // The list is static and outlives the object; without this the next case would see the
        // warnings of the one before.
        lines().clear();
    }
    // Static because Qt takes a plain function pointer as handler, which cannot carry an object.
    [[nodiscard]] static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && qstrcmp(context.category, "pavona.update") == 0) lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

// Something else than a regular archive in the archive's place: refused at once, in the reply
// and in the log, and left as it is.
TEST_F(UpdateCommandsTest, WhatIsNoArchiveFileIsRefusedWithTheReason)
{
    TempFolder elsewhere;
    ASSERT_TRUE(test::writeArchive(elsewhere / "real.zip", {test::file("a", "a")}));
    const std::string archive = (program / "PkgA.zip").string();
    struct Case {
        const char* description;
        std::function<void()> prepare;
        std::string error;
    };
    // A missing archive is named by its file name, everything else by its full path. The last case
    // shows that a link is refused for being a link, even when its target is a good archive.
    const Case cases[] = {
        {"missing", [] {}, "there is no archive PkgA.zip in the program folder"},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0); }, archive + " is a FIFO, not an archive file"},
        {"folder", [&] { std::filesystem::create_directory(archive); }, archive + " is a folder, not an archive file"},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", archive); },
         archive + " is a symbolic link, not an archive file"},
        {"link to a real archive", [&] { std::filesystem::create_symlink(elsewhere / "real.zip", archive); },
         archive + " is a symbolic link, not an archive file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Clears what the previous case left. A symbolic link is removed itself and not followed,
        // so the archive in the other folder survives.
        std::filesystem::remove_all(archive);
        c.prepare();
        const UpdateLog log;

        const QJsonObject reply = send(R"({"cmd":"install","name":"PkgA"})");

        EXPECT_FALSE(ok(reply));
        EXPECT_EQ(error(reply).toStdString(), c.error);
        // Comparing the whole list also proves that exactly one warning was logged.
        EXPECT_EQ(UpdateLog::lines(), QStringList{QString::fromStdString("install request for PkgA refused: " + c.error)});
        // The refused entry must still be there, so the folder holds one name, or none in the
        // "missing" case. The std::string makes this a comparison of text rather than of pointers.
        EXPECT_EQ(test::fileNames(program.path()).size(), c.description == std::string("missing") ? 0u : 1u);
    }
    EXPECT_FALSE(outcome.has_value());
    // Zip files begin with "PK", so this shows that the link's target was not emptied or
    // overwritten.
    EXPECT_EQ(readFile(elsewhere / "real.zip").substr(0, 2), "PK");
}

}  // namespace
}  // namespace pavona
