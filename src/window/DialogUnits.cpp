#include "window/DialogUnits.h"

#include <QFontMetrics>

#include <cmath>

namespace pavona {

namespace {

int mulDiv(int value, int numerator, int denominator)
{
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

}  // namespace

DialogUnits::DialogUnits(const QFont& dialogFont)
{
    const QFontMetrics fm(dialogFont);
    // The average width over the 52 Latin letters, the measure dialog layouts are made against.
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = std::max(1, static_cast<int>(std::lround(fm.horizontalAdvance(letters) / 52.0)));
    baseY_ = std::max(1, fm.height());
}

int DialogUnits::toPixelsX(int units) const
{
    return mulDiv(units, baseX_, 4);
}

int DialogUnits::toPixelsY(int units) const
{
    return mulDiv(units, baseY_, 8);
}

QRect DialogUnits::toPixels(const DialogRect& r) const
{
    const int left = toPixelsX(r.x);
    const int top = toPixelsY(r.y);
    // Edges are converted, not sizes, so neighbours stay flush.
    return {left, top, toPixelsX(r.x + r.width) - left, toPixelsY(r.y + r.height) - top};
}

QFont DialogUnits::dialogFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(DialogTemplate::kFontPointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace pavona
