#include "panel/StatusLine.h"

namespace pavona {

std::string statusLineText(ConnectionStatus status, std::string_view problemNode, const LanguageState& language)
{
    const bool english = language.isEnglish();
    switch (status) {
    case ConnectionStatus::Connected: return english ? "Device connected" : "设备已连接";
    case ConnectionStatus::Connecting: return english ? "Connecting to the device…" : "正在连接设备…";
    case ConnectionStatus::NoPermission: {
        const std::string node(problemNode);
        const std::string rule(kUdevRuleName);
        if (english)
            return "The device is attached, but " + node + " cannot be opened: install the udev rule " + rule +
                   ", then plug the device in again";
        return "设备已插入，但无法打开 " + node + "：请安装 udev 规则 " + rule + "，然后重新插入设备";
    }
    case ConnectionStatus::NoDevice: break;
    }
    return english ? "No device: plug in the sound card" : "未检测到设备：请插入声卡";
}

}  // namespace pavona
