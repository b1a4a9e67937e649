#pragma once

#include "core/LanguageState.h"
#include "core/ControlId.h"

#include <QString>

class QWidget;

namespace pavona {

class Controls;
class MessageService;

// Every built-in Chinese text shown to the user goes through here, so the three language states
// stay consistent: unchanged in simplified Chinese, converted to traditional Chinese otherwise.
// Built-in texts take the traditional form converted at build time; only another text loads the
// converter, for that text alone.
class TextService {
public:
    TextService(LanguageState language, MessageService& messages);

    [[nodiscard]] LanguageState language() const { return language_; }

    // The English state shows the traditional captions unless the user has asked for English
    // ones; the other states ignore the choice.
    void chooseEnglishCaptions(bool chosen) { englishCaptionsChosen_ = chosen; }
    [[nodiscard]] bool englishCaptions() const { return englishCaptionsChosen_ && language_.isEnglish(); }
    // The English text where the panel shows English captions, else the Chinese one (which the
    // caller hands on to the conversion as before).
    [[nodiscard]] QString pick(const QString& chinese, const QString& english) const
    {
        return englishCaptions() ? english : chinese;
    }

    [[nodiscard]] QString ConvertText(const QString& text) const;
    // How often a text that is not built in had to be converted at run time.
    [[nodiscard]] int convertersOpened() const { return convertersOpened_; }
    // Modal box owned by the panel: caption "Message" and the text as it is in the English state,
    // else caption "提示" and both converted.
    void ShowMessage(QWidget* owner, const QString& text);
    // Converted except in the English state.
    void SetItemText(Controls& controls, ControlId id, const QString& text) const;

private:
    LanguageState language_;
    MessageService& messages_;
    bool englishCaptionsChosen_ = false;
    mutable int convertersOpened_ = 0;
};

}  // namespace pavona
