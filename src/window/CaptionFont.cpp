/*
 * Keeps a small font file for the characters that captions show and lets Qt fall back on it behind
 * the caption families. lookUp gathers the record in the cache folder, a fingerprint of the text
 * setup and the source font's present stamp; Found::usableCopy gives a path only when all of these
 * agree, and standBehind then registers that file and extends Qt's substitution lists. Later
 * keepCopyUpOnceShown collects what the dialog shows, toMake compares it with the record, and a
 * detached maker process is started when something is lacking. The record file is the only link
 * back from the maker, so formatRecord and parseRecord have to change together.
 */
#include "window/CaptionFont.h"

#include "runtime/RuntimeFolder.h"
#include "settings/AtomicFile.h"
#include "window/DialogUnits.h"
#include "window/FontconfigMatch.h"
#include "window/Fonts.h"
#include "window/Logging.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <fontconfig/fontconfig.h>

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <set>

namespace pavona::captionfont {

namespace {

// parseRecord compares the whole first line with this, so a record with another number in it
// counts as no record, and toMake then asks for a new copy.
constexpr const char* kRecordHeader = "pavona-caption-font 1";
// A record is a few hundred characters; anything much larger is not one.
constexpr qint64 kRecordLimit = 256 * 1024;
// Bounds on the walk under fontconfig's folders, far beyond any real font tree, so that a link
// loop or a huge tree cannot hold the start.
constexpr int kWalkDepthLimit = 16;
constexpr int kWalkFolderLimit = 20000;

// The record has one field per line; a line break inside a value would make its rest read back as
// a field of its own.
bool isSingleLine(const QString& s)
{
    return !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r'));
}

// The tab and the line feed mark where name and value end. Without them "ab" with "c" and "a" with
// "bc" would feed the hash the same bytes.
void addField(QCryptographicHash& hash, const QByteArray& name, const QByteArray& value)
{
    hash.addData(name);
    hash.addData(QByteArrayView("\t", 1));
    hash.addData(value);
    hash.addData(QByteArrayView("\n", 1));
}

// Tells one state of a file or folder from another without reading its contents. Links are
// followed, so the target is what counts. Inode and device reveal a file that was replaced by one
// of the same size and time. The result is empty when stat fails, which callers take as "not
// there".
QByteArray stampOf(const char* path)
{
    struct stat st {};
    if (::stat(path, &st) != 0) return {};
    return QByteArray::number(static_cast<qlonglong>(st.st_size)) + ':' +
           QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_nsec)) + ':' +
           QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ':' +
           QByteArray::number(static_cast<qulonglong>(st.st_dev));
}

// Every folder under `path` with its stamp, in name order, not through links to folders (their
// targets are stamped where they are named, as fontconfig reads them).
void walkFolders(QCryptographicHash& hash, const QByteArray& path, int depth, int& budget)
{
    // A folder's modification time changes when an entry is added, removed or renamed, so stamping
    // folders shows installed and removed fonts without a stat for each file. It comes before the
    // limits below, so a folder that is not opened is still stamped.
    addField(hash, path, stampOf(path.constData()));
    // A folder at depth 16 is stamped but not opened, and costs no budget because the depth is
    // tested first. The budget is a reference shared by the whole recursion, so it bounds the
    // total and not each branch.
    if (depth >= kWalkDepthLimit || --budget <= 0) return;
    DIR* dir = ::opendir(path.constData());
    if (dir == nullptr) return;
    std::vector<QByteArray> children;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        bool folder = entry->d_type == DT_DIR;
        // Some file systems leave the entry type unknown, and then only a stat tells.
        // AT_SYMLINK_NOFOLLOW keeps links to folders out here too, as DT_DIR does above.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder) children.push_back(path + '/' + entry->d_name);
    }
    ::closedir(dir);
    // readdir gives no fixed order; unsorted, the same tree could give another fingerprint at the
    // next start and cause a needless new copy.
    std::sort(children.begin(), children.end());
    for (const QByteArray& child : children) {
        if (budget <= 0) return;
        walkFolders(hash, child, depth + 1, budget);
    }
}

