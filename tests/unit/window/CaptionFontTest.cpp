// The caption font's copy: its record, when the panel may use it, the maker's cut and pixel
// check, and the panel drawing from it.
#include "window/CaptionFont.h"
#include "window/CaptionFontMaker.h"
#include "window/Fonts.h"

#include <QApplication>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QLabel>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextLayout>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <cstdio>
#include <cstdlib>

namespace pavona::captionfont {
namespace {

// Captions as the panel shows them, and a character it shows nowhere.
const QString kCaptions = QStringLiteral("设备已连接音量效果闪避：");
// Must stay out of kCaptions: the copy is expected to lack it, and the drawing test uses it to see
// the fallback to the system font.
const QString kNotACaption = QStringLiteral("龍");

// A record that parses, so that each bad case can spoil it in its own way. Every one of `families`
// has its partner in `drawn`; usableCopy() refuses the record once one is missing. The refusal
// stays empty because a record with both a font file and a refusal, or with neither, is not
// accepted.
Record aRecord()
{
    Record r;
    r.fingerprint = QStringLiteral("f1");
    r.source = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
    r.sourceIndex = 0;
    r.sourceStamp = QStringLiteral("5177387:1609150415.0:1058668:65024");
    r.families = {QStringLiteral("Arial"), QStringLiteral("MS Sans Serif"), QStringLiteral("Sans Serif")};
    r.drawn = {{QStringLiteral("Arial"), QStringLiteral("Nimbus Sans")},
               {QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")},
               {QStringLiteral("Sans Serif"), QStringLiteral("DejaVu Sans")}};
    r.characters = kCaptions;
    r.fontFile = QStringLiteral("captions-0123456789abcdef.ttf");
    return r;
}

// What a start finds when nothing has changed since aRecord() was made.
Found foundAtStart()
{
    // The fingerprint and the source stamp equal the record's, as usableCopy() demands. The tests
    // then change one thing at a time.
    Found found;
    found.folder = QStringLiteral("/cache/pavona/caption-font");
    found.record = aRecord();
    found.fingerprint = QStringLiteral("f1");
    found.sourceStampNow = aRecord().sourceStamp;
    return found;
}

// The family each character of `text` is drawn from in `font`.
QStringList drawnFrom(const QFont& font, const QString& text)
{
    QStringList families;
    // Each character is laid out alone, so it gets a font choice of its own and exactly one entry,
    // in the order of `text`. A character without a glyph run still adds an empty string, which
    // keeps the positions right for callers that use at(1). The loop goes by UTF-16 units, so the
    // text must hold no surrogate pairs.
    for (const QChar c : text) {
        QTextLayout layout(QString(c), font);
        layout.beginLayout();
        (void)layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        families.append(runs.isEmpty() ? QString() : runs.first().rawFont().familyName());
    }
    return families;
}

// A size in pixels, not points, keeps the glyphs independent of the screen's resolution.
QFont arialLike(int pixels, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// parseRecord() takes the whole text or nothing: a missing field, a repeated one or an unknown one
// and no record comes back. Code behind it can therefore count on having either a font file or a
// refusal, never both.
TEST(CaptionFontRecord, RoundTripsAndTakesNothingButTheMakersFormat)
{
    const Record r = aRecord();
    EXPECT_EQ(parseRecord(formatRecord(r)), r);
    // The second kind of record: the maker found that no copy can be used and stored the reason in
    // place of a file name.
    Record refused = aRecord();
    refused.fontFile.clear();
    refused.refusal = QStringLiteral("the copy draws differently: Arial at 9 pixels");
    EXPECT_EQ(parseRecord(formatRecord(refused)), refused);

    // replace() changes the array it is called on, hence the copies of `good`. A replace() that
    // finds nothing would leave a good text, which parses and fails the test, so a change to the
    // format shows up here. The cut-off case drops just the final line break: a last line without
    // one counts as incomplete even when all its characters are there.
    const QByteArray good = formatRecord(r);
    const struct {
        const char* what;
        QByteArray text;
    } bad[] = {
        {"another header", QByteArray(good).replace("pavona-caption-font 1", "pavona-caption-font 2")},
        {"no fingerprint", QByteArray(good).replace("fingerprint f1\n", "")},
        {"no family", QByteArray(good).replace("family Arial\nfamily MS Sans Serif\nfamily Sans Serif\n", "")},
        {"a font and a refusal", good + "refusal why\n"},
        {"neither", QByteArray(good).replace("font captions-0123456789abcdef.ttf\n", "")},
        {"a path for the font", QByteArray(good).replace("captions-0123456789abcdef.ttf", "../../../etc/passwd")},
        {"a name the maker does not give",
         QByteArray(good).replace("captions-0123456789abcdef.ttf", "captions-0123456789ABCDEF.ttf")},
        {"a field twice", good + "fingerprint f2\n"},
        {"an unknown field", good + "colour red\n"},
        {"a negative face", QByteArray(good).replace("index 0", "index -1")},
        {"a drawn family without its partner",
         QByteArray(good).replace("drawn Sans Serif\tDejaVu Sans", "drawn Sans Serif")},
        {"a drawn family it does not stand behind", good + "drawn Noto Sans\tNoto Sans\n"},
        {"a cut-off last line", good.chopped(1)},
        {"far too long", good + "characters " + QByteArray(300 * 1024, 'x') + '\n'},
    };
    for (const auto& b : bad) EXPECT_FALSE(parseRecord(b.text)) << b.what;

    QTemporaryDir folder;
    Record broken = aRecord();
    // Written out as it is, the line break would end the characters and start a `font` line of its
    // own, naming another file. writeRecord() has to refuse before anything appears under the
    // record's name.
    broken.characters = QStringLiteral("设\nfont captions-ffffffffffffffff.ttf");
    QString error;
    EXPECT_FALSE(writeRecord(folder.path(), broken, &error));
    EXPECT_FALSE(QFile::exists(folder.filePath(QLatin1String(kRecordFile))));
    ASSERT_TRUE(writeRecord(folder.path(), r, &error)) << qPrintable(error);
    EXPECT_EQ(readRecord(folder.path()), r);

    // A FIFO in the record's place is no record, and reading it does not wait for a writer.
    QTemporaryDir fifoFolder;
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoFolder.filePath(QLatin1String(kRecordFile))).constData(), 0600), 0);
    EXPECT_FALSE(readRecord(fifoFolder.path()));
    EXPECT_FALSE(writeRecord(fifoFolder.path(), r, &error)) << "a FIFO is not written over";
}

// usableCopy() gives the copy's path, or an empty string when any condition fails. The families
// asked for may be fewer than the record's, but each of them must be in it: three recorded and two
// asked is fine, a fourth is not.
TEST(CaptionFontFound, TheCopyIsUsedOnlyUnderTheSetupItWasCheckedIn)
{
    Found found = foundAtStart();
    const QStringList panel = aRecord().families;
    EXPECT_EQ(found.usableCopy(panel), QStringLiteral("/cache/pavona/caption-font/captions-0123456789abcdef.ttf"));
    // A page's family added later is fine; a family of the panel's it was not checked for is not.
    EXPECT_FALSE(found.usableCopy({QStringLiteral("Arial"), QStringLiteral("Sans Serif")}).isEmpty());
    EXPECT_TRUE(found.usableCopy(panel + QStringList{QStringLiteral("Noto Sans")}).isEmpty());

    // The copy has a record of its own, so changing `other` leaves `found` as the good start for
    // the next case. Assigning `found` again undoes the previous change.
    Found other = found;
    other.fingerprint = QStringLiteral("f2");  // a font installed, a library upgraded
    EXPECT_TRUE(other.usableCopy(panel).isEmpty());
    other = found;
    other.sourceStampNow = QStringLiteral("5177388:1700000000.0:1058668:65024");  // the font file replaced
    EXPECT_TRUE(other.usableCopy(panel).isEmpty());
    other.sourceStampNow.clear();  // or gone
    EXPECT_TRUE(other.usableCopy(panel).isEmpty());
    other = found;
    other.record->fontFile.clear();
    other.record->refusal = QStringLiteral("no character falls back to another font");
    EXPECT_TRUE(other.usableCopy(panel).isEmpty());
    other = found;
    other.record->drawn.remove(QStringLiteral("MS Sans Serif"));  // would put the copy in its place
    EXPECT_TRUE(other.usableCopy(panel).isEmpty());
    other = found;
    other.folder.clear();
    EXPECT_TRUE(other.usableCopy(panel).isEmpty());
}

// toMake() gives the characters and families to ask the maker for, or nothing. Its last argument
// tells whether this start could list the copy. Whatever it asks for is merged with what the
// record already has, because a new copy takes the place of the old one and must still cover the
// captions of other states.
TEST(CaptionFontFound, AskForACopyOnlyWhereTheRecordDoesNotAnswerAlready)
{
    Found found = foundAtStart();
    const QStringList panel = aRecord().families;

    // Both characters are in the record already and the copy is in use, so there is nothing to ask
    // for.
    EXPECT_FALSE(toMake(found, panel, QStringLiteral("设备"), true));
    EXPECT_FALSE(toMake(found, panel, QString(), true)) << "nothing beyond ASCII shown";
    Found refused = found;
    refused.record->fontFile.clear();
    refused.record->refusal = QStringLiteral("the copy draws differently: Arial at 9 pixels");
    // The copy is not in use here either, as a refusal has none. Without this rule each start
    // would run the maker again only to get the same refusal.
    EXPECT_FALSE(toMake(refused, panel, kCaptions, false)) << "a refusal stands until something changes";

    // A copy the start could not list: made again.
    const auto broken = toMake(found, panel, QStringLiteral("设备"), false);
    ASSERT_TRUE(broken);
    EXPECT_TRUE(covers(broken->characters, kCaptions));

    // Characters of another state: made again with the ones before.
    const auto more = toMake(found, panel, QStringLiteral("設備"), true);
    ASSERT_TRUE(more);
    // 設 and 備 are not in the record, which has 设 and 备. The request must hold both pairs; with the
    // new ones alone, the next copy would lack the captions it had before.
    EXPECT_TRUE(covers(more->characters, kCaptions + QStringLiteral("設備")));
    EXPECT_EQ(more->families, panel);
    // A page's family: added behind the panel's.
    const auto page = toMake(found, panel + QStringList{QStringLiteral("sans-serif")}, QStringLiteral("设"), true);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->families, panel + QStringList{QStringLiteral("sans-serif")});
    // Another setup: made again, for the same characters.
    Found changed = refused;
    // Built from `refused`, so this also shows that a changed fingerprint lifts a refusal. Just 设
    // is shown now, yet the recorded captions are all asked for again.
    changed.fingerprint = QStringLiteral("f2");
    const auto again = toMake(changed, panel, QStringLiteral("设"), false);
    ASSERT_TRUE(again);
    EXPECT_TRUE(covers(again->characters, kCaptions));
    Found none = found;
    none.record.reset();
    // With no record there is nothing to merge, and the request is exactly what is shown.
    EXPECT_EQ(toMake(none, panel, QStringLiteral("设"), false).value().characters, QStringLiteral("设"));
    none.folder.clear();
    EXPECT_FALSE(toMake(none, panel, QStringLiteral("设"), false)) << "no cache folder";
}

