// What a subscriber is sent when the panel changes: only what changed, each control whole.
#include "control/PanelWatch.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace pavona {
namespace {

// Text that does not parse gives an empty object and no failure, so a slip in a case only shows in
// the comparison.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(PanelWatch, ChangesHoldWhatDiffersAndNothingElse)
{
    const char* before = R"({"ok":true,"connected":true,"statusLine":"on","controls":{
        "music-volume":{"value":13,"enabled":true},"mic-mute":{"checked":false,"enabled":true}}})";
    // A changed control comes with all its keys: the volume going from 13 to 3 brings enabled
    // along. Top-level keys that stay the same, such as ok, are left out, and so is controls when
    // no control differs.
    const struct {
        const char* after;
        const char* changes;
    } cases[] = {
        {before, "{}"},
        {R"({"ok":true,"connected":true,"statusLine":"on","controls":{
            "music-volume":{"value":3,"enabled":true},"mic-mute":{"checked":false,"enabled":true}}})",
         R"({"controls":{"music-volume":{"enabled":true,"value":3}}})"},
        {R"({"ok":true,"connected":true,"statusLine":"on","controls":{
            "music-volume":{"value":13,"enabled":true},"mic-mute":{"checked":false,"enabled":false}}})",
         R"({"controls":{"mic-mute":{"checked":false,"enabled":false}}})"},
        {R"({"ok":true,"connected":false,"statusLine":"off","controls":{
            "music-volume":{"value":13,"enabled":true},"mic-mute":{"checked":false,"enabled":true}}})",
         R"({"connected":false,"statusLine":"off"})"},
    };
    // The compact text is compared, and QJsonObject writes its keys in sorted order, so the
    // expected texts have enabled before value although the input has it after.
    for (const auto& c : cases)
        EXPECT_EQ(QJsonDocument(PanelWatch::changes(json(before), json(c.after))).toJson(QJsonDocument::Compact).toStdString(),
                  c.changes)
            << c.after;
    // The first look at the panel sends all of it.
    EXPECT_EQ(PanelWatch::changes(QJsonObject{}, json(before)).value(QStringLiteral("controls")).toObject().size(), 2);
}

}  // namespace
}  // namespace pavona
