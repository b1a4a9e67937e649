// The sing-contest module: one window saying what the contest is and what this build offers for
// it, opened from the panel's sing-contest button and closed when the panel exits.

#define PAVONA_COMPANION_AD_MODULE
#include <pavona/companion_abi.h>

#include "CompanionWindow.h"

#include <QWidget>

namespace {

using namespace pavona::companion;

constexpr WindowText kText{
    "pavona.companion.ad",
    {"比歌原创", "比歌原創", "Sing contest"},
    {"原创歌曲演唱比赛：报名、上传作品和查看名次都在大赛服务上进行。",
     "原創歌曲演唱比賽：報名、上傳作品和查看名次都在大賽服務上進行。",
     "A contest of original songs: entering, uploading a song and seeing the ranking all happen on the "
     "contest service."},
    // What the user can do here and now: record the song with the panel's recorder. The button is
    // named as the panel shows it, and the folder as the recorder keeps its files.
    {"这个版本不连接大赛服务，所以这里不能报名或上传。可以用“录音界面”录下演唱，录音保存在“音乐”文件夹下的 "
     "Pavona 文件夹中。",
     "這個版本不連接大賽服務，所以這裡不能報名或上傳。可以用「錄音界面」錄下演唱，錄音儲存在「音樂」資料夾下的 "
     "Pavona 資料夾中。",
     "This version does not connect to the contest service, so you cannot enter or upload here. You can record "
     "your singing with the panel's recording button; the recordings are kept in the Pavona folder of your Music "
     "folder."},
};

// Plain values only: no destructor of this module runs at unload or exit.
QWidget* g_window = nullptr;
Language g_language = Language::English;

}  // namespace

extern "C" {

void OpenDlg()
{
    if (!widgetsAvailable()) return;
    if (g_window == nullptr) g_window = createCompanionWindow(kText, g_language);
    showAndRaise(g_window);
}

void CloseDlg()
{
    destroyCompanionWindow(g_window);
}

void SetLanguage(int language)
{
    g_language = languageOf(language);
    applyTexts(g_window, kText, g_language);
}

void ReleaseModule()
{
    destroyCompanionWindow(g_window);
    g_language = Language::English;
}

}  // extern "C"