TEST(CaptionFontShown, CharactersAndFamiliesOfWhatTheWidgetsShow)
{
    QWidget root;
    root.setWindowTitle(QStringLiteral("QOZ R71 控制面板 1.0"));
    auto* label = new QLabel(QStringLiteral("音量: 7"), &root);
    label->setToolTip(QStringLiteral("提示"));
    auto* list = new QComboBox(&root);
    list->addItems({QStringLiteral("唱歌"), QStringLiteral("Chat")});
    auto* page = new QTextBrowser(&root);
    page->setHtml(QStringLiteral("<p style=\"font-family: sans-serif\">闪避 · 1–8</p>"));
    // Each character beyond ASCII is expected once, in code point order, from · (U+00B7) to 音
    // (U+97F3); Latin letters and digits are left out. No two sources share a character of these:
    // 提示 comes only from the tool tip, 唱歌 only from the list, 设备已连接 only from the texts passed in.
    // A source that is passed over therefore leaves a visible gap.
    EXPECT_EQ(charactersShownIn(root, {QStringLiteral("设备已连接")}),
              QStringLiteral("·–制唱备已接控提板歌示设连避量闪面音"));
    EXPECT_TRUE(familiesShownIn(root).contains(QStringLiteral("sans-serif")));
    // The first list keeps its order, and "b", which is in both, is not added twice. The
    // parentheses around the expected list keep the macro from splitting it at its commas.
    EXPECT_EQ(
        mergedFamilies({QStringLiteral("Arial"), QStringLiteral("b")}, {QStringLiteral("b"), QStringLiteral("c")}),
        (QStringList{QStringLiteral("Arial"), QStringLiteral("b"), QStringLiteral("c")}));
}

