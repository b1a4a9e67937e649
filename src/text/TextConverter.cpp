/*
 * Loads the converter module, opens its "s2t.json" configuration and converts strings through the
 * module's function table. If either step fails, the reason is logged and text passes through
 * unchanged.
 */
#include "text/TextConverter.h"

#include "core/ProgramModule.h"
#include "text/Logging.h"
#include "text/TextConverterModule.h"

namespace pavona {

TextConverter::TextConverter() : TextConverter(programFolder() + '/' + kTextConverterModule) {}

TextConverter::TextConverter(const std::string& modulePath)
{
    std::string error;
    const TextConverterTable* table = loadModuleTable<TextConverterTable>(modulePath, kTextConverterEntry, &error);
    if (table == nullptr) {
        qCWarning(lcText) << "traditional Chinese conversion unavailable:" << error.c_str();
        return;
    }
    void* converter = table->open("s2t.json");
    if (converter == nullptr) {
        qCWarning(lcText) << "traditional Chinese conversion unavailable:" << table->lastError();
        return;
    }
    // Set together and only after both steps succeeded, so a non-null handle_ means that table_ is
    // valid too; the destructor and convert() rely on that.
    table_ = table;
    handle_ = converter;
}

TextConverter::~TextConverter()
{
    if (handle_ != nullptr) table_->close(handle_);
}

QString TextConverter::convert(const QString& simplified) const
{
    if (handle_ == nullptr || simplified.isEmpty()) return simplified;
    const QByteArray utf8 = simplified.toUtf8();
    char* out = table_->convert(handle_, utf8.constData(), static_cast<size_t>(utf8.size()));
    if (out == nullptr) return simplified;
    QString result = QString::fromUtf8(out);
    // The module allocated this text, so the module frees it, after fromUtf8 has made its own
    // copy.
    table_->freeText(out);
    return result;
}

}  // namespace pavona