// The files of the loaded libraries that draw text: an upgrade of any may change a pixel.
void addTextLibraries(QCryptographicHash& hash)
{
    std::vector<QByteArray> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            const char* name = info->dlpi_name;
            // The main program is reported with an empty name.
            if (name == nullptr || *name == '\0') return 0;
            // The leading slash ties each stem to the start of a file name, and the open end lets
            // a version follow, as in "/libfreetype.so.6".
            for (const char* stem : {"/libQt6Gui.so", "/libfreetype.so", "/libfontconfig.so", "/libharfbuzz.so"})
                if (std::strstr(name, stem) != nullptr) static_cast<std::vector<QByteArray>*>(data)->emplace_back(name);
            // Any other value would end the iteration before the remaining libraries are seen.
            return 0;
        },
        &names);
    // By what the files are, not by the path the loader took to them (/lib or /usr/lib).
    std::vector<QByteArray> stamps;
    for (const QByteArray& name : names) stamps.push_back(stampOf(name.constData()));
    // The order in which libraries were loaded must not affect the fingerprint.
    std::sort(stamps.begin(), stamps.end());
    for (const QByteArray& stamp : stamps) addField(hash, "library", stamp);
}

// Takes over `list` and releases it. With `walk` each path is a folder whose tree is stamped,
// otherwise a single file. The path goes into the hash besides the stamp, so a configured path
// that does not exist still counts.
void addStrings(QCryptographicHash& hash, const QByteArray& kind, FcStrList* list, bool walk)
{
    if (list == nullptr) return;
    std::vector<QByteArray> paths;
    while (FcChar8* s = FcStrListNext(list)) paths.emplace_back(reinterpret_cast<const char*>(s));
    FcStrListDone(list);
    std::sort(paths.begin(), paths.end());
    // One budget for all the folders of the list, so many roots together cannot exceed the limit
    // either.
    int budget = kWalkFolderLimit;
    for (const QByteArray& path : paths) {
        addField(hash, kind, path);
        if (walk)
            walkFolders(hash, path, 0, budget);
        else
            addField(hash, path, stampOf(path.constData()));
    }
}

// Whole code points rather than QChars: a character above U+FFFF takes two QChars, and its halves
// would otherwise be collected as two meaningless characters.
std::vector<char32_t> codePoints(const QString& s)
{
    std::vector<char32_t> out;
    const QList<uint> ucs4 = s.toUcs4();
    out.assign(ucs4.begin(), ucs4.end());
    return out;
}

// The set gives ascending order without duplicates, so equal sets give equal strings whatever
// order the texts were read in.
QString fromCodePoints(const std::set<char32_t>& points)
{
    QString out;
    for (char32_t c : points) out.append(QString::fromUcs4(&c, 1));
    return out;
}

// ASCII, spaces and control characters are left out: "Lautstärke 5" adds only "ä". A dialog with
// ASCII texts alone thus yields an empty string, for which toMake requests nothing.
void collectAbove7F(std::set<char32_t>& into, const QString& text)
{
    for (char32_t c : codePoints(text))
        if (c > 0x7f && !QChar::isSpace(c) && QChar::category(c) != QChar::Other_Control) into.insert(c);
}

}  // namespace

