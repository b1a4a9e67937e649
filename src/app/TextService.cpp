/*
 * Shows texts in the language the service was built with, in message boxes and on controls.
 * English is passed through untouched; the rest goes through ConvertText, which changes a text
 * only when a converter exists.
 */
#include "app/TextService.h"

#include "app/MessageService.h"
#include "app/Texts.h"
#include "panel/Controls.h"

namespace pavona {

TextService::TextService(LanguageState language, MessageService& messages)
    : language_(language), messages_(messages)
{
    // Simplified needs no conversion, so converter_ stays null there and ConvertText has to test
    // for it.
    if (!language_.isSimplified()) converter_ = std::make_unique<TextConverter>();
}

QString TextService::ConvertText(const QString& text) const
{
    if (text.isEmpty() || language_.isSimplified() || !converter_) return text;
    return converter_->convert(text);
}

void TextService::ShowMessage(QWidget* owner, const QString& text)
{
    if (language_.isEnglish()) {
        messages_.showMessageBox(owner, text, texts::kMessageCaptionEnglish);
        return;
    }
    messages_.showMessageBox(owner, ConvertText(text), ConvertText(texts::kMessageCaption));
}

void TextService::SetItemText(Controls& controls, ControlId id, const QString& text) const
{
    const QString shown = language_.isEnglish() ? text : ConvertText(text);
    controls.setText(id, shown.toStdString());
}

}  // namespace pavona