// fontconfig's current configuration replaced by one over a folder of the test's own, and put
// back afterwards.
class CaptionFontFingerprint : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(QDir().mkpath(folder_.filePath(QStringLiteral("fonts/truetype"))));
        conf_ = folder_.filePath(QStringLiteral("fonts.conf"));
        QFile conf(conf_);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        // The cache folder lies beside `fonts`, not in it, so cache files written by fontconfig do
        // not change the times of the folders under test.
        conf.write("<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig><dir>" +
                   QFile::encodeName(folder_.filePath(QStringLiteral("fonts"))) + "</dir><cachedir>" +
                   QFile::encodeName(folder_.filePath(QStringLiteral("cache"))) + "</cachedir></fontconfig>\n");
        // Closed before load(), which reads the file by its path: until then the text may still
        // sit in QFile's buffer.
        conf.close();
        // Null stands for the current configuration, and the call takes a counted reference to it.
        // This must come before load(): setting another configuration drops the library's
        // reference, and the old one could be freed before TearDown() puts it back.
        saved_ = FcConfigReference(nullptr);
        load();
    }
    void TearDown() override
    {
        // Set back first and released second, so that the reference from SetUp() keeps the old
        // configuration alive until it is current again.
        FcConfigSetCurrent(saved_);
        FcConfigDestroy(saved_);
    }
    // Builds a new configuration on each call, so a test that changed the file calls this again to
    // make the file's present state the current one.
    void load()
    {
        FcConfig* config = FcConfigCreate();
        ASSERT_TRUE(FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(QFile::encodeName(conf_).constData()),
                                         FcTrue));
        ASSERT_TRUE(FcConfigSetCurrent(config));
        FcConfigDestroy(config);  // the current configuration holds its own reference
    }
    // Sets access and modification time alike, in whole seconds. Two states can thus be given the
    // same time on purpose, and no test has to wait for the clock to move on.
    static void setTime(const QString& path, long seconds)
    {
        const utimbuf t{seconds, seconds};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &t), 0);
    }
    QTemporaryDir folder_;
    QString conf_;
    FcConfig* saved_ = nullptr;
};

