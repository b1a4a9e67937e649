/*
 * Holds the companion libraries, one slot per module, and turns the panel's requests into calls of
 * their exports. load() fills a slot and the wrappers look the export up in that slot at each
 * call, so a module that is absent costs only its own features. Wrappers returning std::optional
 * give nullopt when the export cannot be found, which keeps that case apart from the module's own
 * answer. unloadAll() empties the slots in a fixed order and also runs from the destructor.
 */
#include "companions/CompanionModules.h"

#include <pavona/companion_abi.h>

#include <cstddef>
#include <utility>

namespace pavona {

namespace {

// The enumerator's value is the slot number in libraries_, so the enum must stay within the
// array's size; at() throws beyond it.
[[nodiscard]] constexpr std::size_t indexOf(CompanionModule module)
{
    return static_cast<std::size_t>(module);
}

// Modules receive a text for every text argument, never a null pointer.
[[nodiscard]] const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

}  // namespace

const char* companionFileName(CompanionModule module)
{
    switch (module) {
        case CompanionModule::RecordModule:
            return "QOZRecord.so";
        case CompanionModule::VoteModule:
            return "QOZVote.so";
        case CompanionModule::NetSetModule:
            return "QOZNetSetMachine.so";
        case CompanionModule::AdModule:
            return "QOZAD.so";
    }
    // Reached only by a value outside the enum. The empty name is then refused by CompanionLibrary
    // as not a bare file name.
    return "";
}

QStringList companionFileNames()
{
    QStringList names;
    for (CompanionModule module : {CompanionModule::RecordModule, CompanionModule::VoteModule,
                                   CompanionModule::NetSetModule, CompanionModule::AdModule})
        names.append(QString::fromLatin1(companionFileName(module)));
    return names;
}

CompanionModules::CompanionModules(QString folder, CompanionPreload ahead)
    : folder_(std::move(folder)), ahead_(std::move(ahead))
{
}

CompanionModules::~CompanionModules()
{
    // Harmless after an explicit unloadAll(), since closing an empty slot does nothing.
    unloadAll();
}

const CompanionLibrary& CompanionModules::library(CompanionModule module) const
{
    return libraries_.at(indexOf(module));
}

CompanionLibrary& CompanionModules::slot(CompanionModule module)
{
    return libraries_.at(indexOf(module));
}

bool CompanionModules::load(CompanionModule module)
{
    CompanionLibrary& lib = slot(module);
    // A loaded module is kept. Opening it again would make the move assignment close the old one,
    // running its release export and losing its state.
    if (lib.isLoaded()) return true;
    const QString fileName = QString::fromLatin1(companionFileName(module));
    lib = CompanionLibrary::open(folder_, fileName);
    // Dropped after open(), not before: while a handle taken ahead is still held, open() just adds
    // its own count to a file already mapped. It is dropped when open() fails too.
    ahead_.drop(fileName);
    return lib.isLoaded();
}

void CompanionModules::unloadAll()
{
    // This order differs from companionFileNames(): AdModule closes before NetSetModule.
    static constexpr CompanionModule kTeardownOrder[] = {
        CompanionModule::RecordModule,
        CompanionModule::VoteModule,
        CompanionModule::AdModule,
        CompanionModule::NetSetModule,
    };
    // First what the panel never loaded, once the helper is done: a file it were still loading
    // would otherwise be mapped again after the panel's own module had gone.
    ahead_ = {};
    for (CompanionModule module : kTeardownOrder) slot(module).close();
}

// The module's own int is passed on unchanged, zero included; only nullopt says that no call was
// made.
std::optional<int> CompanionModules::recordOpenDlg(int x, int y, int w, int h, const char* text, const char* name)
{
    auto* fn = library(CompanionModule::RecordModule).function<PavonaRecordOpenDlgFn>(PAVONA_EXPORT_OPEN_DLG);
    if (fn == nullptr) return std::nullopt;
    return fn(x, y, w, h, orEmpty(text), orEmpty(name));
}

std::optional<int> CompanionModules::recordOpenDlg(const RecordDlgOpenArgs& args)
{
    return recordOpenDlg(args.x, args.y, args.width, args.height, args.text, args.name);
}

bool CompanionModules::recordSetDlgPos(int x, int y)
{
    return call<PavonaRecordSetDlgPosFn>(CompanionModule::RecordModule, PAVONA_EXPORT_SET_DLG_POS, x, y);
}

bool CompanionModules::recordShowDlgHide(int n)
{
    return call<PavonaRecordShowDlgHideFn>(CompanionModule::RecordModule, PAVONA_EXPORT_SHOW_DLG_HIDE, n);
}

bool CompanionModules::recordQuitRecDlg()
{
    return call<PavonaRecordQuitRecDlgFn>(CompanionModule::RecordModule, PAVONA_EXPORT_QUIT_REC_DLG);
}

bool CompanionModules::setLanguage(CompanionModule module, Language language)
{
    // Mapped by name, so the order of Language is free to differ from the codes in the module
    // interface. A value outside the enum is sent as English.
    int code = PAVONA_LANGUAGE_ENGLISH;
    switch (language) {
    case Language::SimplifiedChinese: code = PAVONA_LANGUAGE_SIMPLIFIED_CHINESE; break;
    case Language::TraditionalChinese: code = PAVONA_LANGUAGE_TRADITIONAL_CHINESE; break;
    case Language::English: code = PAVONA_LANGUAGE_ENGLISH; break;
    }
    return call<PavonaSetLanguageFn>(module, PAVONA_EXPORT_SET_LANGUAGE, code);
}

std::optional<bool> CompanionModules::recordIsRecording()
{
    // Three answers are possible: nullopt when the module cannot be asked, else false for zero and
    // true for any other number.
    auto* fn = library(CompanionModule::RecordModule).function<PavonaRecordIsRecordingFn>(PAVONA_EXPORT_IS_RECORDING);
    if (fn == nullptr) return std::nullopt;
    return fn() != 0;
}

std::optional<bool> CompanionModules::recordIsDlgOpen()
{
    auto* fn = library(CompanionModule::RecordModule).function<PavonaRecordIsDlgOpenFn>(PAVONA_EXPORT_IS_DLG_OPEN);
    if (fn == nullptr) return std::nullopt;
    return fn() != 0;
}

std::optional<bool> CompanionModules::recordStartRecording()
{
    auto* fn = library(CompanionModule::RecordModule).function<PavonaRecordStartRecordingFn>(PAVONA_EXPORT_START_RECORDING);
    if (fn == nullptr) return std::nullopt;
    return fn() != 0;
}

bool CompanionModules::recordStopRecording()
{
    return call<PavonaRecordStopRecordingFn>(CompanionModule::RecordModule, PAVONA_EXPORT_STOP_RECORDING);
}

bool CompanionModules::recordSetSettingsFolder(const QString& folder)
{
    // These bytes live only until this method returns, so the module has to copy the path if it
    // wants to keep it.
    const QByteArray path = folder.toUtf8();
    return call<PavonaRecordSetSettingsFolderFn>(CompanionModule::RecordModule, PAVONA_EXPORT_SET_SETTINGS_FOLDER,
                                                 path.constData());
}

// Asks the module to fill a buffer and trusts the returned length to be that of the full text.
// With 4096 bytes and a returned 5000, the text did not fit: the buffer becomes 5001 bytes, the
// second call returns 5000 again, and the text is cut to that length.
std::optional<QByteArray> CompanionModules::recordRecorderStatus()
{
    auto* fn = library(CompanionModule::RecordModule).function<PavonaRecordRecorderStatusFn>(PAVONA_EXPORT_RECORDER_STATUS);
    if (fn == nullptr) return std::nullopt;
    QByteArray text(4096, '\0');
    // The length is known after one call; a second one fits a longer text (a long file path).
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int length = fn(text.data(), static_cast<int>(text.size()));
        if (length < 0) return std::nullopt;
        // Strictly less, to leave room for a terminating null: a length of exactly 4096 also goes
        // round again.
        if (length < text.size()) {
            text.truncate(length);
            return text;
        }
        text = QByteArray(length + 1, '\0');
    }
    // The text outgrew even the second buffer, so no status is given rather than a cut one.
    return std::nullopt;
}

