#pragma once

#include "window/CaptionFont.h"

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// pavona-caption-font's work: finding the system font the captions fall back to, cutting the
// copy, and the pixel check that decides whether the panel may use it. Only the maker links
// HarfBuzz's subsetter; the panel reads what it leaves behind.
namespace pavona::captionfont {

// The characters FreeType's auto-hinter measures a CJK face by: its blue-zone samples and its
// standard stem character. Without them in the copy, its glyphs are hinted to other zones and
// come out differently at small sizes.
[[nodiscard]] QString autoHinterCharacters();

struct SourceFace {
    QString file;
    int index = 0;
    QString family;
    QString style;
    QString characters;  // those of the asked characters Qt draws from this face
};
// The font file Qt falls back to for most of `characters` behind `font`, found through
// fontconfig by the family and style Qt draws them in; null when Qt draws none of them from a
// fallback font.
[[nodiscard]] std::optional<SourceFace> sourceFaceFor(const QFont& font, const QString& characters);

// The face cut down to `characters` and printable ASCII (which keeps the copy proportional, as
// fontconfig sees its source), under the family kFamily. The copy the panel uses holds the
// auto-hinter's characters too.
[[nodiscard]] std::optional<QByteArray> cutCopy(const QString& file, int index, const QString& style,
                                                const QString& characters, QString* error);

// What the check draws: each of the families at 8 to 32 pixels, plain and bold, and the panel's
// own fonts as they are; every line mixes the characters with Latin text.
struct CheckSetup {
    QStringList families;
    QList<QFont> fonts;
    QString characters;
};
// One digest per font drawn, of its pixels and its metrics.
[[nodiscard]] QList<QByteArray> renderDigests(const CheckSetup& setup);

// Draws the setup, lists the copy behind its families, draws it again: empty when every pixel
// and metric came out the same, else which font drew differently. The copy stays listed, so a
// process checks one copy only.
[[nodiscard]] QString checkCopy(const QByteArray& copy, const CheckSetup& setup, const DrawnFamilies& drawn);

struct MadeCopy {
    Record record;
    QByteArray copy;  // empty when refused
};
// The whole making in this process: the record of what was made (with the copy), or of why
// nothing was. The Arial stand-in must be in place; the copy is listed in this process on the
// way, so a process makes one copy only.
[[nodiscard]] MadeCopy makeCopy(const CheckSetup& setup);

// Writes what makeCopy() made into the folder: the copy first, then the record, then removes
// copies the record no longer names.
bool storeCopy(const QString& folder, MadeCopy& made, QString* error);

}  // namespace pavona::captionfont
