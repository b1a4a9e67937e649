/*
 * Drives ControlServer with raw request lines and two small registered handlers, and checks the
 * JSON object that handleLine returns for known, refused and malformed requests.
 */
#include "control/ControlServer.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

class ControlServerTest : public testing::Test {
protected:
    ControlServerTest()
    {
        // The handler returns no ok of its own, yet the test expects true, so the server has to
        // add it.
        server.registerCommand(QStringLiteral("status"), [](const QJsonObject&) {
            return QJsonObject{{QStringLiteral("visible"), true}};
        });
        server.registerCommand(QStringLiteral("fail"), [](const QJsonObject&) {
            return ControlServer::errorReply(QStringLiteral("nope"));
        });
    }
    ControlServer server;
};

TEST_F(ControlServerTest, KnownCommandReplies)
{
    const QJsonObject reply = server.handleLine(R"({"cmd":"status"})");
    EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(reply.value(QStringLiteral("visible")).toBool());
    // A handler's own refusal is passed on unchanged.
    EXPECT_FALSE(server.handleLine(R"({"cmd":"fail"})").value(QStringLiteral("ok")).toBool());
}

TEST_F(ControlServerTest, MalformedRequestsAreRefusedWithAReason)
{
    // The sixth line names a registered command but lacks its closing brace, so only the broken
    // JSON can cause the refusal.
    const char* lines[] = {"", "not json", "[1,2]", R"({"cmd":5})", R"({"nocmd":"x"})", R"({"cmd":"status")",
                           R"({"cmd":"unknown"})"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const QJsonObject reply = server.handleLine(line);
        // A missing ok reads as true here and so fails the check.
        EXPECT_FALSE(reply.value(QStringLiteral("ok")).toBool(true));
        EXPECT_FALSE(reply.value(QStringLiteral("error")).toString().isEmpty());
    }
}

}  // namespace
}  // namespace pavona
