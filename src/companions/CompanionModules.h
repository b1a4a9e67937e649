#pragma once

#include "companions/CompanionLibrary.h"
#include "companions/CompanionPlacement.h"
#include "companions/CompanionPreload.h"
#include "core/LanguageState.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace pavona {

enum class CompanionModule {
    RecordModule,  // recording, "QOZRecord.so"
    VoteModule,    // contest voting, "QOZVote.so"
    NetSetModule,  // network settings, "QOZNetSetMachine.so"
    AdModule,      // sing contest, "QOZAD.so"
};

// The module's file name inside the program folder.
[[nodiscard]] const char* companionFileName(CompanionModule module);
// The four file names, in the order the panel's start loads them.
[[nodiscard]] QStringList companionFileNames();

// The four companion modules of the panel and every call the panel makes into them. The caller
// decides the load order and which missing module is fatal. Each call looks its export up anew and
// returns whether it was made: false when the module is not loaded or lacks the export, in which
// case nothing happened. Everything runs on the UI thread.
class CompanionModules {
public:
    // folder: the absolute program folder; the modules are looked for there and nowhere else.
    // ahead: the modules' files being loaded ahead (CompanionPreload); a load never waits for it.
    explicit CompanionModules(QString folder, CompanionPreload ahead = {});
    ~CompanionModules();  // unloadAll()
    CompanionModules(const CompanionModules&) = delete;
    CompanionModules& operator=(const CompanionModules&) = delete;

    [[nodiscard]] const QString& folder() const { return folder_; }

    // Each loads its module once; true when it is loaded (also when it already was).
    [[nodiscard]] bool loadRecordModule() { return load(CompanionModule::RecordModule); }
    [[nodiscard]] bool loadVoteModule() { return load(CompanionModule::VoteModule); }
    [[nodiscard]] bool loadNetSetModule() { return load(CompanionModule::NetSetModule); }
    [[nodiscard]] bool loadAdModule() { return load(CompanionModule::AdModule); }

    // Unloads the loaded modules in the teardown order: recording, contest voting, sing contest,
    // network settings. (The device-access layer goes before them; it is the application's.)
    void unloadAll();

    [[nodiscard]] bool isLoaded(CompanionModule module) const { return library(module).isLoaded(); }
    [[nodiscard]] const CompanionLibrary& library(CompanionModule module) const;

    // Every module's optional "SetLanguage": the panel's language state, right after loading.
    bool setLanguage(CompanionModule module, Language language);

    // Recording module.
    // "OpenDlg": the module's result (nonzero: its window is now open), or nothing when the call
    // was not made.
    [[nodiscard]] std::optional<int> recordOpenDlg(int x, int y, int w, int h, const char* text, const char* name);
    [[nodiscard]] std::optional<int> recordOpenDlg(const RecordDlgOpenArgs& args);
    bool recordSetDlgPos(int x, int y);
    bool recordSetDlgPos(const ScreenPoint& pos) { return recordSetDlgPos(pos.x, pos.y); }
    bool recordShowDlgHide(int n);
    bool recordQuitRecDlg();
    // The recorder's optional calls.
    bool recordSetLanguage(Language language) { return setLanguage(CompanionModule::RecordModule, language); }
    // "IsRecording": whether a recording runs; nothing when the call was not made.
    [[nodiscard]] std::optional<bool> recordIsRecording();
    // "IsDlgOpen": whether the recording window is open (a window hidden with the panel is);
    // nothing when the call was not made.
    [[nodiscard]] std::optional<bool> recordIsDlgOpen();
    // "StartRecording": whether a recording runs afterwards.
    [[nodiscard]] std::optional<bool> recordStartRecording();
    bool recordStopRecording();
    // "SetSettingsFolder": where the recorder keeps its window's choices.
    bool recordSetSettingsFolder(const QString& folder);
    // "RecorderStatus": the recorder's JSON status text.
    [[nodiscard]] std::optional<QByteArray> recordRecorderStatus();

    // Contest-voting module.
    bool voteOpenDlg(const char* deviceText);
    bool voteShowDlgHide(int n);

    // Network-settings module.
    bool netSetMoveNetWindow(int left, int top, int right, int bottom);
    bool netSetMoveNetWindow(const WindowRect& r) { return netSetMoveNetWindow(r.left, r.top, r.right, r.bottom); }
    bool netSetHideNetWindow();
    bool netSetDestroyNetSetDlg();
    // Opens the network-settings window. Its button stays hidden, so the panel does not call this
    // yet; it is here for the caller that will show that button.
    bool netSetOpenNetWindow();

    // Sing-contest module.
    bool adOpenDlg();
    bool adCloseDlg();

private:
    [[nodiscard]] bool load(CompanionModule module);
    [[nodiscard]] CompanionLibrary& slot(CompanionModule module);

    template <typename Fn, typename... Args>
    bool call(CompanionModule module, const char* exportName, Args... args)
    {
        Fn* fn = library(module).function<Fn>(exportName);
        if (fn == nullptr) return false;
        fn(args...);
        return true;
    }

    QString folder_;
    std::array<CompanionLibrary, 4> libraries_;
    CompanionPreload ahead_;
};

}  // namespace pavona
