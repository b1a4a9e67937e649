#include "text/TextService.h"

#include "text/Logging.h"
#include "text/MessageService.h"
#include "text/TextConverter.h"
#include "text/Texts.h"
#include "text/TraditionalTexts.h"
#include "core/Controls.h"

#include <algorithm>

namespace pavona {

TextService::TextService(LanguageState language, MessageService& messages) : language_(language), messages_(messages) {}

QString TextService::ConvertText(const QString& text) const
{
    if (text.isEmpty() || language_.isSimplified()) return text;
    const QByteArray utf8 = text.toUtf8();
    if (const auto built =
            builtInTraditional(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))))
        return QString::fromUtf8(built->data(), static_cast<qsizetype>(built->size()));
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return text;
    // Not a built-in text (a caption from the settings file): the dictionaries are loaded for
    // this one text and freed again, so the panel does not carry them while it runs.
    ++convertersOpened_;
    qCDebug(lcText) << "converting a text that is not built in:" << text;
    const TextConverter converter;
    return converter.convert(text);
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
