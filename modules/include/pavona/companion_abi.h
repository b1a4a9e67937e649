/*
 * The C interface between the panel and its four companion modules.
 *
 * One header for both sides: the panel's loader takes its function-pointer types from here, and each
 * module declares its exports from here, so a module whose definition drifts from these types does
 * not compile.
 *
 * Calling convention: the platform's C calling convention (on x86-64 Linux the System V AMD64 ABI,
 * on arm64 AAPCS64), plain C linkage, no attributes. Every export is called on the panel's UI
 * thread, the one that owns the QApplication; none of them may be called on another thread. Texts
 * are narrow, NUL-terminated UTF-8 strings owned by the caller and valid only during the call; the
 * panel never passes a null pointer, and a module treats one as an empty text anyway.
 *
 * The panel looks every export up by name at each call and skips a call whose module or export is
 * missing, so a module may leave out any of them.
 *
 * A module source defines one of PAVONA_COMPANION_RECORD_MODULE, PAVONA_COMPANION_VOTE_MODULE,
 * PAVONA_COMPANION_NETSET_MODULE or PAVONA_COMPANION_AD_MODULE before including this header (the
 * modules export overlapping names with different types, so only one set can be declared at once)
 * and defines its exports inside an extern "C" block.
 */
#ifndef PAVONA_COMPANION_ABI_H
#define PAVONA_COMPANION_ABI_H

#if defined(__GNUC__)
#define PAVONA_COMPANION_EXPORT __attribute__((visibility("default")))
#else
#define PAVONA_COMPANION_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Function types rather than pointer types: the same name declares an export and, with a '*',
 * types the pointer the loader gets from dlsym. */

/* Every module, optional, called by the panel right after loading the module: the panel's language
 * state, one of the PAVONA_LANGUAGE_* values. Until it is called the module speaks English; a
 * later call changes the texts of a window that is open. */
typedef void PavonaSetLanguageFn(int language);

#define PAVONA_LANGUAGE_SIMPLIFIED_CHINESE 0
#define PAVONA_LANGUAGE_TRADITIONAL_CHINESE 1
#define PAVONA_LANGUAGE_ENGLISH 2

/* Recording module, "QOZRecord.so". */
/* "OpenDlg": toggles the recording window; opens it at x, y with a client size of w x h, or closes
 * it when it is open. Nonzero when the window is open after the call. text and name identify the
 * caller to the recorder. */
typedef int PavonaRecordOpenDlgFn(int x, int y, int w, int h, const char* text, const char* name);
/* "SetDlgPos": moves the window's top-left corner, when the window exists. */
typedef void PavonaRecordSetDlgPosFn(int x, int y);
/* "ShowDlgHide": 0 hides the window; -1 shows it again if 0 hid it. Other values do nothing. */
typedef void PavonaRecordShowDlgHideFn(int n);
/* "QuitRecDlg": closes the window and ends a recording that is running. */
typedef void PavonaRecordQuitRecDlgFn(void);
/* "SetLanguage": as every module's, above. */
typedef PavonaSetLanguageFn PavonaRecordSetLanguageFn;
/* Optional: nonzero while a recording runs (also while the window is hidden or closed). */
typedef int PavonaRecordIsRecordingFn(void);
/* Optional: nonzero while the window is open, that is shown, or hidden by "ShowDlgHide"(0); zero
 * once it is closed, whether by "OpenDlg", "QuitRecDlg" or by the window itself (its close box).
 * The next "OpenDlg" closes the window exactly when this is nonzero. The panel asks it once a
 * second and before it acts on a click of its recording button, so the button's caption follows
 * a window that closed itself. */
typedef int PavonaRecordIsDlgOpenFn(void);
/* Optional: begins a recording from the chosen source; nonzero when one runs after the call. */
typedef int PavonaRecordStartRecordingFn(void);
/* Optional: ends the recording and finalises its file. */
typedef void PavonaRecordStopRecordingFn(void);
/* Optional: the recorder's state as a JSON object text, NUL-terminated, into buffer when it fits
 * into size bytes; returns the text's length without the NUL either way (as snprintf does), so a
 * caller can retry with a larger buffer. */
typedef int PavonaRecordRecorderStatusFn(char* buffer, int size);
/* Optional, right after loading: the panel's settings folder, an absolute path. The recorder keeps
 * the window's choices (format, bit depth, source) in section "record" of its "setting.ini" and
 * starts from them; before this call, or without it, the choices last only as long as the module. */
typedef void PavonaRecordSetSettingsFolderFn(const char* folder);

/* Contest-voting module, "QOZVote.so". */
/* "OpenDlg": opens or raises the voting window, showing the connected device's text. */
typedef void PavonaVoteOpenDlgFn(const char* deviceText);
/* "ShowDlgHide": 0 hides the window. Other values do nothing. */
typedef void PavonaVoteShowDlgHideFn(int n);

/* Network-settings module, "QOZNetSetMachine.so". */
/* "MoveNetWindow": the panel's outer window rectangle in screen pixels, right and bottom exclusive;
 * the module keeps its window (if one exists) beside it. */
