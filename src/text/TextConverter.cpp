#include "text/TextConverter.h"

#include "text/Logging.h"

#include <opencc/opencc.h>

namespace pavona {

TextConverter::TextConverter()
{
    opencc_t od = opencc_open("s2t.json");
    if (od == reinterpret_cast<opencc_t>(-1)) {
        qCWarning(lcText) << "traditional Chinese conversion unavailable:" << opencc_error();
        return;
    }
    handle_ = od;
}

TextConverter::~TextConverter()
{
    if (handle_ != nullptr) opencc_close(handle_);
}

QString TextConverter::convert(const QString& simplified) const
{
    if (handle_ == nullptr || simplified.isEmpty()) return simplified;
    const QByteArray utf8 = simplified.toUtf8();
    char* out = opencc_convert_utf8(handle_, utf8.constData(), static_cast<size_t>(utf8.size()));
    if (out == nullptr) return simplified;
    QString result = QString::fromUtf8(out);
    opencc_convert_utf8_free(out);
    return result;
}

}  // namespace pavona
