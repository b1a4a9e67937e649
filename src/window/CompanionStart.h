#pragma once

#include "core/LanguageState.h"

#include <QString>

class QWidget;

namespace pavona {

class CompanionModules;
class MessageService;
class TextService;

// The companion modules the panel cannot run without, in their order: recording, contest voting,
// network settings. Each is told the language state (the recorder also the settings folder). A
// missing one is told in its own message box over `owner`, and the start ends: false.
[[nodiscard]] bool loadRequiredCompanions(CompanionModules& modules, TextService& textService, MessageService& messages,
                                          QWidget* owner, const LanguageState& language, const QString& settingsDir);

// The caption of a plain message box: the program's own name.
[[nodiscard]] QString programBaseName();

}  // namespace pavona
