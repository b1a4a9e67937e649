/*
 * Cuts a small copy out of the font that Chinese captions fall back to, and accepts it only if
 * sample text hashes the same before and after the copy is listed with Qt. makeCopy() runs the
 * steps in order: find the face that draws most of the characters, cut it with HarfBuzz, then
 * compare renderings; a step that fails ends in a refusal, which the record keeps. Listing the
 * copy changes how later fonts resolve in this process, so the "before" digests and fontconfig's
 * answers must be taken first. storeCopy() then puts the outcome in the cache folder.
 */
#include "window/CaptionFontMaker.h"

#include "settings/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <fontconfig/fontconfig.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <map>
#include <memory>

namespace pavona::captionfont {

namespace {

// The destroy function is a template argument, so one deleter type serves blobs, faces and subset
// inputs, and no pointer has to carry a function with it.
template <auto Destroy>
struct HbDelete {
    template <typename T>
    void operator()(T* p) const
    {
        Destroy(p);
    }
};
using Blob = std::unique_ptr<hb_blob_t, HbDelete<hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbDelete<hb_face_destroy>>;
using SubsetInput = std::unique_ptr<hb_subset_input_t, HbDelete<hb_subset_input_destroy>>;

// Both ends are included: 25 sizes in two weights make 50 digests a family, a count checkCopy()
// relies on to turn an index back into a size.
constexpr int kSmallestPixels = 8;
constexpr int kLargestPixels = 32;
// Characters per line in the check: lines as long as the panel's longest captions.
constexpr qsizetype kLineLength = 12;

// High byte first, as font tables store their numbers whatever the machine's own byte order.
void put16(QByteArray& out, unsigned value)
{
    out.append(static_cast<char>((value >> 8) & 0xff));
    out.append(static_cast<char>(value & 0xff));
}

// A 'name' table (format 0) with the copy's own names, in the Windows Unicode records fontconfig
// and FreeType read first, so that nothing takes the copy for its source.
QByteArray nameTable(const QString& style)
{
    // A PostScript name may not hold spaces, so just ASCII letters and digits are kept: "Semi
    // Bold" becomes "PavonaCaptions-SemiBold".
    QString postScriptStyle;
    for (const QChar c : style)
        if (c.isLetterOrNumber() && c.unicode() < 0x80) postScriptStyle.append(c);
    const QString family = QLatin1String(kFamily);
    // Kept in rising order of name ID: the format wants its records sorted, and platform, encoding
    // and language are the same for all four.
    const struct {
        unsigned id;
        QString text;
    } records[] = {{1, family},
                   {2, style},
                   {4, family + QLatin1Char(' ') + style},
                   {6, QStringLiteral("PavonaCaptions-") + postScriptStyle}};
    QByteArray head, strings;
    put16(head, 0);
    put16(head, std::size(records));
    // Where the strings begin: after the 6-byte header and the 12-byte records, so 6 + 12 * 4 =
    // 54.
    put16(head, 6 + 12 * std::size(records));
    for (const auto& r : records) {
        QByteArray utf16;
        for (const QChar c : r.text) put16(utf16, c.unicode());
        put16(head, 3);      // Windows
        put16(head, 1);      // Unicode BMP
        put16(head, 0x409);  // English (United States)
        put16(head, r.id);
        put16(head, static_cast<unsigned>(utf16.size()));
        // The offset counts from the start of the string storage, so it is taken before this
        // record's text is appended. The family name's 15 characters fill 30 bytes, which puts the
        // second record's text at 30.
        put16(head, static_cast<unsigned>(strings.size()));
        strings += utf16;
    }
    return head + strings;
}

// The lines the check draws: the characters in runs between Latin text, and all of printable
// ASCII on its own, so that a change to the Latin font shows too.
QStringList checkLines(const QString& characters)
{
    QStringList lines;
    QString ascii;
    for (char c = 0x20; c < 0x7f; ++c) ascii.append(QLatin1Char(c));
    lines.append(ascii);
    // Split by code point, not by UTF-16 unit, so that a character outside the BMP is never cut in
    // half at a line's end. Thirty characters give lines of 12, 12 and 6.
    const QList<uint> points = characters.toUcs4();
    for (qsizetype i = 0; i < points.size(); i += kLineLength) {
        const auto n = std::min(kLineLength, points.size() - i);
        lines.append(QStringLiteral("Ag ") +
                     QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + i), n) +
                     QStringLiteral(" 09:"));
    }
    return lines;
}