TEST_F(CaptionFontFingerprint, ChangesWithAFolderUnderTheFontFoldersOrAConfigurationFile)
{
    const QString first = setupFingerprint();
    EXPECT_EQ(first.size(), 64);
    EXPECT_EQ(setupFingerprint(), first) << "nothing changed";
    // A font package's folder, two levels down: its parent's time changes as well, so both are
    // set back; the walk must see the new folder itself.
    const QString truetype = folder_.filePath(QStringLiteral("fonts/truetype"));
    setTime(truetype, 1000000000);
    const QString before = setupFingerprint();
    ASSERT_TRUE(QDir().mkpath(truetype + QStringLiteral("/noto")));
    setTime(truetype, 1000000000);
    EXPECT_NE(setupFingerprint(), before);
    const QString withFolder = setupFingerprint();
    // No byte of the file changes, just its times, so the fingerprint has to take these in.
    // withFolder was read before this step and after the new font folder, which leaves the
    // configuration file as the one difference.
    setTime(conf_, 1200000000);
    load();
    EXPECT_NE(setupFingerprint(), withFolder) << "a configuration file edited";
}

// The real cut and check, against the CJK font the install script puts in (wqy-microhei).
class CaptionFontMaking : public testing::Test {
protected:
    void SetUp() override
    {
        // In this style the child of EXPECT_EXIT is the test program started afresh. It runs this
        // set-up and the test body again up to the statement, so source_ is filled in there too,
        // and fonts the child adds never reach the parent process.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        useArialStandIn();
        source_ = sourceFaceFor(arialLike(16, true), kCaptions);
        // A fatal failure in SetUp() keeps gtest from running the test body, so the tests may use
        // source_ without checking it.
        ASSERT_TRUE(source_) << "no CJK font behind \"Arial\"";
        ASSERT_TRUE(source_->file.endsWith(QLatin1String("wqy-microhei.ttc"))) << qPrintable(source_->file);
        EXPECT_EQ(source_->characters, kCaptions);
    }
    // The auto-hinter's sample characters go in with the captions because the hinting of the
    // caption glyphs depends on them, as the refusal test below shows. The same set serves for
    // cutting the copy and for checking it; a check for more characters than were cut would ask
    // for glyphs the copy lacks.
    CheckSetup setup() const
    {
        return {{QStringLiteral("Arial"), QStringLiteral("Sans Serif")},
                {arialLike(16, true)},
                mergedCharacters(kCaptions, autoHinterCharacters())};
    }
    std::optional<SourceFace> source_;
};

