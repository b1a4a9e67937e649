// The pages the build makes for the program folder's "web" folder: the user guide in each
// language state, from its Markdown, and the two panel pages.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

namespace pavona {
namespace {

std::string page(const char* name)
{
    std::ifstream in(std::string(PAVONA_BIN_DIR "/web/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Guide {
    const char* file;
    const char* lang;
    const char* title;
    std::vector<const char*> headings;  // level two, in order
};

class GuidePages : public testing::TestWithParam<Guide> {};

TEST_P(GuidePages, AreWholePagesWithTheirHeadings)
{
    const Guide& g = GetParam();
    const std::string html = page(g.file);
    ASSERT_FALSE(html.empty()) << g.file << " was not built";
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html lang=\"", 0), 0u);
    EXPECT_NE(html.find(std::string("<html lang=\"") + g.lang + "\">"), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find(std::string("<title>") + g.title + "</title>"), std::string::npos);
    EXPECT_NE(html.find(std::string("<h1>") + g.title + "</h1>"), std::string::npos);
    std::size_t at = 0;
    for (const char* h : g.headings) {
        const std::size_t found = html.find(std::string("<h2>") + h + "</h2>", at);
        ASSERT_NE(found, std::string::npos) << h;
        at = found;
    }
    // Markdown rendered, not copied: no list marker or heading mark is left at a line's start.
    EXPECT_EQ(html.find("\n## "), std::string::npos);
    EXPECT_EQ(html.find("\n- "), std::string::npos);
    EXPECT_NE(html.find("<li>"), std::string::npos);
    EXPECT_NE(html.find("<code>70-pavona.rules</code>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    States, GuidePages,
    testing::Values(
        Guide{"guide-zh_CN.html", "zh-CN", "QOZ R71 控制面板使用说明",
              {"数值框和箭头", "工作模式", "静音和立体声混音", "闪避", "话筒模式", "声卡上的旋钮和按键",
               "常用设置组 1–4 和出厂设置", "通知区域图标和菜单", "录音", "默认声音设备", "帮助和网页面板",
               "常见问题"}},
        Guide{"guide-zh_TW.html", "zh-TW", "QOZ R71 控制面板使用說明",
              {"數值框和箭頭", "工作模式", "靜音和立體聲混音", "閃避", "話筒模式", "聲卡上的旋鈕和按鍵",
               "常用設置組 1–4 和出廠設置", "通知區域圖標和菜單", "錄音", "默認聲音設備", "幫助和網頁面板",
               "常見問題"}},
        Guide{"guide-en.html", "en", "QOZ R71 control panel: user guide",
              {"Value boxes and arrows", "Work modes", "Mutes and stereo mix", "Ducking", "Microphone modes",
               "The sound card's own knobs and keys", "Presets 1–4 and the factory reset",
               "The notification-area icon and its menu", "Recording", "The default audio device", "Help",
               "Troubleshooting"}},
        Guide{"guide-en-captions.html", "en", "QOZ R71 control panel: user guide",
              {"Value boxes and arrows", "Work modes", "Mutes and stereo mix", "Ducking", "Microphone modes",
               "The sound card's own knobs and keys", "Presets 1–4 and the factory reset",
               "The notification-area icon and its menu", "Recording", "The default audio device", "Help",
               "Troubleshooting"}}),
    [](const testing::TestParamInfo<Guide>& p) {
        // "guide-zh_TW.html" -> "zhTW"
        std::string name;
        for (const char* c = p.param.file + 6; *c != '.'; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

// The traditional guide is traditional throughout, and names the controls with the captions the
// panel shows in the traditional and English states (the English guide quotes them too).
TEST(GuidePagesText, TraditionalAndEnglishQuoteThePanelsCaptions)
{
    const std::string traditional = page("guide-zh_TW.html");
    const std::string english = page("guide-en.html");
    for (const char* caption : {"監聽音量", "效果種類", "閃避門限", "工作模式", "音樂模式", "監聽靜音", "話筒靜音",
                                "閃避禁用", "立體聲混音", "話筒3直通模式", "常用設置組", "出廠設置", "錄音界面&gt;&gt;",
                                "在線幫助", "韻澤斯控制面板"}) {
        EXPECT_NE(traditional.find(caption), std::string::npos) << caption;
    }
    for (const char* caption : {"監聽音量", "效果種類", "閃避門限", "唱歌模式", "監聽靜音", "立體聲混音", "話筒3直通模式",
                                "常用設置組", "出廠設置", "在線幫助", "Record&gt;&gt;", "QOZ Control"}) {
        EXPECT_NE(english.find(caption), std::string::npos) << caption;
    }
    // Simplified forms, and the mainland variants Taiwan does not write, are gone.
    for (const char* simplified : {"设", "声", "闪", "这", "说", "会", "录", "择", "里", "为", "裏", "爲", "啓", "麪", "“"})
        EXPECT_EQ(traditional.find(simplified), std::string::npos) << simplified;
    EXPECT_NE(traditional.find("「"), std::string::npos);
}

// The guide for English captions names each control by the caption the panel then shows, and
// holds no Chinese at all.
TEST(GuidePagesText, EnglishCaptionsGuideQuotesTheEnglishCaptions)
{
    const std::string guide = page("guide-en-captions.html");
    ASSERT_FALSE(guide.empty());
    for (const char* caption : {"<strong>Monitor</strong> (monitor volume)", "<strong>Effect vol</strong>",
                                "<strong>Threshold</strong>", "<strong>Duck rate</strong>", "<strong>Work mode</strong>",
                                "<strong>Singing</strong>", "<strong>Monitor off</strong>",
                                "<strong>Ducking off</strong>", "<strong>Stereo mix</strong>",
                                "<strong>Mic 3 direct</strong>", "<strong>Presets</strong>",
                                "<strong>Factory reset</strong>", "<strong>Online help</strong>",
                                "Record&gt;&gt;", "QOZ Control"})
        EXPECT_NE(guide.find(caption), std::string::npos) << caption;
    // No byte of a CJK character (their UTF-8 lead bytes are 0xE3 to 0xE9) nor a full-width form.
    for (std::size_t i = 0; i < guide.size(); ++i) {
        const auto b = static_cast<unsigned char>(guide[i]);
        EXPECT_FALSE(b >= 0xE3 && b <= 0xE9) << "at " << i << ": " << guide.substr(i > 40 ? i - 40 : 0, 80);
        if (b >= 0xE3 && b <= 0xE9) break;
        EXPECT_FALSE(b == 0xEF && i + 1 < guide.size() && static_cast<unsigned char>(guide[i + 1]) >= 0xBC) << i;
    }
}

TEST(PanelPages, TraditionalPageLinksToTheTraditionalGuide)
{
    const std::string simplified = page("panel-zh_CN.html");
    const std::string traditional = page("panel-zh_TW.html");
    EXPECT_NE(simplified.find("<html lang=\"zh-CN\">"), std::string::npos);
    EXPECT_NE(simplified.find("href=\"guide-zh_CN.html\""), std::string::npos);
    EXPECT_NE(traditional.find("<html lang=\"zh-TW\">"), std::string::npos);
    EXPECT_NE(traditional.find("href=\"guide-zh_TW.html\""), std::string::npos);
    EXPECT_EQ(traditional.find("zh_CN"), std::string::npos);
    EXPECT_NE(traditional.find("常用設置"), std::string::npos);
}

}  // namespace
}  // namespace pavona
