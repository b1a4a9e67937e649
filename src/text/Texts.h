#pragma once

#include <QString>

// The program's own built-in texts. Chinese texts are simplified Chinese; the traditional and
// English states derive theirs through the text service.
namespace pavona::texts {

inline const QString kVersion = QStringLiteral("1.01");
inline const QString kTitle = QStringLiteral("QOZ R71 控制面板 v");
inline const QString kTitleEnglish = QStringLiteral("QOZ rP404");

inline const QString kMessageCaption = QStringLiteral("提示");
inline const QString kMessageCaptionEnglish = QStringLiteral("Message");

inline const QString kDeviceLibraryMissing = QStringLiteral("加载  QOZAUDIOCTL.dll  失败");
inline const QString kRecordModuleMissing = QStringLiteral("加载  QOZRecord.dll  失败");
inline const QString kVoteModuleMissing = QStringLiteral("加载  QOZVote.dll  失败");
inline const QString kNetSetModuleMissing = QStringLiteral("加载 QOZNetSetMachine.dll 失败");
// The same, where the English state shows English captions.
inline const QString kDeviceLibraryMissingEnglish = QStringLiteral("Loading  QOZAUDIOCTL.dll  failed");
inline const QString kRecordModuleMissingEnglish = QStringLiteral("Loading  QOZRecord.dll  failed");
inline const QString kVoteModuleMissingEnglish = QStringLiteral("Loading  QOZVote.dll  failed");
inline const QString kNetSetModuleMissingEnglish = QStringLiteral("Loading QOZNetSetMachine.dll failed");
inline const QString kTestMessage = QStringLiteral("FFF");

// The notification-area icon: tip, the menu's popup and its one item.
inline const QString kTrayTip = QStringLiteral("韵泽斯控制面板");
inline const QString kTrayTipEnglish = QStringLiteral("QOZ Control");
inline const QString kTrayMenu = QStringLiteral("菜单");
inline const QString kTrayMenuEnglish = QStringLiteral("menu");
inline const QString kTrayExit = QStringLiteral("退出");
inline const QString kTrayExitEnglish = QStringLiteral("Exit");

inline const QString kDefaultVendorId = QStringLiteral("0c45");
inline const QString kDefaultProductId = QStringLiteral("2A7D");

}  // namespace pavona::texts
