#pragma once

#include "core/ControlId.h"

#include <QString>

#include <filesystem>
#include <span>

class QComboBox;

namespace pavona {

class Controls;
class TextService;
class WidgetControls;

// A caption the traditional and English states give a control, before conversion.
struct CaptionEntry {
    ControlId id;
    const char* text;  // UTF-8 simplified Chinese
};

// The caption table of the traditional and English states, without the network-settings button,
// whose caption comes from the settings file.
[[nodiscard]] std::span<const CaptionEntry> translatedCaptions();

// Unless the state is simplified Chinese (which keeps the template's captions): the converted
// captions of the table, and the network-settings button's caption from "CtrlName" /
// "ButtonNetSet" of setting.ini, converted as well (empty when the key is absent).
void setCaptions(const TextService& texts, Controls& controls, const std::filesystem::path& settingIni);

// The microphone-mode list's three entries, converted, with the first selected.
void fillMicModeList(QComboBox& list, const TextService& texts);

// What a screen reader says for a value box and the microphone-mode list: the label beside it,
// without its colon, so it reads "監聽音量 13" rather than "text 13". Taken from the labels as
// they are shown, so call it after setCaptions.
void setAccessibleNames(WidgetControls& controls, const TextService& texts);

}  // namespace pavona