// The name must be 9 + 16 + 4 = 29 characters long, with lower-case hex digits only. That leaves
// no room for a slash, so a name from the record cannot lead out of the cache folder when
// usableCopy joins the two.
bool isCopyFileName(const QString& name)
{
    // captions-<16 hex digits>.ttf, nothing else.
    static const QLatin1String prefix("captions-"), suffix(".ttf");
    if (name.size() != prefix.size() + 16 + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    for (qsizetype i = prefix.size(); i < prefix.size() + 16; ++i) {
        const QChar c = name.at(i);
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

// Writes what parseRecord accepts. The drawn lines follow the order of the families, and an entry
// for a family that is not listed is dropped, since parseRecord would refuse the whole record for
// it.
QByteArray formatRecord(const Record& r)
{
    QByteArray out = QByteArray(kRecordHeader) + '\n';
    const auto line = [&out](const char* key, const QString& value) {
        out += key + QByteArray(" ") + value.toUtf8() + '\n';
    };
    line("fingerprint", r.fingerprint);
    line("source", r.source);
    line("index", QString::number(r.sourceIndex));
    line("stamp", r.sourceStamp);
    for (const QString& f : r.families) line("family", f);
    // A tab separates the two names, as in "Arial", tab, "Liberation Sans"; a space could not,
    // because family names contain spaces.
    for (const QString& f : r.families)
        if (r.drawn.contains(f)) line("drawn", f + QLatin1Char('\t') + r.drawn.value(f));
    line("characters", r.characters);
    if (!r.fontFile.isEmpty()) line("font", r.fontFile);
    if (!r.refusal.isEmpty()) line("refusal", r.refusal);
    return out;
}

// Strict on purpose of the caller's fallback: any doubt gives nullopt, which toMake treats like a
// missing record. Unknown keys, repeated single fields and a family's second drawn line are all
// refused.
std::optional<Record> parseRecord(const QByteArray& text)
{
    // Each line ends in a line feed, so a file cut off within a line is refused here, as is an
    // empty one.
    if (text.size() > kRecordLimit || !text.endsWith('\n')) return std::nullopt;
    QList<QByteArray> lines = text.split('\n');
    // After the final line feed split() yields one empty piece, which the loop would refuse as a
    // line without a key.
    lines.removeLast();
    if (lines.isEmpty() || lines.first() != kRecordHeader) return std::nullopt;
    Record r;
    std::set<QByteArray> seen;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& l = lines.at(i);
        const qsizetype space = l.indexOf(' ');
        // Refuses a line without a space as well as one that starts with it. An empty value
        // passes, because formatRecord still writes the space after the key.
        if (space <= 0) return std::nullopt;
        const QByteArray key = l.left(space);
        const QString value = QString::fromUtf8(l.mid(space + 1));
        if (key != "family" && key != "drawn" && !seen.insert(key).second) return std::nullopt;
        if (key == "fingerprint")
            r.fingerprint = value;
        else if (key == "source")
            r.source = value;
        else if (key == "index") {
            bool ok = false;
            r.sourceIndex = value.toInt(&ok);
            if (!ok || r.sourceIndex < 0) return std::nullopt;
        } else if (key == "stamp")
            r.sourceStamp = value;
        else if (key == "family")
            r.families.append(value);
        else if (key == "drawn") {
            const QStringList pair = value.split(QLatin1Char('\t'));
            if (pair.size() != 2 || pair.at(0).isEmpty() || pair.at(1).isEmpty() || r.drawn.contains(pair.at(0)))
                return std::nullopt;
            r.drawn.insert(pair.at(0), pair.at(1));
        } else if (key == "characters")
            r.characters = value;
        else if (key == "font")
            r.fontFile = value;
        else if (key == "refusal")
            r.refusal = value;
        else
            return std::nullopt;
    }
    if (r.fingerprint.isEmpty() || r.families.isEmpty()) return std::nullopt;
    for (auto it = r.drawn.cbegin(); it != r.drawn.cend(); ++it)
        if (!r.families.contains(it.key())) return std::nullopt;
    // Either a copy, by a name the maker gives, or the reason there is none.
    if (r.fontFile.isEmpty() == r.refusal.isEmpty()) return std::nullopt;
    if (!r.fontFile.isEmpty() && !isCopyFileName(r.fontFile)) return std::nullopt;
    return r;
}

std::optional<Record> readRecord(const QString& folder)
{
    // Without this an empty folder would turn the path below into a file in the root directory.
    if (folder.isEmpty()) return std::nullopt;
    // A regular file only: a FIFO in its place would hold the start in open().
    const std::optional<std::string> text =
        readWholeFile(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kRecordFile)).toStdString());
    if (!text) return std::nullopt;
    return parseRecord(QByteArray::fromStdString(*text));
}

// Checks what the line format cannot carry before anything is written, so a refused record leaves
// the existing file as it was. `error` may be null. Whether exactly one of font file and refusal
// is set is not checked here; parseRecord demands it on reading.
bool writeRecord(const QString& folder, const Record& record, QString* error)
{
    QStringList names = record.families;
    for (auto it = record.drawn.cbegin(); it != record.drawn.cend(); ++it) names << it.key() << it.value();
    for (const QString& name : names)
        if (name.contains(QLatin1Char('\t'))) {
            if (error) *error = QStringLiteral("a family's name holds a tab");
            return false;
        }
    for (const QString& s : QStringList{record.fingerprint, record.source, record.sourceStamp, record.characters,
                                        record.fontFile, record.refusal} +
                                names)
        if (!isSingleLine(s)) {
            if (error) *error = QStringLiteral("a field holds a line break");
            return false;
        }
    if (!replaceFileAtomically(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kRecordFile)).toStdString(),
                               formatRecord(record).toStdString())) {
        if (error) *error = QStringLiteral("the record cannot be written in %1").arg(folder);
        return false;
    }
    return true;
}

