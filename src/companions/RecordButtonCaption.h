#pragma once

#include "companions/CompanionPlacement.h"
#include "core/LanguageState.h"

#include <optional>
#include <string_view>

namespace pavona {

class CompanionModules;

// Caption of the recording button after "OpenDlg" returned openResult: nonzero means the recording
// window is now open. UTF-8; the caller shows it through the item-text service, which converts the
// Chinese text in the traditional state. The view is of a NUL-terminated literal.
[[nodiscard]] std::string_view recordButtonCaption(int openResult, const LanguageState& language);

// The recording button and the recorder's window kept in step. The window can close itself (its
// close box) and the module cannot call the panel, so the panel asks the module ("IsDlgOpen") once
// a second and before it acts on a click. A module without that export is only told of clicks, and
// the caption follows the results of "OpenDlg" alone.
//
// Each call returns the caption to show when it changes what the button should say, and nothing
// when the button's caption stays as it is.
class RecordButton {
public:
    // The button starts with the template's caption, which offers to open the window.
    RecordButton(CompanionModules& modules, LanguageState language) : modules_(modules), language_(language) {}

    // Whether the caption shown now says the window is open ("<<").
    [[nodiscard]] bool showsOpen() const { return showsOpen_; }

    // The caption for a window that opened or closed since the caption was set.
    [[nodiscard]] std::optional<std::string_view> follow();

    // A click does what the caption says: open the window when it offers ">>", close it when it
    // offers "<<". When the window has already done so on its own, the click only brings the
    // caption up to date; otherwise "OpenDlg" toggles the window and its result is the caption.
    [[nodiscard]] std::optional<std::string_view> click(const RecordDlgOpenArgs& args);

    // "QuitRecDlg": closes the window and ends a recording; ">>" once the call was made.
    [[nodiscard]] std::optional<std::string_view> quit();

private:
    [[nodiscard]] std::string_view show(bool open);

    CompanionModules& modules_;
    LanguageState language_;
    bool showsOpen_ = false;
};

}  // namespace pavona
