#include "window/AppIcon.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pavona {
namespace {

// The hicolor sizes a desktop asks for, each drawn from a rendering of its own.
TEST(AppIcon, HasEveryThemeSizeRenderedFromTheSvg)
{
    const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    const QIcon icon = pavonaIcon();
    ASSERT_FALSE(icon.isNull());
    QList<QSize> expected;
    for (int s : sizes) expected.append(QSize(s, s));
    EXPECT_EQ(icon.availableSizes(), expected);

    for (int s : sizes) {
        SCOPED_TRACE(s);
        const QString path = QStringLiteral(":/pavona/icons/hicolor/%1x%1/apps/org.pavona.Pavona.png").arg(s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8)) << "a PNG, not the SVG";
        const QImage image(path);
        ASSERT_EQ(image.size(), QSize(s, s));
        // The round emblem fills the middle and leaves the corners clear.
        EXPECT_GT(qAlpha(image.pixel(s / 2, s / 4)), 200);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(icon.pixmap(QSize(s, s)).size(), QSize(s, s));
    }
}

// Sizes between the renderings are drawn down from the next larger one; none is drawn larger
// than the largest rendering. Disabled is the style's greyed look of the same picture.
TEST(AppIcon, OtherSizesAndModes)
{
    const QIcon icon = pavonaIcon();
    const struct {
        QSize asked;
        QSize drawn;
    } cases[] = {{{40, 40}, {40, 40}}, {{20, 20}, {20, 20}}, {{512, 512}, {256, 256}}, {{64, 30}, {30, 30}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked.width());
        const QPixmap pm = icon.pixmap(c.asked);
        EXPECT_EQ(pm.size(), c.drawn);
        EXPECT_EQ(icon.actualSize(c.asked), c.drawn);
        const QImage image = pm.toImage();
        EXPECT_GT(qAlpha(image.pixel(c.drawn.width() / 2, c.drawn.height() / 4)), 200);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
    const QImage normal = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage disabled =
        icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(disabled.size(), QSize(32, 32));
    EXPECT_NE(disabled, normal);
    const QRgb centre = disabled.pixel(16, 16);
    EXPECT_LE(std::abs(qRed(centre) - qGreen(centre)) + std::abs(qGreen(centre) - qBlue(centre)), 6) << "grey";
}

// The icon is built in: making it loads no image plug-in (each costs a library and its own
// dependencies at every start). Asked in a fresh copy of this program: an earlier test of the
// same process may have read an image by format detection, which loads every plug-in to ask.
TEST(AppIcon, LoadsNoImagePlugin)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const QIcon icon = pavonaIcon();
            for (const QSize& size : icon.availableSizes())
                if (icon.pixmap(size).isNull()) std::_Exit(2);
            QFile maps(QStringLiteral("/proc/self/maps"));
            if (!maps.open(QIODevice::ReadOnly)) std::_Exit(3);
            const QByteArray mapped = maps.readAll();
            const bool plugin = mapped.contains("/imageformats/") || mapped.contains("/iconengines/");
            if (plugin) std::fputs("an image plug-in or icon engine is loaded\n", stderr);
            std::_Exit(plugin ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pavona