// Empty when the user has no cache folder; readRecord, usableCopy and toMake each take that as "no
// copy".
QString cacheFolder()
{
    const std::optional<QString> base = userCacheFolder(processEnvironment());
    return base ? *base + QLatin1String("/pavona") : QString();
}

QString fileStamp(const QString& path)
{
    if (path.isEmpty()) return {};
    return QString::fromLatin1(stampOf(QFile::encodeName(path).constData()));
}

// A hex digest of what can alter how text is drawn: Qt's and fontconfig's versions, the text
// libraries, the configuration files and the font folders. Null selects fontconfig's current
// configuration. A change in the order or names of the fields changes the digest, so existing
// copies are made again.
QString setupFingerprint()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addField(hash, "qt", qVersion());
    addField(hash, "fontconfig", QByteArray::number(FcGetVersion()));
    addTextLibraries(hash);
    addStrings(hash, "config", FcConfigGetConfigFiles(nullptr), false);
    addStrings(hash, "fonts", FcConfigGetFontDirs(nullptr), true);
    return QString::fromLatin1(hash.result().toHex());
}

// Gives the copy's path, or an empty string at the first condition that fails. The record may list
// more families than are asked for, but not fewer.
QString Found::usableCopy(const QStringList& families) const
{
    if (!record || record->fontFile.isEmpty() || folder.isEmpty()) return {};
    if (record->fingerprint != fingerprint) return {};
    if (!std::ranges::all_of(families, [this](const QString& f) { return record->families.contains(f); })) return {};
    // The empty test matters when the source is gone: an empty stamp in the record would otherwise
    // equal the empty one of now.
    if (sourceStampNow.isEmpty() || record->sourceStamp != sourceStampNow) return {};
    // Each family's answer from fontconfig is what puts the copy behind it, not in its place.
    if (!std::ranges::all_of(record->families, [this](const QString& f) { return record->drawn.contains(f); }))
        return {};
    return folder + QLatin1Char('/') + record->fontFile;
}

Found lookUp(const QString& folder)
{
    Found found;
    found.folder = folder;
    found.record = readRecord(folder);
    found.fingerprint = setupFingerprint();
    // Without a record there is no source to look at, and the stamp stays empty.
    if (found.record) found.sourceStampNow = fileStamp(found.record->source);
    return found;
}

QStringList captionFamilies()
{
    QStringList families{QStringLiteral("Arial")};
    for (const QString& f : {DialogUnits::dialogFont().family(), QApplication::font().family()})
        if (!f.isEmpty() && !families.contains(f)) families.append(f);
    return families;
}

