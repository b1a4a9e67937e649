/*
 * Builds the connection line in two steps, first choosing a fixed sentence by status and language,
 * then filling its placeholders. statusLineText runs both in that order.
 */
#include "panel/StatusLine.h"

namespace pavona {

std::string statusLineTemplate(ConnectionStatus status, const LanguageState& language)
{
    const bool english = language.isEnglish();
    switch (status) {
        case ConnectionStatus::Connected:
            return english ? "Device connected" : "设备已连接";
        case ConnectionStatus::Connecting:
            return english ? "Connecting to the device…" : "正在连接设备…";
        case ConnectionStatus::NoPermission:
            if (english)
                return "The device is attached, but %1 cannot be opened: install the udev rule %2, then plug "
                       "the device in again";
            return "设备已插入，但无法打开 %1：请安装 udev 规则 %2，然后重新插入设备";
        // Leaves the switch for the shared return below, which also gives a result for a value
        // outside the enumerators.
        case ConnectionStatus::NoDevice:
            break;
    }
    return english ? "No device: plug in the sound card" : "未检测到设备：请插入声卡";
}

std::string fillStatusLine(std::string_view lineTemplate, std::string_view problemNode)
{
    std::string out;
    for (std::size_t i = 0; i < lineTemplate.size(); ++i) {
        // The length test comes before the look at the next character, so a '%' at the end, or
        // before any character but 1 or 2, is copied as it is.
        if (lineTemplate[i] == '%' && i + 1 < lineTemplate.size() &&
            (lineTemplate[i + 1] == '1' || lineTemplate[i + 1] == '2')) {
            // Inserted text goes straight to the output and is not scanned again, so a node
            // containing "%2" keeps it.
            out += lineTemplate[i + 1] == '1' ? problemNode : kUdevRuleName;
            ++i;
        } else {
            out += lineTemplate[i];
        }
    }
    return out;
}

std::string statusLineText(ConnectionStatus status, std::string_view problemNode, const LanguageState& language)
{
    return fillStatusLine(statusLineTemplate(status, language), problemNode);
}

}  // namespace pavona