TEST_F(CaptionFontMaking, TheCopyHoldsTheCaptionsUnderItsOwnNameAndDrawsThemAsTheSystemFont)
{
    QString error;
    // A .ttc file can hold several faces, so the path alone does not name one and the index has to
    // go with it.
    const std::optional<QByteArray> copy =
        cutCopy(source_->file, source_->index, source_->style, setup().characters, &error);
    ASSERT_TRUE(copy) << qPrintable(error);
    EXPECT_LT(copy->size(), 200 * 1024) << "a few hundred glyphs of a 5 MB font";
    // A raw font made from the bytes has no fallback behind it: supportsCharacter() answers for
    // the copy alone, which a QFont could not show.
    const QRawFont raw(*copy, 16);
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(raw.familyName(), QStringLiteral("Pavona Captions"));
    for (const uint c : setup().characters.toUcs4()) EXPECT_TRUE(raw.supportsCharacter(c)) << c;
    // The copy has an "A" of its own. That gives the check in the child its point: Latin text must
    // keep its earlier font although the copy could draw it.
    EXPECT_TRUE(raw.supportsCharacter(U'A'));
    EXPECT_FALSE(raw.supportsCharacter(kNotACaption.toUcs4().first()));

    // Runs in a child because checkCopy() puts the copy behind the families, and that must not
    // reach other tests. drawnFamilies() is an argument, so it is worked out before checkCopy()
    // begins and tells what was drawn without the copy. In `other`, entry 0 is the "A" and entry 1
    // the character the copy lacks. The exit code carries the verdict, while the text on stderr
    // shows up in gtest's failure message.
    EXPECT_EXIT(
        {
            const QString difference = checkCopy(*copy, setup(), drawnFamilies(setup().families));
            if (!difference.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(difference));
            // The captions now come from the copy; Latin text keeps its font, and a character
            // the copy lacks still falls back to the system font.
            const QStringList caption = drawnFrom(arialLike(16, true), QStringLiteral("设效"));
            const QStringList other = drawnFrom(arialLike(16, true), QStringLiteral("A") + kNotACaption);
            if (caption != QStringList{QStringLiteral("Pavona Captions"), QStringLiteral("Pavona Captions")} ||
                other.at(0) == QStringLiteral("Pavona Captions") || other.at(1) != source_->family)
                std::fprintf(stderr, "drawn from %s / %s\n", qPrintable(caption.join(',')),
                             qPrintable(other.join(',')));
            std::_Exit(difference.isEmpty() && caption.value(0) == QStringLiteral("Pavona Captions") &&
                               other.at(1) == source_->family && other.at(0) != QStringLiteral("Pavona Captions")
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(CaptionFontMaking, TheCheckRefusesACopyThatDrawsDifferently)
{
    // Without the auto-hinter's sample characters the copy's glyphs are hinted to other zones.
    QString error;
    // Cutting succeeds, as all the captions are there; the fault is in the pixels alone and only
    // checkCopy() can find it.
    const std::optional<QByteArray> unhinted =
        cutCopy(source_->file, source_->index, source_->style, kCaptions, &error);
    ASSERT_TRUE(unhinted) << qPrintable(error);
    // The check is narrowed to the captions as well. The refusal then comes from how these are
    // drawn, not from sample characters that were never cut in.
    CheckSetup captionsOnly = setup();
    captionsOnly.characters = kCaptions;
    // Only the start of the message is compared, since the rest may name a family and a size, as
    // in "Arial at 9 pixels".
    EXPECT_EXIT(std::_Exit(checkCopy(*unhinted, captionsOnly, drawnFamilies(captionsOnly.families))
                                   .startsWith(QLatin1String("the copy draws differently"))
                               ? 0
                               : 1),
                testing::ExitedWithCode(0), "");
}

TEST(CaptionFontCopy, OnlyTheMakersOwnFileIsListed)
{
    QTemporaryDir folder;
    // The name has the maker's form, "captions-", 16 lower-case hex digits and ".ttf", so it is
    // the content that gets this file refused.
    const QString garbage = folder.filePath(QStringLiteral("captions-00000000000000aa.ttf"));
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray(4096, '\x7f'));
    g.close();
    const QStringList families{QStringLiteral("Arial")};
    // Read before the first call, because QFont's substitutes are shared by the whole process and
    // an earlier test may have added some. The comparison at the end shows that a refused file
    // leaves no entry behind.
    const QStringList before = QFont::substitutes(QStringLiteral("Arial"));
    EXPECT_FALSE(standBehind(garbage, families, {})) << "not a font";
    const QString link = folder.filePath(QStringLiteral("captions-00000000000000bb.ttf"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), link));
    EXPECT_FALSE(standBehind(link, families, {})) << "a link";
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                            folder.filePath(QStringLiteral("captions-00000000000000cc.ttf"))));
    EXPECT_FALSE(standBehind(folder.filePath(QStringLiteral("captions-00000000000000cc.ttf")), families, {}))
        << "another family";
    EXPECT_FALSE(standBehind(folder.filePath(QStringLiteral("DejaVuSans.ttf")), families, {}))
        << "a name the maker does not give";
    EXPECT_EQ(QFont::substitutes(QStringLiteral("Arial")), before);
}

