#include "window/Fonts.h"

#include "window/CaptionFont.h"
#include "window/FontconfigMatch.h"
#include "window/Logging.h"
#include "window/ThreadPlacement.h"
#include "window/WidgetControls.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>

namespace pavona {

namespace {

using C = ControlId;

constexpr ControlId kValueFont[] = {C::MonitorVolumeEdit, C::MusicVolumeEdit,  C::RecordVolumeEdit,
                                    C::EffectTypeEdit,    C::EffectVolumeEdit, C::DuckingThresholdEdit,
                                    C::DuckingSpeedEdit,  C::DuckingLevelEdit, C::RawCommandEdit};
constexpr ControlId kLabelFont[] = {
    C::MonitorVolumeLabel, C::MusicVolumeLabel,      C::RecordVolumeLabel, C::EffectTypeLabel,
    C::EffectVolumeLabel,  C::DuckingThresholdLabel, C::DuckingSpeedLabel, C::DuckingLevelLabel,
    C::MonitorMuteCheck,   C::MicMuteCheck,          C::MusicMuteCheck,    C::RecordMuteCheck,
    C::DuckingOffCheck,    C::FactoryResetButton,    C::RecordButton,      C::CloudConfigButton};
constexpr ControlId kLabelFontNotInEnglish[] = {
    C::SingContestButton, C::VoteButton, C::HelpButton,  C::Preset1Box,          C::Preset2Box,
    C::Preset3Box,        C::Preset4Box, C::PresetGroup, C::TargetLanguageLabel, C::SalesRegionLabel};
constexpr ControlId kLabelFontAfter[] = {C::MusicModeRadio, C::SingModeRadio, C::ChatModeRadio,
                                         C::StereoMixCheck, C::WorkModeGroup, C::HardwareOnlyGroup};

constexpr ControlId kListFontControl = C::MicModeList;

constexpr int kValueCellHeight = 24;
constexpr int kLabelCellHeight = 16;
constexpr int kListCellHeight = 16;
constexpr qreal kListCharacterWidth = 6.0;

// What fontconfig answers for "Arial" (bold, sans-serif): its configured metric-compatible
// stand-in (Liberation Sans, Nimbus Sans), where Qt's own fallback would take its default sans
// font, and the file it chose for it.
struct ArialStandIn {
    QString family;
    QString file;
    bool type1 = false;  // a Type 1 file: listing it again would cost what opening it costs
};

ArialStandIn fontconfigSubstitute()
{
    ArialStandIn standIn;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial:bold"));
    if (pattern == nullptr) return standIn;
    if (FcPattern* match = bestMatch(pattern)) {
        if (const char* name = patternText(match, FC_FAMILY)) standIn.family = QString::fromUtf8(name);
        if (const char* file = patternText(match, FC_FILE)) standIn.file = QFile::decodeName(file);
        if (const char* format = patternText(match, FC_FONTFORMAT))
            standIn.type1 = std::strcmp(format, "Type 1") == 0;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return standIn;
}

// What the start looks up off the UI thread: the stand-in, and the caption font's copy in the
// cache with the setup it has to match.
struct StartLookup {
    ArialStandIn standIn;
    captionfont::Found captions;
};

StartLookup lookUpAtStart()
{
    StartLookup found{fontconfigSubstitute(), {}};
    const QString folder = captionfont::cacheFolder();
    found.captions = captionfont::lookUp(folder.isEmpty() ? folder : folder + QLatin1String("/caption-font"));
    return found;
}

struct PendingLookup {
    std::future<StartLookup> result;
    std::thread thread;
    ~PendingLookup()
    {
        if (thread.joinable()) thread.join();
    }
};

PendingLookup& pendingLookup()
{
    static PendingLookup lookup;
    return lookup;
}

const StartLookup& startLookup()
{
    static const StartLookup found = [] {
        if (std::future<StartLookup>& lookup = pendingLookup().result; lookup.valid()) return lookup.get();
        return lookUpAtStart();
    }();
    return found;
}

bool& captionCopyUsed()
{
    static bool used = false;
    return used;
}

void useFontconfigSubstituteForArial()
{
    static const bool done = [] {
        const ArialStandIn& standIn = startLookup().standIn;
        if (standIn.family.isEmpty() || standIn.family == QLatin1String("Arial")) return true;
        QFont::insertSubstitution(QStringLiteral("Arial"), standIn.family);
        // Where a family comes in several files for one style, Qt draws with the one it listed
        // last, not the one fontconfig chose: here Nimbus Sans's Type 1 copy over the OpenType
        // file fontconfig answers, and a Type 1 font is decrypted whole when it is opened (0.8
        // against 0.1 ms, and its charstrings kept in memory). Listed again, fontconfig's file
        // is the one Qt takes.
        if (!standIn.file.isEmpty() && !standIn.type1 && QFontDatabase::addApplicationFont(standIn.file) < 0)
            qCDebug(lcWindow) << "fontconfig's file for \"Arial\" could not be listed:" << standIn.file;
        return true;
    }();
    (void)done;
}

// The caption font's copy behind the panel's families, where the cache holds one made for this
// setup; the system's CJK font otherwise.
void useCaptionFontCopy()
{
    static const bool done = [] {
        const captionfont::Found& found = startLookup().captions;
        const QString copy = found.usableCopy(captionfont::captionFamilies());
        if (!copy.isEmpty()) captionCopyUsed() = captionfont::standBehind(copy, found.record->families, found.record->drawn);
        qCDebug(lcWindow) << "caption font:" << (captionCopyUsed() ? copy : QStringLiteral("the system's"));
        return true;
    }();
    (void)done;
}

QFont arial(int pixelHeight)
{
    useFontconfigSubstituteForArial();
    useCaptionFontCopy();
    QFont f(QStringLiteral("Arial"));
    // Proportional, without serifs, for whichever family stands in for Arial.
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelHeight);
    f.setBold(true);
    return f;
}

void setFontOf(WidgetControls& controls, std::span<const ControlId> ids, const QFont& font)
{
    for (ControlId id : ids)
        if (QWidget* w = controls.widget(id)) w->setFont(font);
}

}  // namespace

void startFontLookup()
{
    PendingLookup& pending = pendingLookup();
    if (pending.result.valid()) return;
    try {
        std::packaged_task<StartLookup()> lookup([] {
            // The configuration Qt's font database then finds loaded.
            (void)FcInit();
            return lookUpAtStart();
        });
        std::future<StartLookup> result = lookup.get_future();
        pending.thread = std::thread(std::move(lookup));
        // Beside Qt's start rather than queued in front of it: on the UI thread's CPU its
        // fontconfig start (5 ms) held the UI thread in the run queue for as long.
        keepOffCallersCpu(pending.thread);
        pending.result = std::move(result);
    } catch (const std::system_error& e) {
        // No thread to spare: the fonts look it up when they are made, as without a start.
        qCDebug(lcWindow) << "font lookup not started ahead:" << e.what();
    }
}

void waitForFontLookup()
{
    if (const std::future<StartLookup>& lookup = pendingLookup().result; lookup.valid()) lookup.wait();
}

void useArialStandIn()
{
    useFontconfigSubstituteForArial();
}

const captionfont::Found& captionFontAtStart()
{
    return startLookup().captions;
}

bool captionFontCopyInUse()
{
    return captionCopyUsed();
}

PanelFonts::PanelFonts()
    : valueFont_(arial(kValueCellHeight)), labelFont_(arial(kLabelCellHeight)), listFont_(arial(kListCellHeight))
{
    // A fixed character width is a horizontal stretch in Qt's terms: the substitute's own
    // average width is scaled to 6 pixels.
    const qreal natural = QFontMetricsF(listFont_).averageCharWidth();
    if (natural > 0)
        listFont_.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * kListCharacterWidth / natural)), 1, 4000));
    qCDebug(lcWindow) << "\"Arial\" is drawn with" << QFontInfo(labelFont_).family();
}

void PanelFonts::apply(WidgetControls& controls, LanguageState language) const
{
    setFontOf(controls, kValueFont, valueFont_);
    for (ControlId id : kValueFont)
        if (auto* edit = qobject_cast<QLineEdit*>(controls.widget(id))) {
            edit->setAlignment(Qt::AlignCenter);
            // The box is barely taller than the digits; the frame's own margins would clip them.
            edit->setTextMargins(0, 0, 0, 0);
        }
    setFontOf(controls, kLabelFont, labelFont_);
    if (!language.isEnglish()) setFontOf(controls, kLabelFontNotInEnglish, labelFont_);
    setFontOf(controls, kLabelFontAfter, labelFont_);
    setFontOf(controls, std::span<const ControlId>(&kListFontControl, 1), listFont_);
}

std::span<const ControlId> PanelFonts::valueFontControls()
{
    return kValueFont;
}
std::span<const ControlId> PanelFonts::labelFontControls()
{
    return kLabelFont;
}
std::span<const ControlId> PanelFonts::labelFontControlsNotInEnglish()
{
    return kLabelFontNotInEnglish;
}
std::span<const ControlId> PanelFonts::labelFontControlsAfter()
{
    return kLabelFontAfter;
}

}  // namespace pavona
