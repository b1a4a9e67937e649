#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class QFont;
class QTimer;
class QWidget;

// The Chinese captions are drawn from the system's CJK font, which Qt takes as the fallback of
// the panel's Latin families. That font is large (wqy-microhei: 5 MB, its glyphs scattered over
// the file), and the glyphs of a few hundred captions and the auto-hinter's sample characters
// keep megabytes of it resident. pavona-caption-font cuts a copy down to the characters the
// panel shows, under a family name of its own, and keeps it in the user's cache only when it
// draws every one of them pixel for pixel as the system font does, in the panel's own font
// setup. The panel then puts that copy right behind its Latin families; any other character
// still falls back to the system font, which renders it as before.
namespace pavona::captionfont {

// The family name the cut copy carries.
inline constexpr const char* kFamily = "Pavona Captions";

// For each family, the family fontconfig draws it with ("MS Sans Serif" -> "DejaVu Sans", a family
// that exists -> itself), asked of fontconfig alone, so that no font is opened for it.
using DrawnFamilies = QHash<QString, QString>;
[[nodiscard]] DrawnFamilies drawnFamilies(const QStringList& families);

// What pavona-caption-font leaves in the cache folder about the copy it made, or why it made
// none, and the setup it checked the copy under.
struct Record {
    QString fingerprint;   // of the font setup: setupFingerprint()
    QString source;        // the font file the copy was cut from
    int sourceIndex = 0;   // the face in that file
    QString sourceStamp;   // fileStamp(source) when it was cut
    QStringList families;  // the families the copy stands behind, in the panel's order
    DrawnFamilies drawn;   // how fontconfig drew them when it was checked (the same setup, the same answer)
    QString characters;    // the characters it was asked for, sorted, each once
    QString fontFile;      // the copy's file name in the folder; empty when refused
    QString refusal;       // why no copy was made

    friend bool operator==(const Record&, const Record&) = default;
};

// The record's file name in the folder, and whether a name is one the maker gives its copies
// (nothing else in the folder is ever opened as a font).
inline constexpr const char* kRecordFile = "caption-font";
[[nodiscard]] bool isCopyFileName(const QString& name);

[[nodiscard]] QByteArray formatRecord(const Record& record);
// Null for anything but a whole record in the maker's format.
[[nodiscard]] std::optional<Record> parseRecord(const QByteArray& text);
[[nodiscard]] std::optional<Record> readRecord(const QString& folder);
bool writeRecord(const QString& folder, const Record& record, QString* error);

// $XDG_CACHE_HOME/pavona, or ~/.cache/pavona; empty when the environment names neither.
[[nodiscard]] QString cacheFolder();

// Size, modification time and inode of a file or folder; empty when it cannot be read.
[[nodiscard]] QString fileStamp(const QString& path);

// Everything the copy's pixel check depends on besides the fonts' own files: the Qt, FreeType
// and fontconfig libraries loaded, fontconfig's configuration files and every folder under its
// font folders (a font added or removed changes its folder, as fontconfig's own caches see it).
// fontconfig must have loaded its configuration.
[[nodiscard]] QString setupFingerprint();

// What the start found in the cache: the record, and the fingerprint and source stamp of the
// setup now, worked out off the UI thread.
struct Found {
    QString folder;
    std::optional<Record> record;
    QString fingerprint;
    QString sourceStampNow;

    // The copy to use for these families: the record holds one, made under this setup from
    // the source as it still is, for these families among others (those of the texts the panel
    // showed later). Its path, or empty; it is put behind all of the record's families.
    [[nodiscard]] QString usableCopy(const QStringList& families) const;
};
[[nodiscard]] Found lookUp(const QString& folder);

// The families the panel draws captions with: its fonts' "Arial", the dialog font's family and
// the desktop font's. Needs the application object.
[[nodiscard]] QStringList captionFamilies();

// Puts the copy's family right behind each of `families`: where a family has substitutes, after
// them; where it has none and is drawn with another family (`drawn`), after that one, so that
// Latin text keeps its font and the copy is only ever a fallback. Fonts made before keep what
// they had. Whether the copy could be listed.
bool standBehind(const QByteArray& copy, const QStringList& families, const DrawnFamilies& drawn);
bool standBehind(const QString& copyPath, const QStringList& families, const DrawnFamilies& drawn);

// Every character above U+007F in the texts the widgets under `root` show (captions, titles,
// list entries, tips, documents), and in `more`; sorted, each once.
[[nodiscard]] QString charactersShownIn(const QWidget& root, const QStringList& more = {});
// The families the documents under `root` ask for (a page's style sheet), which draw the page
// beside the panel's own.
[[nodiscard]] QStringList familiesShownIn(const QWidget& root);
// `a`, then those of `b` not in it.
[[nodiscard]] QStringList mergedFamilies(const QStringList& a, const QStringList& b);
[[nodiscard]] QString mergedCharacters(const QString& a, const QString& b);
[[nodiscard]] bool covers(const QString& have, const QString& need);

// What to have a copy made for: nothing where the record holds a refusal, or a copy the start
// could list (`copyListed`), for this setup, these families and all the characters shown; else
// these with the record's own (another language state's, a page's), so that switching back and
// forth does not make copies in turn.
struct MakeRequest {
    QStringList families;
    QString characters;
};
[[nodiscard]] std::optional<MakeRequest> toMake(const Found& found, const QStringList& families, const QString& shown,
                                                bool copyListed);

// Starts `maker` (pavona-caption-font) where toMake() asks for a copy, for the texts `dialog`
// shows now and the `laterTexts` it may show (the other status lines), in `fonts`. Asked once a
// start; the copy is used from the next start on.
void keepCopyUp(const QString& maker, const QWidget& dialog, const QList<QFont>& fonts, const QStringList& laterTexts);
// keepCopyUp() once, when the start's page has been loaded (`page`, its timer, while it runs: its
// characters count too), else on the loop's next turn. No timer of its own wakes the panel.
void keepCopyUpOnceShown(const QString& maker, const QWidget& dialog, const QTimer* page, QList<QFont> fonts,
                         QStringList laterTexts);

// The maker's command line for these families, fonts and characters.
[[nodiscard]] QStringList makerArguments(const QString& folder, const QStringList& families, const QList<QFont>& fonts,
                                         const QString& characters);

}  // namespace pavona::captionfont