bool CompanionModules::voteOpenDlg(const char* deviceText)
{
    return call<PavonaVoteOpenDlgFn>(CompanionModule::VoteModule, PAVONA_EXPORT_OPEN_DLG, orEmpty(deviceText));
}

bool CompanionModules::voteShowDlgHide(int n)
{
    return call<PavonaVoteShowDlgHideFn>(CompanionModule::VoteModule, PAVONA_EXPORT_SHOW_DLG_HIDE, n);
}

// Takes the four edges of a rectangle, unlike recordOpenDlg, which takes a position and a size.
bool CompanionModules::netSetMoveNetWindow(int left, int top, int right, int bottom)
{
    return call<PavonaNetMoveNetWindowFn>(CompanionModule::NetSetModule, PAVONA_EXPORT_MOVE_NET_WINDOW, left, top,
                                          right, bottom);
}

bool CompanionModules::netSetHideNetWindow()
{
    return call<PavonaNetHideNetWindowFn>(CompanionModule::NetSetModule, PAVONA_EXPORT_HIDE_NET_WINDOW);
}

bool CompanionModules::netSetDestroyNetSetDlg()
{
    return call<PavonaNetDestroyNetSetDlgFn>(CompanionModule::NetSetModule, PAVONA_EXPORT_DESTROY_NET_SET_DLG);
}

bool CompanionModules::netSetOpenNetWindow()
{
    return call<PavonaNetOpenNetWindowFn>(CompanionModule::NetSetModule, PAVONA_EXPORT_OPEN_NET_WINDOW);
}

bool CompanionModules::adOpenDlg()
{
    // RecordModule and VoteModule use this export name too, each with its own signature. The
    // function type must therefore match the module named beside it, as the cast in function()
    // checks nothing.
    return call<PavonaAdOpenDlgFn>(CompanionModule::AdModule, PAVONA_EXPORT_OPEN_DLG);
}

// The module stays loaded afterwards; unmapping it is left to unloadAll().
bool CompanionModules::adCloseDlg()
{
    return call<PavonaAdCloseDlgFn>(CompanionModule::AdModule, PAVONA_EXPORT_CLOSE_DLG);
}

}  // namespace pavona
