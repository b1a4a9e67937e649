// caption_font_probe TEXT: what a start of the panel draws TEXT from with its label font, as
// "copy: FAMILY,..." when its fonts draw from the caption font's copy, else "system: ...".
#include "window/Fonts.h"

#include <QApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const pavona::PanelFonts fonts;
    QStringList families;
    for (const QChar c : QString::fromUtf8(argv[1])) {
        QTextLayout layout(QString(c), fonts.LabelFont());
        layout.beginLayout();
        (void)layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        families.append(runs.isEmpty() ? QString() : runs.first().rawFont().familyName());
    }
    std::printf("%s: %s\n", pavona::captionFontCopyInUse() ? "copy" : "system",
                qPrintable(families.join(QLatin1Char(','))));
    return 0;
}
