#pragma once

#include "window/DialogTemplate.h"

#include <QFont>
#include <QRect>

namespace pavona {

// Dialog units are a quarter of the dialog font's average character width horizontally and an
// eighth of its height vertically, so the layout grows with the font as the template intends.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& dialogFont);
    DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

    [[nodiscard]] int baseX() const { return baseX_; }
    [[nodiscard]] int baseY() const { return baseY_; }
    [[nodiscard]] int toPixelsX(int units) const;
    [[nodiscard]] int toPixelsY(int units) const;
    [[nodiscard]] QRect toPixels(const DialogRect& r) const;

    // The template's dialog font, or the closest the system has.
    [[nodiscard]] static QFont dialogFont();

private:
    int baseX_;
    int baseY_;
};

}  // namespace pavona
