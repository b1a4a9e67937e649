#include "window/PanelStyle.h"

#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pavona {
namespace {

QImage drawGroupBox(QStyle* style, bool checkable)
{
    QWidget window;
    window.setStyle(style);
    auto* box = new QGroupBox(QStringLiteral("Presets 预设"), &window);
    box->setStyle(style);
    box->setCheckable(checkable);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new QLabel(QStringLiteral("inside"), box));
    box->setGeometry(4, 6, 180, 90);
    window.resize(190, 100);
    return window.grab().toImage();
}

// Pixel for pixel what Fusion draws, plain and checkable.
TEST(PanelStyle, DrawsAGroupBoxAsFusionDoes)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    PanelStyle panel(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const bool checkable : {false, true}) {
        const QImage expected = drawGroupBox(fusion.get(), checkable);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(drawGroupBox(&panel, checkable), expected) << (checkable ? "checkable" : "plain");
    }
}

// Drawing the panel's group boxes loads no image plug-in (each costs a library and its own
// dependencies at every start). Asked in a fresh copy of this program: Fusion's own drawing,
// above, reads its frame image by format detection, which loads every plug-in to ask.
TEST(PanelStyle, DrawsAGroupBoxWithoutImagePlugins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PanelStyle panel(QStyleFactory::create(QStringLiteral("Fusion")));
            if (drawGroupBox(&panel, false).isNull()) std::_Exit(2);
            QFile maps(QStringLiteral("/proc/self/maps"));
            if (!maps.open(QIODevice::ReadOnly)) std::_Exit(3);
            const bool plugin = maps.readAll().contains("/imageformats/");
            if (plugin) std::fputs("an image plug-in is loaded\n", stderr);
            std::_Exit(plugin ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pavona