// Maps each family to the one fontconfig picks for it; a family without an answer is absent from
// the result, and usableCopy then rejects a record that lacks it.
DrawnFamilies drawnFamilies(const QStringList& families)
{
    DrawnFamilies drawn;
    for (const QString& family : families) {
        // As Qt asks for a family with a sans-serif style hint: the family, then the generic one.
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        if (FcPattern* match = bestMatch(pattern)) {
            // The name points into the match, so it is copied before the match is destroyed.
            if (const char* name = patternText(match, FC_FAMILY)) drawn.insert(family, QString::fromUtf8(name));
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    return drawn;
}

namespace {

// Appends the copy as the last substitute, so installed fonts are tried first. If fontconfig
// answers "Arial" with "Liberation Sans" and Qt has no substitutes yet, the list becomes
// "Liberation Sans", then the copy. Where the family is itself installed, the answer is the same
// name and only the copy is added.
void putBehind(const QStringList& families, const DrawnFamilies& drawnWith)
{
    const QString copy = QLatin1String(kFamily);
    for (const QString& family : families) {
        QStringList substitutes = QFont::substitutes(family);
        if (substitutes.contains(copy)) continue;
        if (substitutes.isEmpty()) {
            // With nothing to find first, Qt would take the copy itself for the family.
            const QString drawn = drawnWith.value(family);
            if (!drawn.isEmpty() && drawn.compare(family, Qt::CaseInsensitive) != 0) substitutes.append(drawn);
        }
        substitutes.append(copy);
        QFont::removeSubstitutions(family);
        QFont::insertSubstitutions(family, substitutes);
    }
}

// Not a mere test: a font that does not carry exactly the one expected family is unregistered
// again, so a wrong file adds no families to the program. A negative id is Qt's sign that loading
// failed.
bool listedAsTheCopy(int id)
{
    if (id < 0) return false;
    if (QFontDatabase::applicationFontFamilies(id) == QStringList{QLatin1String(kFamily)}) return true;
    QFontDatabase::removeApplicationFont(id);
    return false;
}

}  // namespace

bool standBehind(const QString& copyPath, const QStringList& families, const DrawnFamilies& drawn)
{
    // The copy is the maker's own file in the user's cache: a regular file, not a link.
    const QFileInfo info(copyPath);
    // isFile() follows links, so a link to a regular file would pass without the second test.
    if (!info.isFile() || info.isSymLink() || !isCopyFileName(info.fileName())) return false;
    if (!listedAsTheCopy(QFontDatabase::addApplicationFont(copyPath))) {
        qCDebug(lcWindow) << "the caption font's copy could not be listed:" << copyPath;
        return false;
    }
    // Only after the font is registered, so that no substitution list names a family Qt does not
    // have.
    putBehind(families, drawn);
    return true;
}

bool standBehind(const QByteArray& copy, const QStringList& families, const DrawnFamilies& drawn)
{
    if (!listedAsTheCopy(QFontDatabase::addApplicationFontFromData(copy))) return false;
    putBehind(families, drawn);
    return true;
}

// `more` brings in texts that no widget holds at the moment. The casts are independent of each
// other, and each matching one adds its text.
QString charactersShownIn(const QWidget& root, const QStringList& more)
{
    std::set<char32_t> points;
    const auto take = [&points](const QWidget& w) {
        collectAbove7F(points, w.windowTitle());
        collectAbove7F(points, w.toolTip());
        if (const auto* label = qobject_cast<const QLabel*>(&w)) collectAbove7F(points, label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) collectAbove7F(points, button->text());
        if (const auto* group = qobject_cast<const QGroupBox*>(&w)) collectAbove7F(points, group->title());
        if (const auto* edit = qobject_cast<const QLineEdit*>(&w)) collectAbove7F(points, edit->text());
        if (const auto* list = qobject_cast<const QComboBox*>(&w))
            for (int i = 0; i < list->count(); ++i) collectAbove7F(points, list->itemText(i));
        if (const auto* text = qobject_cast<const QTextEdit*>(&w))
            collectAbove7F(points, text->document()->toPlainText());
    };
    take(root);
    // The search is recursive and includes hidden children, but not the root itself, which is why
    // that is taken first.
    for (const QWidget* w : root.findChildren<QWidget*>()) take(*w);
    for (const QString& s : more) collectAbove7F(points, s);
    return fromCodePoints(points);
}

// Only text edits are examined, because rich text can name families of its own for single
// fragments, beyond the document's default font.
QStringList familiesShownIn(const QWidget& root)
{
    QStringList families;
    const auto add = [&families](const QStringList& list) {
        for (const QString& f : list)
            if (!f.isEmpty() && !families.contains(f)) families.append(f);
    };
    for (const QTextEdit* text : root.findChildren<QTextEdit*>()) {
        const QTextDocument* document = text->document();
        add(document->defaultFont().families());
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                add(it.fragment().charFormat().fontFamilies().toStringList());
    }
    return families;
}

// Keeps the order of `a` and appends what is new in `b`. Duplicates within `a` stay, so toMake's
// comparison of sizes relies on lists without them.
QStringList mergedFamilies(const QStringList& a, const QStringList& b)
{
    QStringList out = a;
    for (const QString& f : b)
        if (!out.contains(f)) out.append(f);
    return out;
}

QString mergedCharacters(const QString& a, const QString& b)
{
    std::set<char32_t> points;
    for (char32_t c : codePoints(a)) points.insert(c);
    for (char32_t c : codePoints(b)) points.insert(c);
    return fromCodePoints(points);
}

// True for an empty `need`, whatever `have` holds.
bool covers(const QString& have, const QString& need)
{
    std::set<char32_t> points;
    for (char32_t c : codePoints(have)) points.insert(c);
    return std::ranges::all_of(codePoints(need), [&points](char32_t c) { return points.contains(c); });
}

// Decides whether the maker has to run and for what; nullopt means there is nothing to do. A
// recorded refusal counts as an answer, so a setup that yields no copy is not tried again until
// the setup, the families or the characters change.
std::optional<MakeRequest> toMake(const Found& found, const QStringList& families, const QString& shown,
                                  bool copyListed)
{
    if (shown.isEmpty() || found.folder.isEmpty()) return std::nullopt;
    const std::optional<Record>& r = found.record;
    if (!r) return MakeRequest{families, shown};
    const bool sameSetup = r->fingerprint == found.fingerprint && r->sourceStamp == found.sourceStampNow;
    const QStringList allFamilies = mergedFamilies(families, r->families);
    // A copy the start could not list (cut short, overwritten) is made again.
    const bool answered = r->fontFile.isEmpty() || copyListed;
    // The merged list is as long as the recorded one only if the dialog adds no family: {A, B}
    // against a recorded {A, C} gives three, not two.
    if (sameSetup && answered && allFamilies.size() == r->families.size() && covers(r->characters, shown))
        return std::nullopt;
    // Asks for the union, so a copy does not lose what an earlier one had. With "äö" recorded and
    // "éä" shown the request is "äéö", and a later start showing "äö" again needs no new copy.
    return MakeRequest{allFamilies, mergedCharacters(r->characters, shown)};
}

void keepCopyUp(const QString& maker, const QWidget& dialog, const QList<QFont>& fonts, const QStringList& laterTexts)
{
    const Found& found = captionFontAtStart();
    const std::optional<MakeRequest> request = toMake(found, mergedFamilies(captionFamilies(), familiesShownIn(dialog)),
                                                      charactersShownIn(dialog, laterTexts), captionFontCopyInUse());
    if (!request) return;
    if (!QDir().mkpath(found.folder)) {
        qCDebug(lcWindow) << "no cache folder for the caption font's copy:" << found.folder;
        return;
    }
    QProcess process;
    process.setProgram(maker);
    // The maker is a Qt program too and gets the platform plugin that the panel runs on, ahead of
    // its own options.
    process.setArguments(QStringList{QStringLiteral("-platform"), QGuiApplication::platformName()} +
                         makerArguments(found.folder, request->families, fonts, request->characters));
    // Its report is the record it leaves; its errors go where the panel's own go.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Detached, so the maker outlives both this local QProcess and the panel. Success says only
    // that it was started, not that a copy was made.
    if (!process.startDetached())
        qCDebug(lcWindow) << "the caption font's maker could not be started:" << maker;
    else
        qCDebug(lcWindow) << "the caption font's copy is being made for" << request->characters.size() << "characters";
}

void keepCopyUpOnceShown(const QString& maker, const QWidget& dialog, const QTimer* page, QList<QFont> fonts,
                         QStringList laterTexts)
{
    // The dialog is captured by reference, which holds because it is also the context object
    // below: Qt drops the call when the dialog is destroyed first.
    const auto keep = [maker, &dialog, fonts = std::move(fonts), laterTexts = std::move(laterTexts)] {
        keepCopyUp(maker, dialog, fonts, laterTexts);
    };
    // While the page timer still runs, the work waits for its timeout. The queued connection puts
    // it behind the slots called directly by that timeout, and the single shot keeps a repeating
    // timer from starting it again.
    if (page != nullptr && page->isActive())
        QObject::connect(page, &QTimer::timeout, &dialog, keep,
                         static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    else
        QTimer::singleShot(0, &dialog, keep);  // a queued call, not a timer
}

QStringList makerArguments(const QString& folder, const QStringList& families, const QList<QFont>& fonts,
                           const QString& characters)
{
    QStringList args{QStringLiteral("--folder"), folder};
    for (const QString& f : families) args << QStringLiteral("--family") << f;
    for (const QFont& f : fonts) {
        // In pixels: the maker draws into images, whose resolution is not the screen's.
        QFont sized(f);
        // A size in points is resolved here, on the panel's screen: 9 points at 96 dots per inch
        // become 12 pixels.
        sized.setPixelSize(QFontInfo(f).pixelSize());
        args << QStringLiteral("--font") << sized.toString();
    }
    args << QStringLiteral("--characters") << characters;
    return args;
}

}  // namespace pavona::captionfont
