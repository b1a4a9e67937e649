#include "companions/RecordButtonCaption.h"

namespace pavona {

std::string_view recordButtonCaption(int openResult, const LanguageState& language)
{
    const bool open = openResult != 0;
    if (language.isEnglish()) return open ? "Record<<" : "Record>>";
    return open ? "录音界面<<" : "录音界面>>";
}

}  // namespace pavona