// Hashes the font's metrics, each line's advance and each line's pixels into one digest, so a
// change in spacing or line height counts even where the drawn glyphs look alike.
QByteArray digestOf(const QFont& font, const QStringList& lines)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QFontMetricsF metrics(font);
    hash.addData(QByteArray::number(metrics.height()) + ' ' + QByteArray::number(metrics.ascent()) + ' ' +
                 QByteArray::number(metrics.descent()) + ' ' + QByteArray::number(metrics.averageCharWidth()));
    const int pixels = std::max(QFontInfo(font).pixelSize(), 1);
    for (const QString& line : lines) {
        const qreal advance = metrics.horizontalAdvance(line);
        hash.addData(QByteArray::number(advance));
        // Leaves one font size of margin on either side and sets the baseline two thirds down, so
        // that overhanging strokes are hashed too. At 16 pixels the image is 48 high with its
        // baseline at 32.
        QImage image(static_cast<int>(advance) + 2 * pixels, 3 * pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The painter lives in a scope of its own so that it has finished with the image
            // before the pixels are read.
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(pixels, 2 * pixels), line);
        }
        // Rows of four-byte pixels need no padding, so every byte hashed was set by fill() or the
        // painter and equal drawings give equal digests.
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    return hash.result();
}

// Asks fontconfig for the file and face index of a family. The first face that has the sample
// character is taken, and gives way once to a later one whose style matches as well; with no
// matching style the first one stands.
std::optional<QPair<QString, int>> fileOfFace(const QString& family, const QString& style, char32_t sample)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_STYLE, FC_CHARSET, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (set == nullptr) return std::nullopt;
    std::optional<QPair<QString, int>> found;
    bool foundStyle = false;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        int index = 0;
        FcCharSet* charset = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
        (void)FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // A face is passed over only when its character set is known and lacks the sample; one
        // that reports no set stays a candidate.
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && !FcCharSetHasChar(charset, sample))
            continue;
        bool sameStyle = false;
        FcChar8* name = nullptr;
        // A face can list its style under several names, for instance one per language, so each is
        // compared.
        for (int k = 0; FcPatternGetString(font, FC_STYLE, k, &name) == FcResultMatch; ++k)
            if (name != nullptr && style == QString::fromUtf8(reinterpret_cast<const char*>(name))) sameStyle = true;
        if (found && (foundStyle || !sameStyle)) continue;
        // The file name belongs to the font set, so it is copied out before the set is destroyed.
        found = QPair<QString, int>(QFile::decodeName(reinterpret_cast<const char*>(file)), index);
        foundStyle = sameStyle;
    }
    FcFontSetDestroy(set);
    return found;
}

}  // namespace

// The auto-hinter measures these glyphs to align all the others. A copy without them could be
// hinted differently from its source, so makeCopy() adds them to the characters it cuts and
// checks. Repeats do no harm to the cut, which collects characters in a set.
QString autoHinterCharacters()
{
    // FreeType's CJK blue zones (top, then bottom) and its standard character for Han.
    return QStringLiteral(
        "他们你來們到和地对對就席我时時會来為能舰說说这這齊军同已愿既星是景民照现現理用置要軍那配里開雷露面顾"
        "个为人他以们你來個們到和大对對就我时時有来為要說说主些因它想意理生當看着置者自著裡过还进進過道還里面"
        "田囗");
}

