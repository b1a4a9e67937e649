// What `pavona --send TEXT` asks the running copy, and which texts it refuses to send.
#include "ctl/SendRequest.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace pavona {
namespace {

// Word commands and ready-made JSON must end as the same kind of object. A number in the text
// becomes a JSON number, so "select mic-mode 2" gives "index":2 and not "index":"2"; blanks around
// a JSON text do no harm.
TEST(SendRequest, TextBecomesTheRequestItMeans)
{
    const struct {
        const char* text;
        const char* request;  // compact JSON, members in key order
    } cases[] = {
        {"status", R"({"cmd":"status"})"},
        {"step monitor-volume up", R"({"cmd":"step","control":"monitor-volume","direction":"up"})"},
        {"select mic-mode 2", R"({"cmd":"select","control":"mic-mode","index":2})"},
        {R"({"cmd":"emulator-knob","knob":"music-volume","value":4})", R"({"cmd":"emulator-knob","knob":"music-volume","value":4})"},
        {R"(  {"cmd":"show"} )", R"({"cmd":"show"})"},
    };
    for (const auto& c : cases) {
        QString error;
        const auto request = sendRequestOf(QString::fromUtf8(c.text), &error);
        // Ends the test on a refusal, because the next line dereferences the optional.
        ASSERT_TRUE(request) << c.text << ": " << error.toStdString();
        EXPECT_EQ(QJsonDocument(*request).toJson(QJsonDocument::Compact).toStdString(), c.request) << c.text;
    }
}

// The first two texts fail in the JSON parser, so its wording and the position are part of what is
// compared. "[1,2]" does parse, but an array is no request and gets a message without a position.
TEST(SendRequest, BrokenJsonIsToldAsSuchNotSentAsACommand)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"{bad json", "the request is not valid JSON: unterminated object at character 3"},
        {R"({"cmd":"status",})", "the request is not valid JSON: object is missing after a comma at character 18"},
        {"[1,2]", "the request is not a JSON object"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(sendRequestOf(QString::fromUtf8(c.text), &error)) << c.text;
        EXPECT_EQ(error.toStdString(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace pavona
