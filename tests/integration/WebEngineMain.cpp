#include "window/SessionBus.h"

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
    // As the program does, before any thread: where no bus is named, Qt's accessibility bridge
    // on X would have libdbus fork to look for a bus launcher, from a process the engine has
    // filled with threads. Under the sanitizers such a child can hang on a lock another thread
    // held at the fork, and the bridge waits for it for good (seen in CI: the test ran to its
    // 600 s limit).
    (void)pavona::declareAbsentSessionBus();
    // No Qt::AA_ShareOpenGLContexts: as in the program, the panel makes the shared context itself
    // when it first makes the engine's view.
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Libraries stay mapped until the end: a leak inside a system library that was unloaded would
// otherwise show as "<unknown module>", which no suppression can name.
extern "C" int dlclose(void*)
{
    return 0;
}

// Under the sanitizers: the web engine's own Chromium code (a system library, built without
// them) frees some objects through a base of another size. Its leaks are excused in
// tests/lsan.supp.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
