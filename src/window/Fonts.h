#pragma once

#include "core/ControlId.h"
#include "core/LanguageState.h"
#include "window/CaptionFont.h"

#include <QFont>

#include <span>

namespace pavona {

class WidgetControls;

// fontconfig's first load (its configuration files and caches) and its answer for "Arial", worked
// out on a thread of their own while the display connection is made, so that the panel's fonts do
// not wait for them. fontconfig reads the environment and the locale while it loads: start it
// once both are settled, and change neither before waitForFontLookup() has returned. Without a
// start, the fonts look the answer up themselves.
void startFontLookup();
void waitForFontLookup();

// The panel's stand-in for "Arial" listed with Qt, as the panel's fonts list it; for programs
// that draw as the panel does without its fonts.
void useArialStandIn();

// What the start found of the caption font's copy in the cache, and whether the panel's fonts
// draw with it (captionfont::standBehind).
[[nodiscard]] const captionfont::Found& captionFontAtStart();
[[nodiscard]] bool captionFontCopyInUse();

// The panel's three fonts. "Arial" is asked for; fontconfig answers with its metric-compatible
// substitute, and Qt draws the Chinese glyphs from the installed CJK font. No font is shipped.
class PanelFonts {
public:
    PanelFonts();

    [[nodiscard]] const QFont& ValueFont() const { return valueFont_; }  // cell height 24 px, bold
    [[nodiscard]] const QFont& LabelFont() const { return labelFont_; }  // 16 px, bold
    [[nodiscard]] const QFont& ListFont() const { return listFont_; }    // 16 px, characters 6 px wide

    // Applies the fonts to the controls of the language state; value boxes show their number
    // centred.
    void apply(WidgetControls& controls, LanguageState language) const;

    // The controls each font goes to. The label font's second list is left out in the English
    // state, where those controls keep the dialog font.
    [[nodiscard]] static std::span<const ControlId> valueFontControls();
    [[nodiscard]] static std::span<const ControlId> labelFontControls();
    [[nodiscard]] static std::span<const ControlId> labelFontControlsNotInEnglish();
    [[nodiscard]] static std::span<const ControlId> labelFontControlsAfter();

private:
    QFont valueFont_;
    QFont labelFont_;
    QFont listFont_;
};

}  // namespace pavona
