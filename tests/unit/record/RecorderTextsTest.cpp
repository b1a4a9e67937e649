/*
 * Pins the recorder's wording, error sentences, language codes and elapsed-time format to literal
 * values. The wording test walks a table of text ids in three languages; the others compare single
 * calls or a table of frame counts. The tests share no state, so their order does not matter.
 */
#include "RecorderTexts.h"

#include <gtest/gtest.h>

namespace pavona::record {
namespace {

struct TextCase {
    Text id;
    const char* simplified;
    const char* traditional;
    const char* english;
};

TEST(RecorderTexts, EachTextInTheThreeLanguageStates)
{
    const TextCase cases[] = {
        {Text::Title, "录音", "錄音", "Recording"},
        {Text::Record, "开始录音", "開始錄音", "Record"},
        {Text::Stop, "停止", "停止", "Stop"},
        {Text::Delete, "删除", "刪除", "Delete"},
        {Text::DeleteFailed, "无法删除", "無法刪除", "The recording cannot be deleted"},
        {Text::SourceLost, "录音来源已断开，此前的录音已保存", "錄音來源已中斷，此前的錄音已儲存",
         "The recording source went away; the recording up to then is saved"},
    };
    for (const TextCase& c : cases) {
        // The table holds UTF-8 bytes, so the conversion has to be fromUtf8; fromLatin1 would turn
        // each Chinese character into several wrong ones.
        EXPECT_EQ(text(c.id, TextLanguage::Simplified), QString::fromUtf8(c.simplified));
        EXPECT_EQ(text(c.id, TextLanguage::Traditional), QString::fromUtf8(c.traditional));
        EXPECT_EQ(text(c.id, TextLanguage::English), QString::fromUtf8(c.english));
    }
}

TEST(RecorderTexts, ErrorsHaveTheirSentences)
{
    // No error gives an empty sentence, which compares equal to a null QString.
    EXPECT_EQ(errorText(RecorderError::None, TextLanguage::English), QString());
    EXPECT_EQ(errorText(RecorderError::NoServer, TextLanguage::English), QStringLiteral("The sound server cannot be reached"));
    EXPECT_EQ(errorText(RecorderError::NoServer, TextLanguage::Simplified), QStringLiteral("无法连接声音服务器"));
    EXPECT_EQ(errorText(RecorderError::WriteFailed, TextLanguage::Traditional),
              QStringLiteral("錄音檔案無法寫入（磁碟已滿？），此前的錄音已儲存"));
}

TEST(RecorderTexts, LanguageCodesAsTheLoaderSendsThem)
{
    EXPECT_EQ(textLanguageOf(0), TextLanguage::Simplified);
    EXPECT_EQ(textLanguageOf(1), TextLanguage::Traditional);
    EXPECT_EQ(textLanguageOf(2), TextLanguage::English);
    // Codes outside 0 to 2, negative ones included, fall back to English.
    EXPECT_EQ(textLanguageOf(3), TextLanguage::English);
    EXPECT_EQ(textLanguageOf(-1), TextLanguage::English);
}

TEST(RecorderTexts, ElapsedTime)
{
    // 48000 frames make a second and a part of one is cut off, so 47999 still shows 00:00. The
    // hour field appears only when needed and without padding: 3599 s is 59:59, 3605 s is 1:00:05.
    const struct {
        std::int64_t frames;
        const char* expected;
    } cases[] = {
        {0, "00:00"}, {47999, "00:00"}, {48000, "00:01"}, {48000 * 61, "01:01"},
        {48000LL * 3599, "59:59"}, {48000LL * 3605, "1:00:05"}, {48000LL * 36000, "10:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(elapsedText(c.frames), QString::fromLatin1(c.expected)) << c.frames;
}

}  // namespace
}  // namespace pavona::record
