#pragma once

#include "core/ControlId.h"
#include "device/DeviceConnection.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <span>
#include <string_view>

class QComboBox;

namespace pavona {

class Controls;
class TextService;
class WidgetControls;

// A caption the traditional and English states give a control, before conversion, or the
// English caption of a control.
struct CaptionEntry {
    ControlId id;
    const char* text;  // UTF-8
};

// The caption table of the traditional and English states, without the network-settings button,
// whose caption comes from the settings file.
[[nodiscard]] std::span<const CaptionEntry> translatedCaptions();

// The English caption of every template control whose template caption is not plain ASCII
// already; each fits the control's rectangle in the font the English state gives the control.
[[nodiscard]] std::span<const CaptionEntry> englishCaptionTable();
// What a template control reads with English captions: its entry in the table, else its template
// caption (digits, "VID:", "SEND B").
[[nodiscard]] QString englishCaption(ControlId id);

// Whether setting.ini asks for English captions: "1", "true", "yes" or "on" under "language" /
// "englishCaptions", in any case. Absent, empty or anything else is off.
[[nodiscard]] bool englishCaptionsChosen(const std::filesystem::path& settingIni);

// Unless the state is simplified Chinese (which keeps the template's captions): the converted
// captions of the table, and the network-settings button's caption from "CtrlName" /
// "ButtonNetSet" of setting.ini, converted as well (empty when the key is absent). With English
// captions every template control gets its English caption instead, and the network-settings
// button the settings file's text as it is written there, when there is one.
void setCaptions(const TextService& texts, Controls& controls, const std::filesystem::path& settingIni);

// The status line for `status` as the panel shows it: the fixed words converted for the state as
// a built-in text, then the device node put in, which is not a text to convert.
[[nodiscard]] QString shownStatusLine(const TextService& texts, ConnectionStatus status, std::string_view problemNode);
// Every status line the panel can show, converted, before a node is put in.
[[nodiscard]] QStringList everyStatusLine(const TextService& texts);

// The microphone-mode list's three entries, converted, with the first selected.
void fillMicModeList(QComboBox& list, const TextService& texts);

// What a screen reader says for a value box and the microphone-mode list: the label beside it,
// without its colon, so it reads "監聽音量 13" rather than "text 13". Taken from the labels as
// they are shown, so call it after setCaptions.
void setAccessibleNames(WidgetControls& controls, const TextService& texts);

}  // namespace pavona
