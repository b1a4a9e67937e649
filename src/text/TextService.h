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
    mutable int convertersOpened_ = 0;
};

}  // namespace pavona
