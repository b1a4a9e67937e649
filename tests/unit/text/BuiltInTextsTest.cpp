/*
 * Checks the table of texts converted to traditional Chinese at build time, and the services that
 * look in it before they open the converter. The table is compared with the converter's own
 * output, then with the texts the program shows, so that a text missing from it fails here.
 * convertersOpened() is the measure for the rest: it stays 0 while the table or the language state
 * is enough.
 */
#include "window/CTrayIcon.h"
#include "window/Captions.h"
#include "text/MessageService.h"
#include "text/TextConverter.h"
#include "text/TextService.h"
#include "text/Texts.h"
#include "text/TraditionalTexts.h"
#include "companions/RecordButtonCaption.h"
#include "panel/StatusLine.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavona {
namespace {

// TextService needs a message service; this one drops the boxes, so no window can block the test.
class NoMessages final : public MessageService {
public:
    void showMessageBox(QWidget*, const QString&, const QString&) override {}
};

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The build converted each text exactly as the program's converter does at run time.
TEST(BuiltInTexts, TableIsTheConverterOutput)
{
    const TextConverter converter;
    ASSERT_TRUE(converter.isReady());
    // An empty or badly cut table would let the loop below pass without checking anything.
    ASSERT_GE(traditionalTexts().size(), 40u);
    for (const TraditionalText& t : traditionalTexts()) {
        // The length is passed along, so the conversion does not depend on a terminating zero.
        const QString simplified = QString::fromUtf8(t.simplified.data(), static_cast<qsizetype>(t.simplified.size()));
        EXPECT_EQ(utf8(converter.convert(simplified)), std::string(t.traditional)) << t.simplified;
    }
}

// Without the converter module a text that is not built in stays as it is, as it does when the
// conversion data is missing.
TEST(BuiltInTexts, WithoutTheConverterModuleTextsStayUnconverted)
{
    const TextConverter converter(std::string("/nonexistent/pavona-opencc.so"));
    EXPECT_FALSE(converter.isReady());
    EXPECT_EQ(converter.convert(QStringLiteral("简体中文")), QStringLiteral("简体中文"));
    // The same text does change with the default module, so the unchanged result above comes from
    // the missing module and not from the text.
    EXPECT_EQ(TextConverter().convert(QStringLiteral("简体中文")), QStringLiteral("簡體中文"));
}

TEST(BuiltInTexts, KnownForms)
{
    const struct {
        const char* simplified;
        const char* traditional;
    } cases[] = {
        {"监听音量", "監聽音量"},
        {"准销售地区：中国大陆", "準銷售地區：中國大陸"},
        {"目标语言：繁体中文", "目標語言：繁體中文"},
        {"韵泽斯控制面板", "韻澤斯控制面板"},
        {"话筒3直通模式", "話筒3直通模式"},
        {"录音界面>>", "錄音界面>>"},
    };
    for (const auto& c : cases) {
        const auto found = builtInTraditional(c.simplified);
        ASSERT_TRUE(found.has_value()) << c.simplified;
        EXPECT_EQ(*found, c.traditional);
    }
    EXPECT_FALSE(builtInTraditional("网络设置").has_value());
    // The lookup takes whole texts: "监听音量" is in the table, but the same words with a colon are
    // not found.
    EXPECT_FALSE(builtInTraditional("监听音量:").has_value());
}

// Every Chinese text the program converts is in the table, so no state opens the converter
// for one of its own texts.
TEST(BuiltInTexts, EveryTextTheProgramConvertsIsBuiltIn)
{
    // Gathers the texts in their simplified form, which is the key of the table.
    std::vector<QString> shown = {texts::kTitle,
                                  texts::kMessageCaption,
                                  texts::kDeviceLibraryMissing,
                                  texts::kRecordModuleMissing,
                                  texts::kVoteModuleMissing,
                                  texts::kTrayTip,
                                  texts::kTrayMenu,
                                  texts::kTrayExit};
    for (const CaptionEntry& c : translatedCaptions()) shown.push_back(QString::fromUtf8(c.text));
    // The simplified state leaves texts unconverted, so the captions, status lines and list items
    // made with it can be looked up as they are.
    const LanguageState simplified = LanguageState::of(Language::SimplifiedChinese);
    for (int open : {0, 1}) shown.push_back(QString::fromUtf8(recordButtonCaption(open, simplified).data()));
    for (ConnectionStatus s : {ConnectionStatus::Connected, ConnectionStatus::Connecting,
                               ConnectionStatus::NoPermission, ConnectionStatus::NoDevice})
        shown.push_back(QString::fromStdString(statusLineTemplate(s, simplified)));
    NoMessages messages;
    const TextService plain(simplified, messages);
    QComboBox list;
    fillMicModeList(list, plain);
    // Without this check an unfilled list would add nothing to the texts and go unnoticed.
    ASSERT_EQ(list.count(), 3);
    for (int i = 0; i < list.count(); ++i) shown.push_back(list.itemText(i));

    for (const QString& text : shown) EXPECT_TRUE(builtInTraditional(utf8(text)).has_value()) << utf8(text);
}

// The English state converts Chinese texts to traditional as well: "闪避等级" becomes "閃避等級". Of these
// rows, the converter is opened just for the two texts that are not built in and are not shown in
// the simplified state.
TEST(TextService, ConvertsWithoutTheConverterExceptForTextsNotBuiltIn)
{
    NoMessages messages;
    const struct {
        Language language;
        const char* text;
        const char* expected;
        int convertersOpened;
    } cases[] = {
        {Language::SimplifiedChinese, "监听音量", "监听音量", 0},
        {Language::SimplifiedChinese, "网络设置", "网络设置", 0},
        {Language::TraditionalChinese, "监听音量", "監聽音量", 0},
        {Language::English, "闪避等级", "閃避等級", 0},
        {Language::TraditionalChinese, "Record>>", "Record>>", 0},
        {Language::English, "", "", 0},
        {Language::TraditionalChinese, "网络设置", "網絡設置", 1},
        {Language::English, "云端配置按钮", "雲端配置按鈕", 1},
    };
    for (const auto& c : cases) {
        // A new service for each row starts the count at 0; a shared one would carry the first
        // opened converter into the next row.
        const TextService texts(LanguageState::of(c.language), messages);
        EXPECT_EQ(utf8(texts.ConvertText(QString::fromUtf8(c.text))), c.expected) << c.text;
        EXPECT_EQ(texts.convertersOpened(), c.convertersOpened) << c.text;
    }
}

// The two Chinese states share identifier 143 and command 32771, while English has its own pair.
// "退出" reads the same in both scripts, so that column does not change between them.
TEST(TrayIconSpec, PerLanguageState)
{
    NoMessages messages;
    const struct {
        Language language;
        const char* tip;
        int identifier;
        const char* popup;
        const char* item;
        int command;
    } cases[] = {
        {Language::SimplifiedChinese, "韵泽斯控制面板", 143, "菜单", "退出", 32771},
        {Language::TraditionalChinese, "韻澤斯控制面板", 143, "菜單", "退出", 32771},
        {Language::English, "QOZ Control", 146, "menu", "Exit", 32772},
    };
    for (const auto& c : cases) {
        const TextService texts(LanguageState::of(c.language), messages);
        const TrayIconSpec spec = trayIconSpecFor(texts);
        EXPECT_EQ(utf8(spec.tip), c.tip);
        EXPECT_EQ(spec.identifier, c.identifier);
        EXPECT_EQ(utf8(spec.popupTitle), c.popup);
        EXPECT_EQ(utf8(spec.itemText), c.item);
        EXPECT_EQ(spec.command, c.command);
        EXPECT_EQ(texts.convertersOpened(), 0);
    }
}

TEST(StatusLine, NodeGoesInAfterTheWords)
{
    EXPECT_EQ(fillStatusLine("无法打开 %1：请安装 %2", "/dev/hidraw3"),
              "无法打开 /dev/hidraw3：请安装 70-pavona.rules");
    // A template without a placeholder stays as it is, even with a percent sign in it.
    EXPECT_EQ(fillStatusLine("100%", "x"), "100%");
    // %1 is filled wherever it stands, and an unknown %3 is left in the text.
    EXPECT_EQ(fillStatusLine("%3 %1", "n"), "%3 n");
}

}  // namespace
}  // namespace pavona
