#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// The web engine needs a real display: the X server the test script starts of its own
// (PAVONA_TEST_X_DISPLAY). Without one the tests skip themselves, and the offscreen platform only
// serves the listing of the tests.
int main(int argc, char** argv)
{
    if (const char* display = std::getenv("PAVONA_TEST_X_DISPLAY"); display != nullptr && *display != '\0') {
        setenv("DISPLAY", display, 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // No GPU in a test X server; software drawing in the engine's own process.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
