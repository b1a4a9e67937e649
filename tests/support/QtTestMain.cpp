#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// Widget tests need a QApplication; without a display they use Qt's offscreen platform.
int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The panel's fonts read the caption font's copy from the cache: never the user's own.
    const QTemporaryDir cache;
    if (cache.isValid()) setenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()).constData(), 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
