/*
 * Keeps the recording button's caption in step with the recorder's window: a new caption goes
 * through show(), which also stores the state that the next follow() compares the module's answer
 * with.
 */
#include "companions/RecordButtonCaption.h"

#include "companions/CompanionModules.h"

namespace pavona {

std::string_view recordButtonCaption(int openResult, const LanguageState& language)
{
    const bool open = openResult != 0;
    if (language.isEnglish()) return open ? "Record<<" : "Record>>";
    return open ? "录音界面<<" : "录音界面>>";
}

std::string_view RecordButton::show(bool open)
{
    showsOpen_ = open;
    return recordButtonCaption(open ? 1 : 0, language_);
}

std::optional<std::string_view> RecordButton::follow()
{
    const std::optional<bool> open = modules_.recordIsDlgOpen();
    if (!open || *open == showsOpen_) return std::nullopt;
    return show(*open);
}

std::optional<std::string_view> RecordButton::click(const RecordDlgOpenArgs& args)
{
    // The caption offered the opposite of the window's state; the window got there by itself.
    if (const std::optional<std::string_view> caughtUp = follow()) return caughtUp;
    // Reached only when the caption matches the window or the module cannot tell. With showsOpen_
    // false and a result of 1, the window has opened and the caption turns to "<<".
    const std::optional<int> open = modules_.recordOpenDlg(args);
    if (!open) return std::nullopt;
    return show(*open != 0);
}

std::optional<std::string_view> RecordButton::quit()
{
    if (!modules_.recordQuitRecDlg()) return std::nullopt;
    return show(false);
}

}  // namespace pavona