typedef void PavonaNetMoveNetWindowFn(int left, int top, int right, int bottom);
/* "HideNetWindow": hides the window. */
typedef void PavonaNetHideNetWindowFn(void);
/* "DestroyNetSetDlg": closes the window and frees it. */
typedef void PavonaNetDestroyNetSetDlgFn(void);
/* "OpenNetWindow": opens or raises the window beside the last rectangle given to "MoveNetWindow".
 * The panel keeps the network-settings button hidden and does not call it yet. */
typedef void PavonaNetOpenNetWindowFn(void);

/* Sing-contest module, "QOZAD.so". */
/* "OpenDlg": opens or raises the sing-contest window. */
typedef void PavonaAdOpenDlgFn(void);
/* "CloseDlg": closes the window. */
typedef void PavonaAdCloseDlgFn(void);

/* Every module, optional: "ReleaseModule" is called by the loader right before it closes the
 * module. The module deletes every object it still owns, so that no widget whose code lives in the
 * module survives it. */
typedef void PavonaReleaseModuleFn(void);

#if defined(PAVONA_COMPANION_RECORD_MODULE)
PAVONA_COMPANION_EXPORT PavonaRecordOpenDlgFn OpenDlg;
PAVONA_COMPANION_EXPORT PavonaRecordSetDlgPosFn SetDlgPos;
PAVONA_COMPANION_EXPORT PavonaRecordShowDlgHideFn ShowDlgHide;
PAVONA_COMPANION_EXPORT PavonaRecordQuitRecDlgFn QuitRecDlg;
PAVONA_COMPANION_EXPORT PavonaRecordSetLanguageFn SetLanguage;
PAVONA_COMPANION_EXPORT PavonaRecordIsRecordingFn IsRecording;
PAVONA_COMPANION_EXPORT PavonaRecordIsDlgOpenFn IsDlgOpen;
PAVONA_COMPANION_EXPORT PavonaRecordStartRecordingFn StartRecording;
PAVONA_COMPANION_EXPORT PavonaRecordStopRecordingFn StopRecording;
PAVONA_COMPANION_EXPORT PavonaRecordRecorderStatusFn RecorderStatus;
PAVONA_COMPANION_EXPORT PavonaRecordSetSettingsFolderFn SetSettingsFolder;
#elif defined(PAVONA_COMPANION_VOTE_MODULE)
PAVONA_COMPANION_EXPORT PavonaVoteOpenDlgFn OpenDlg;
PAVONA_COMPANION_EXPORT PavonaVoteShowDlgHideFn ShowDlgHide;
PAVONA_COMPANION_EXPORT PavonaSetLanguageFn SetLanguage;
#elif defined(PAVONA_COMPANION_NETSET_MODULE)
PAVONA_COMPANION_EXPORT PavonaNetMoveNetWindowFn MoveNetWindow;
PAVONA_COMPANION_EXPORT PavonaNetHideNetWindowFn HideNetWindow;
PAVONA_COMPANION_EXPORT PavonaNetDestroyNetSetDlgFn DestroyNetSetDlg;
PAVONA_COMPANION_EXPORT PavonaNetOpenNetWindowFn OpenNetWindow;
PAVONA_COMPANION_EXPORT PavonaSetLanguageFn SetLanguage;
#elif defined(PAVONA_COMPANION_AD_MODULE)
PAVONA_COMPANION_EXPORT PavonaAdOpenDlgFn OpenDlg;
PAVONA_COMPANION_EXPORT PavonaAdCloseDlgFn CloseDlg;
PAVONA_COMPANION_EXPORT PavonaSetLanguageFn SetLanguage;
#endif

#if defined(PAVONA_COMPANION_RECORD_MODULE) || defined(PAVONA_COMPANION_VOTE_MODULE) || \
    defined(PAVONA_COMPANION_NETSET_MODULE) || defined(PAVONA_COMPANION_AD_MODULE)
PAVONA_COMPANION_EXPORT PavonaReleaseModuleFn ReleaseModule;
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Export names, as dlsym sees them. */
#define PAVONA_EXPORT_OPEN_DLG "OpenDlg"
#define PAVONA_EXPORT_SET_DLG_POS "SetDlgPos"
#define PAVONA_EXPORT_SHOW_DLG_HIDE "ShowDlgHide"
#define PAVONA_EXPORT_QUIT_REC_DLG "QuitRecDlg"
#define PAVONA_EXPORT_MOVE_NET_WINDOW "MoveNetWindow"
#define PAVONA_EXPORT_HIDE_NET_WINDOW "HideNetWindow"
#define PAVONA_EXPORT_DESTROY_NET_SET_DLG "DestroyNetSetDlg"
#define PAVONA_EXPORT_OPEN_NET_WINDOW "OpenNetWindow"
#define PAVONA_EXPORT_CLOSE_DLG "CloseDlg"
#define PAVONA_EXPORT_RELEASE_MODULE "ReleaseModule"
#define PAVONA_EXPORT_SET_LANGUAGE "SetLanguage"
#define PAVONA_EXPORT_IS_RECORDING "IsRecording"
#define PAVONA_EXPORT_IS_DLG_OPEN "IsDlgOpen"
#define PAVONA_EXPORT_START_RECORDING "StartRecording"
#define PAVONA_EXPORT_STOP_RECORDING "StopRecording"
#define PAVONA_EXPORT_RECORDER_STATUS "RecorderStatus"
#define PAVONA_EXPORT_SET_SETTINGS_FOLDER "SetSettingsFolder"

#endif /* PAVONA_COMPANION_ABI_H */
