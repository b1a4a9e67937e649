// What the window icon costs at start-up: the SVG drawn by Qt's SVG icon engine against the
// PNG renderings built into the program. Each run is a fresh process, since the engine's
// plug-in is loaded once per process:
//   icon_bench svg|png      prints the time to build the icon and draw the sizes a window
//                           manager asks for, and the threads the process gained meanwhile
#include "window/AppIcon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include <cstdio>
#include <cstring>

namespace {

int threadCount()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "svg") != 0 && std::strcmp(argv[1], "png") != 0)) {
        std::fprintf(stderr, "usage: icon_bench svg|png\n");
        return 2;
    }
    const bool svg = std::strcmp(argv[1], "svg") == 0;
    QGuiApplication app(argc, argv);
    const int threadsBefore = threadCount();
    QElapsedTimer timer;
    timer.start();
    const QIcon icon = svg ? QIcon(QStringLiteral(PAVONA_ICON_SVG)) : pavona::pavonaIcon();
    qint64 pixels = 0;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) pixels += icon.pixmap(QSize(size, size)).width();
    const qint64 ns = timer.nsecsElapsed();
    std::printf("%s: %.2f ms, %d threads more (%lld px drawn)\n", argv[1], static_cast<double>(ns) / 1e6,
                threadCount() - threadsBefore, static_cast<long long>(pixels));
    return 0;
}
