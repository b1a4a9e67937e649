/*
 * Loads the panel's companion modules one after another, handing each the language state as soon
 * as it is loaded, and stops at the first that fails to load; programBaseName() supplies the
 * caption for the last module's error box.
 */
#include "window/CompanionStart.h"

#include "companions/CompanionModules.h"
#include "text/MessageService.h"
#include "text/TextService.h"
#include "text/Texts.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace pavona {

// The setters' results are discarded, so only a failed load returns false. Modules loaded before
// the failure are not unloaded here: when voting fails, recording is already loaded and set up.
bool loadRequiredCompanions(CompanionModules& modules, TextService& textService, MessageService& messages, QWidget* owner,
                            const LanguageState& language, const QString& settingsDir)
{
    if (!modules.loadRecordModule()) {
        textService.ShowMessage(owner, textService.pick(texts::kRecordModuleMissing, texts::kRecordModuleMissingEnglish));
        return false;
    }
    (void)modules.recordSetLanguage(language.language());
    (void)modules.recordSetSettingsFolder(settingsDir);
    if (!modules.loadVoteModule()) {
        textService.ShowMessage(owner, textService.pick(texts::kVoteModuleMissing, texts::kVoteModuleMissingEnglish));
        return false;
    }
    (void)modules.setLanguage(CompanionModule::VoteModule, language.language());
    if (!modules.loadNetSetModule()) {
        // A plain box: neither converted nor captioned by language.
        messages.showMessageBox(owner, textService.pick(texts::kNetSetModuleMissing, texts::kNetSetModuleMissingEnglish),
                                programBaseName());
        return false;
    }
    (void)modules.setLanguage(CompanionModule::NetSetModule, language.language());
    return true;
}

QString programBaseName()
{
    // Needs the QCoreApplication object to exist. Only the last suffix is cut: a program file
    // "panel.test.bin" gives "panel.test".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace pavona
