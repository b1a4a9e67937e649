/*
 * Checks the status line's text for each connection state in each language state. The device
 * node's path is passed every time but shows up only in the text for a node that cannot be opened.
 */
#include "panel/StatusLine.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

struct StatusCase {
    // The parameter of one test run; both texts are compared in full, punctuation included.
    ConnectionStatus status;
    const char* english;
    const char* chinese;
};

const StatusCase kStatuses[] = {
    {ConnectionStatus::NoDevice, "No device: plug in the sound card", "未检测到设备：请插入声卡"},
    {ConnectionStatus::Connecting, "Connecting to the device…", "正在连接设备…"},
    {ConnectionStatus::Connected, "Device connected", "设备已连接"},
    {ConnectionStatus::NoPermission,
     "The device is attached, but /dev/hidraw3 cannot be opened: install the udev rule 70-pavona.rules, then plug "
     "the device in again",
     "设备已插入，但无法打开 /dev/hidraw3：请安装 udev 规则 70-pavona.rules，然后重新插入设备"},
};

class StatusLineTest : public testing::TestWithParam<StatusCase> {};

// The traditional state gets the simplified text; the text service converts it on the way out.
TEST_P(StatusLineTest, TextInEachLanguageState)
{
    const StatusCase& c = GetParam();
    EXPECT_EQ(statusLineText(c.status, "/dev/hidraw3", LanguageState::of(Language::English)), c.english);
    EXPECT_EQ(statusLineText(c.status, "/dev/hidraw3", LanguageState::of(Language::SimplifiedChinese)), c.chinese);
    EXPECT_EQ(statusLineText(c.status, "/dev/hidraw3", LanguageState::of(Language::TraditionalChinese)), c.chinese);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusLineTest, testing::ValuesIn(kStatuses));

// Uses another node than the table above, so a path fixed in the text would fail here.
TEST(StatusLine, NamesTheNodeItIsGiven)
{
    const std::string text =
        statusLineText(ConnectionStatus::NoPermission, "/dev/hidraw11", LanguageState::of(Language::English));
    // The leading space makes sure that the path starts where the sentence expects it.
    EXPECT_NE(text.find(" /dev/hidraw11 cannot be opened"), std::string::npos) << text;
}

}  // namespace
}  // namespace pavona