// The maker as the panel starts it, and the panel's next start drawing from what it left.
TEST(CaptionFontMaker, LeavesACopyThatTheNextStartDrawsFrom)
{
    QTemporaryDir cache;
    // The probe later gets `cache` as its XDG_CACHE_HOME, so the rest of this path must be the one
    // a start looks under. Otherwise it would find no record and answer "system".
    const QString folder = cache.filePath(QStringLiteral("pavona/caption-font"));
    QProcess maker;
    // The application's own font is passed along with the two fixed families, since usableCopy()
    // turns a copy down for any family its record does not list.
    maker.start(QStringLiteral(PAVONA_BIN_DIR "/pavona-caption-font"),
                {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--folder"), folder,
                 QStringLiteral("--family"), QStringLiteral("Arial"), QStringLiteral("--family"),
                 QStringLiteral("MS Sans Serif"), QStringLiteral("--family"), QApplication::font().family(),
                 QStringLiteral("--characters"), kCaptions});
    ASSERT_TRUE(maker.waitForFinished(120000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().constData();
    const std::optional<Record> record = readRecord(folder);
    ASSERT_TRUE(record);
    // A readable record can also be a refusal, which names no file; the message then gives the
    // maker's reason.
    ASSERT_FALSE(record->fontFile.isEmpty()) << qPrintable(record->refusal);
    EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + record->fontFile));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions{});

    // What a start with this cache draws the captions from.
    const auto startDrawsFrom = [&cache] {
        // Every call is a new process, so each answer comes from the record as it is in the cache
        // at that moment. A probe that hangs or fails gives an empty string, which matches none of
        // the expected answers.
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(CAPTION_FONT_PROBE), {QStringLiteral("设效")});
        if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return QString();
        return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    };
    // One family for each of the two characters the probe was given.
    EXPECT_EQ(startDrawsFrom(), QStringLiteral("copy: Pavona Captions,Pavona Captions"));

    // A second maker while the first works: it leaves the folder alone.
    const int lock = ::open(QFile::encodeName(folder + QStringLiteral("/caption-font.lock")).constData(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    QProcess second;
    second.start(maker.program(), maker.arguments());
    ASSERT_TRUE(second.waitForFinished(60000));
    // The same command ended with 0 while the lock was free, so the 3 comes from the lock.
    EXPECT_EQ(second.exitCode(), 3);
    ::close(lock);

    // The source file is not what it was cut from: the start uses the system font.
    Record stale = *record;
    // Just the stamp is changed; the copy and its name stay in place. The "system" answer below
    // therefore shows that the start compares the stamp with the real font file and does not go by
    // the copy being there.
    stale.sourceStamp = QStringLiteral("1:1.0:1:1");
    QString error;
    ASSERT_TRUE(writeRecord(folder, stale, &error));
    EXPECT_EQ(startDrawsFrom(), QStringLiteral("system: WenQuanYi Micro Hei,WenQuanYi Micro Hei"));
}

}  // namespace
}  // namespace pavona::captionfont