// Lays out each character alone and notes which face Qt drew it with, leaving out those the font's
// own family draws. The face with the most characters wins; characters drawn by other faces are
// not in the result. Null when nothing falls back or fontconfig lists no file for the winner.
std::optional<SourceFace> sourceFaceFor(const QFont& font, const QString& characters)
{
    const QString primary = QFontInfo(font).family();
    std::map<QPair<QString, QString>, QString> byFace;
    for (const uint c : characters.toUcs4()) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        QTextLayout layout(one, font);
        layout.beginLayout();
        (void)layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            if (raw.familyName().compare(primary, Qt::CaseInsensitive) == 0) continue;
            byFace[{raw.familyName(), raw.styleName()}].append(one);
        }
    }
    const auto most = std::max_element(byFace.begin(), byFace.end(),
                                       [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    if (most == byFace.end()) return std::nullopt;
    // The sample is a character this face has just drawn, which rules out a file of the same
    // family that lacks it.
    const auto file = fileOfFace(most->first.first, most->first.second, most->second.toUcs4().first());
    if (!file) return std::nullopt;
    return SourceFace{file->first, file->second, most->first.first, most->first.second, most->second};
}

std::optional<QByteArray> cutCopy(const QString& file, int index, const QString& style, const QString& characters,
                                  QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<QByteArray> {
        if (error) *error = why;
        return std::nullopt;
    };
    const Blob blob(hb_blob_create_from_file_or_fail(QFile::encodeName(file).constData()));
    if (!blob) return fail(QStringLiteral("%1 cannot be read").arg(file));
    // A negative index is refused before the cast, which would turn it into a huge unsigned
    // number.
    if (index < 0 || static_cast<unsigned>(index) >= hb_face_count(blob.get()))
        return fail(QStringLiteral("%1 has no face %2").arg(file).arg(index));
    const Face source(hb_face_create(blob.get(), static_cast<unsigned>(index)));
    const SubsetInput input(hb_subset_input_create_or_fail());
    if (!input) return fail(QStringLiteral("out of memory"));
    hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
    for (const uint c : characters.toUcs4()) hb_set_add(unicodes, c);
    for (hb_codepoint_t c = 0x20; c < 0x7f; ++c) hb_set_add(unicodes, c);
    const Face cut(hb_subset_or_fail(source.get(), input.get()));
    if (!cut) return fail(QStringLiteral("%1 could not be cut down").arg(file));
    // The cut face is a builder face, which lists no tables: read back as a font, it does.
    const Blob cutBytes(hb_face_reference_blob(cut.get()));
    const Face cutFace(hb_face_create(cutBytes.get(), 0));
    const Face copy(hb_face_builder_create());
    hb_tag_t tags[64];
    unsigned count = std::size(tags);
    (void)hb_face_get_table_tags(cutFace.get(), 0, &count, tags);
    // The count goes in as the room in the array and comes back as the number of tags written. A
    // full array cannot be told from a truncated list, so 64 tags are refused rather than risk
    // losing a table.
    if (count == 0 || count == std::size(tags)) return fail(QStringLiteral("%1: unexpected tables").arg(file));
    for (unsigned i = 0; i < count; ++i) {
        // The source's names are dropped here and the copy's own added after the loop; with both
        // tables the copy could still answer to the source's family.
        if (tags[i] == HB_TAG('n', 'a', 'm', 'e')) continue;
        const Blob table(hb_face_reference_table(cutFace.get(), tags[i]));
        hb_face_builder_add_table(copy.get(), tags[i], table.get());
    }
    const QByteArray names = nameTable(style);
    const Blob nameBlob(hb_blob_create(names.constData(), static_cast<unsigned>(names.size()), HB_MEMORY_MODE_DUPLICATE,
                                       nullptr, nullptr));
    hb_face_builder_add_table(copy.get(), HB_TAG('n', 'a', 'm', 'e'), nameBlob.get());
    const Blob out(hb_face_reference_blob(copy.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(out.get(), &length);
    if (data == nullptr || length == 0) return fail(QStringLiteral("%1: the copy came out empty").arg(file));
    // A deep copy, since the data belongs to the blob that is released on return.
    return QByteArray(data, static_cast<qsizetype>(length));
}

// The order is fixed: by family, then size, regular before bold, and the given fonts last.
// checkCopy() compares two runs by position and names a difference from its index.
QList<QByteArray> renderDigests(const CheckSetup& setup)
{
    const QStringList lines = checkLines(setup.characters);
    QList<QByteArray> digests;
    for (const QString& family : setup.families)
        for (int pixels = kSmallestPixels; pixels <= kLargestPixels; ++pixels)
            for (const bool bold : {false, true}) {
                // Built anew on each run, so that the second run resolves the family with the
                // substitutes standBehind() has put in by then.
                QFont font(family);
                font.setStyleHint(QFont::SansSerif);
                font.setPixelSize(pixels);
                font.setBold(bold);
                digests.append(digestOf(font, lines));
            }
    for (const QFont& font : setup.fonts) digests.append(digestOf(font, lines));
    return digests;
}

// Empty when both runs agree, else the first difference. The copy stays listed afterwards whatever
// the result, so the first run shows the system font alone only in a process that has not listed a
// copy before.
QString checkCopy(const QByteArray& copy, const CheckSetup& setup, const DrawnFamilies& drawn)
{
    const QList<QByteArray> before = renderDigests(setup);
    if (!standBehind(copy, setup.families, drawn)) return QStringLiteral("the copy cannot be listed as a font");
    const QList<QByteArray> after = renderDigests(setup);
    const qsizetype perFamily = (kLargestPixels - kSmallestPixels + 1) * 2;
    for (qsizetype i = 0; i < before.size(); ++i) {
        // value() yields an empty array past the end, so a missing digest counts as a difference.
        if (before.at(i) == after.value(i)) continue;
        // With two families, index 67 is in the second one (67 / 50 = 1) at 8 + 17 / 2 = 16
        // pixels; index 103 is past both and means the fourth of the given fonts.
        const QString which = i < perFamily * setup.families.size()
                                  ? QStringLiteral("%1 at %2 pixels")
                                        .arg(setup.families.at(i / perFamily))
                                        .arg(kSmallestPixels + (i % perFamily) / 2)
                                  : setup.fonts.at(i - perFamily * setup.families.size()).toString();
        return QStringLiteral("the copy draws differently: %1").arg(which);
    }
    return {};
}

MadeCopy makeCopy(const CheckSetup& setup)
{
    MadeCopy made;
    Record& r = made.record;
    r.fingerprint = setupFingerprint();
    r.families = setup.families;
    // Asked before the copy is listed; the record keeps the answers for the starts to come.
    r.drawn = drawnFamilies(setup.families);
    r.characters = mergedCharacters(setup.characters, {});
    // Returns the record as filled in so far, so a refusal still carries the setup and characters
    // it was made for, and toMake() can tell that it need not be tried again.
    const auto refuse = [&made](const QString& why) {
        made.record.refusal = why;
        made.copy.clear();
        return made;
    };
    if (setup.families.isEmpty()) return refuse(QStringLiteral("no families to stand behind"));
    QFont first(setup.families.first());
    first.setStyleHint(QFont::SansSerif);
    const std::optional<SourceFace> source = sourceFaceFor(first, r.characters);
    if (!source) return refuse(QStringLiteral("no character falls back to another font"));
    r.source = source->file;
    r.sourceIndex = source->index;
    // Stamped before the file is cut: if the font is replaced in between, the stamp no longer fits
    // and the copy is not used.
    r.sourceStamp = fileStamp(source->file);

    CheckSetup check = setup;
    // Only what the source face draws is cut and checked, while the record keeps every character
    // asked for. One drawn by yet another font therefore does not cause a new request at each
    // start.
    check.characters = mergedCharacters(source->characters, autoHinterCharacters());
    QString error;
    const std::optional<QByteArray> copy =
        cutCopy(source->file, source->index, source->style, check.characters, &error);
    if (!copy) return refuse(error);
    if (const QString difference = checkCopy(*copy, check, r.drawn); !difference.isEmpty()) return refuse(difference);
    made.copy = *copy;
    // Named after its content, by the first 16 hex digits of the hash: the same bytes get the same
    // name, and a different copy does not overwrite the one an existing record points to.
    const QByteArray name = QCryptographicHash::hash(made.copy, QCryptographicHash::Sha256).toHex().left(16);
    r.fontFile = QStringLiteral("captions-%1.ttf").arg(QString::fromLatin1(name));
    return made;
}

// The order matters: font first, then the record that names it, and old copies last. If a write
// fails, the earlier record and its font are still in place.
bool storeCopy(const QString& folder, MadeCopy& made, QString* error)
{
    if (!made.copy.isEmpty() &&
        !replaceFileAtomically(QFile::encodeName(folder + QLatin1Char('/') + made.record.fontFile).toStdString(),
                               made.copy.toStdString())) {
        if (error) *error = QStringLiteral("the copy cannot be written in %1").arg(folder);
        return false;
    }
    if (!writeRecord(folder, made.record, error)) return false;
    const QDir dir(folder);
    // After a refusal the record names no file, so every earlier copy goes. The wildcard is loose,
    // hence the second test by isCopyFileName() before anything is removed.
    for (const QString& name : dir.entryList({QStringLiteral("captions-*.ttf")}, QDir::Files | QDir::Hidden))
        if (isCopyFileName(name) && name != made.record.fontFile) QFile::remove(dir.filePath(name));
    return true;
}

}  // namespace pavona::captionfont
