/*
 * Turns text ids, recorder errors and frame counts into the strings the window shows. A single
 * compile-time table holds three UTF-8 versions per id, and text() finds a row by using the id's
 * numeric value as the index, so table order and enum order have to match. errorText() translates
 * an error into an id and goes through the same lookup, while elapsedText() is plain arithmetic
 * and the same in every language.
 */
#include "RecorderTexts.h"

#include <array>

namespace pavona::record {

namespace {

struct Row {
    Text id;
    const char* simplified;
    const char* traditional;
    const char* english;
};

// In the order of Text.
constexpr std::array kRows{
    Row{Text::Title, "录音", "錄音", "Recording"},
    Row{Text::Source, "录音来源", "錄音來源", "Source"},
    Row{Text::DefaultSource, "设备的录音来源", "裝置的錄音來源", "The device's source"},
    Row{Text::Refresh, "刷新", "重新整理", "Refresh"},
    Row{Text::Format, "格式", "格式", "Format"},
    Row{Text::Bits16, "16 位", "16 位元", "16 bit"},
    Row{Text::Bits24, "24 位", "24 位元", "24 bit"},
    Row{Text::Record, "开始录音", "開始錄音", "Record"},
    Row{Text::Stop, "停止", "停止", "Stop"},
    Row{Text::Level, "电平", "電平", "Level"},
    Row{Text::Idle, "未在录音", "未在錄音", "Not recording"},
    Row{Text::RecordingNow, "正在录音", "正在錄音", "Recording"},
    Row{Text::Starting, "正在连接声音服务器…", "正在連接聲音伺服器…", "Reaching the sound server…"},
    Row{Text::Recordings, "录音文件", "錄音檔案", "Recordings"},
    Row{Text::Play, "播放", "播放", "Play"},
    Row{Text::ShowInFolder, "打开文件夹", "開啟資料夾", "Show in folder"},
    Row{Text::Rename, "重命名", "重新命名", "Rename"},
    Row{Text::Delete, "删除", "刪除", "Delete"},
    Row{Text::Saved, "已保存：", "已儲存：", "Saved: "},
    Row{Text::Trashed, "已移到回收站", "已移到資源回收筒", "Moved to the trash"},
    Row{Text::NoTrash, "无法移到回收站，录音已保留", "無法移到資源回收筒，錄音已保留",
        "There is no trash that can take the recording here; it is kept"},
    Row{Text::NoServer, "无法连接声音服务器", "無法連接聲音伺服器", "The sound server cannot be reached"},
    Row{Text::NoSource, "找不到录音来源", "找不到錄音來源", "The recording source cannot be found"},
    Row{Text::CannotCreateFile, "无法创建录音文件", "無法建立錄音檔案", "The recording file cannot be created"},
    Row{Text::NoSpace, "磁盘已满，无法开始录音", "磁碟已滿，無法開始錄音", "The disk is full; no recording can begin"},
    Row{Text::SourceLost, "录音来源已断开，此前的录音已保存", "錄音來源已中斷，此前的錄音已儲存",
        "The recording source went away; the recording up to then is saved"},
    Row{Text::WriteFailed, "录音文件无法写入（磁盘已满？），此前的录音已保存",
        "錄音檔案無法寫入（磁碟已滿？），此前的錄音已儲存",
        "The recording could not be written (is the disk full?); the recording up to then is saved"},
    Row{Text::BadName, "文件名无效", "檔案名稱無效", "That name cannot be used"},
    Row{Text::NameExists, "已有同名文件", "已有同名檔案", "A recording of that name exists"},
    Row{Text::RenameFailed, "无法重命名", "無法重新命名", "The recording cannot be renamed"},
    Row{Text::DeleteFailed, "无法删除", "無法刪除", "The recording cannot be deleted"},
    Row{Text::NoPlayer, "没有可播放录音的程序：", "沒有可播放錄音的程式：", "No program to play recordings is set up: "},
    Row{Text::NoFileViewer, "没有可打开文件夹的程序：", "沒有可開啟資料夾的程式：", "No program to show folders is set up: "},
};
// Lookup never compares ids, so a row out of place would silently show the wrong sentence; this
// stops the build instead. It walks the rows that exist, so a value added at the end of Text needs
// its row added by hand.
static_assert([] {
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (static_cast<std::size_t>(kRows[i].id) != i) return false;
    return true;
}(), "the rows follow the order of Text");

}  // namespace

TextLanguage textLanguageOf(int value)
{
    switch (value) {
    case 0: return TextLanguage::Simplified;
    case 1: return TextLanguage::Traditional;
    default: return TextLanguage::English;
    }
}

QString text(Text id, TextLanguage language)
{
    // at() checks the range: an id past the last row throws std::out_of_range instead of reading
    // beyond the table.
    const Row& row = kRows.at(static_cast<std::size_t>(id));
    switch (language) {
    case TextLanguage::Simplified: return QString::fromUtf8(row.simplified);
    case TextLanguage::Traditional: return QString::fromUtf8(row.traditional);
    // English leaves the switch so that it shares the return below with a language value outside
    // the enum.
    case TextLanguage::English: break;
    }
    return QString::fromUtf8(row.english);
}

QString errorText(RecorderError error, TextLanguage language)
{
    switch (error) {
    case RecorderError::None: return {};
    case RecorderError::NoServer: return text(Text::NoServer, language);
    case RecorderError::NoSource: return text(Text::NoSource, language);
    case RecorderError::CannotCreateFile: return text(Text::CannotCreateFile, language);
    case RecorderError::NoSpace: return text(Text::NoSpace, language);
    case RecorderError::SourceLost: return text(Text::SourceLost, language);
    case RecorderError::WriteFailed: return text(Text::WriteFailed, language);
    }
    // Reached only by a value that is not an enumerator. Without a default case, compilers can
    // warn when a new RecorderError is not handled above.
    return {};
}

QString elapsedText(std::int64_t frames)
{
    // Integer division drops the unfinished second: 47999 frames still show 00:00, 48000 show
    // 00:01.
    const std::int64_t seconds = frames / kSampleRate;
    const auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    // Hours are not padded, the rest is. 3725 seconds give 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and
    // 3725 % 60 = 5, so "1:02:05".
    if (seconds >= 3600) return QString::number(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
    // Below an hour the minutes need no modulo: 3599 seconds give "59:59".
    return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

}  // namespace pavona::record
