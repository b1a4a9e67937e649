#pragma once

// Exports the fake companion module adds for the tests, on top of the module's own.
extern "C" {

// "FakeCallLog": every call the module received, one line each, e.g. "SetDlgPos(-3,7)".
typedef const char* PavonaFakeCallLogFn(void);

// "FakeSetEventSink": where the module reports "<file stem>:release" (its "ReleaseModule" ran) and
// "<file stem>:unload" (its image is being unmapped). context is handed back unchanged.
typedef void PavonaFakeEventSinkFn(void* context, const char* event);
typedef void PavonaFakeSetEventSinkFn(PavonaFakeEventSinkFn* sink, void* context);

// "FakeSetOpenResult": what the recording "OpenDlg" returns from now on (1 at load).
typedef void PavonaFakeSetOpenResultFn(int result);

// "FakeSetDlgOpen": the recording window opens or closes without the panel asking (0: the user
// closed it with its close box).
typedef void PavonaFakeSetDlgOpenFn(int open);
}

#define PAVONA_FAKE_EXPORT_CALL_LOG "FakeCallLog"
#define PAVONA_FAKE_EXPORT_SET_EVENT_SINK "FakeSetEventSink"
#define PAVONA_FAKE_EXPORT_SET_OPEN_RESULT "FakeSetOpenResult"
#define PAVONA_FAKE_EXPORT_SET_DLG_OPEN "FakeSetDlgOpen"
