// A stand-in for one companion module. The build picks which module's exports it has (through the
// same PAVONA_COMPANION_*_MODULE switch the real modules use, or none for a module without any of
// them) and its file name. Every export writes its call and arguments to a log the test reads.

#include <pavona/companion_abi.h>

#include "unit/companions/fake/FakeModuleAbi.h"

#include <string>

#ifndef PAVONA_FAKE_MODULE_NAME
#error "PAVONA_FAKE_MODULE_NAME names the fake module"
#endif

namespace {

std::string g_log;
PavonaFakeEventSinkFn* g_sink = nullptr;
void* g_sinkContext = nullptr;
[[maybe_unused]] int g_openResult = 1;
// The recording window as "IsDlgOpen" reports it: opened and closed by "OpenDlg" as its result
// says, closed by "QuitRecDlg", and by the window itself through "FakeSetDlgOpen".
[[maybe_unused]] int g_dlgOpen = 0;

void report(const char* event)
{
    if (g_sink == nullptr) return;
    const std::string line = std::string(PAVONA_FAKE_MODULE_NAME) + ":" + event;
    g_sink(g_sinkContext, line.c_str());
}

// Runs when dlclose really unmaps the module, which is what the unload-order tests observe.
__attribute__((destructor)) void onUnload()
{
    report("unload");
}

// Null is logged apart from an empty text, so the tests see which one arrived.
[[maybe_unused]] std::string textArg(const char* text)
{
    return text != nullptr ? std::string(text) : "<null>";
}

template <typename... Args>
void logCall(const char* name, const Args&... args)
{
    std::string line = name;
    line += '(';
    bool first = true;
    ((line += (first ? "" : ","), line += args, first = false), ...);
    line += ")\n";
    g_log += line;
}

[[maybe_unused]] std::string num(int value)
{
    return std::to_string(value);
}

}  // namespace

extern "C" {

PAVONA_COMPANION_EXPORT PavonaFakeCallLogFn FakeCallLog;
PAVONA_COMPANION_EXPORT PavonaFakeSetEventSinkFn FakeSetEventSink;
PAVONA_COMPANION_EXPORT PavonaFakeSetOpenResultFn FakeSetOpenResult;
PAVONA_COMPANION_EXPORT PavonaFakeSetDlgOpenFn FakeSetDlgOpen;

const char* FakeCallLog(void)
{
    return g_log.c_str();
}

void FakeSetEventSink(PavonaFakeEventSinkFn* sink, void* context)
{
    g_sink = sink;
    g_sinkContext = context;
}

void FakeSetOpenResult(int result)
{
    g_openResult = result;
}

void FakeSetDlgOpen(int open)
{
    g_dlgOpen = open;
}

#if defined(PAVONA_COMPANION_RECORD_MODULE)
int OpenDlg(int x, int y, int w, int h, const char* text, const char* name)
{
    logCall("OpenDlg", num(x), num(y), num(w), num(h), textArg(text), textArg(name));
    g_dlgOpen = g_openResult != 0 ? 1 : 0;
    return g_openResult;
}
void SetDlgPos(int x, int y)
{
    logCall("SetDlgPos", num(x), num(y));
}
void ShowDlgHide(int n)
{
    logCall("ShowDlgHide", num(n));
}
void QuitRecDlg(void)
{
    logCall("QuitRecDlg");
    g_dlgOpen = 0;
}
void SetLanguage(int language)
{
    logCall("SetLanguage", num(language));
}
int IsRecording(void)
{
    logCall("IsRecording");
    return 1;
}
// Left out of the fake of a recording module that predates the export.
#ifndef PAVONA_FAKE_WITHOUT_IS_DLG_OPEN
int IsDlgOpen(void)
{
    logCall("IsDlgOpen");
    return g_dlgOpen;
}
#endif
int StartRecording(void)
{
    logCall("StartRecording");
    return 0;
}
void StopRecording(void)
{
    logCall("StopRecording");
}
// Longer than the loader's first buffer, so that it has to ask twice; only the call that
// delivers the text is logged.
int RecorderStatus(char* buffer, int size)
{
    const std::string text = "{\"file\":\"" + std::string(5000, 'x') + "\"}";
    const int length = static_cast<int>(text.size());
    if (size > length) {
        logCall("RecorderStatus", num(size));
        text.copy(buffer, text.size());
        buffer[length] = '\0';
    }
    return length;
}
#elif defined(PAVONA_COMPANION_VOTE_MODULE)
void OpenDlg(const char* deviceText)
{
    logCall("OpenDlg", textArg(deviceText));
}
void ShowDlgHide(int n)
{
    logCall("ShowDlgHide", num(n));
}
void SetLanguage(int language)
{
    logCall("SetLanguage", num(language));
}
#elif defined(PAVONA_COMPANION_NETSET_MODULE)
void MoveNetWindow(int left, int top, int right, int bottom)
{
    logCall("MoveNetWindow", num(left), num(top), num(right), num(bottom));
}
void HideNetWindow(void)
{
    logCall("HideNetWindow");
}
void DestroyNetSetDlg(void)
{
    logCall("DestroyNetSetDlg");
}
void OpenNetWindow(void)
{
    logCall("OpenNetWindow");
}
void SetLanguage(int language)
{
    logCall("SetLanguage", num(language));
}
#elif defined(PAVONA_COMPANION_AD_MODULE)
void OpenDlg(void)
{
    logCall("OpenDlg");
}
void CloseDlg(void)
{
    logCall("CloseDlg");
}
void SetLanguage(int language)
{
    logCall("SetLanguage", num(language));
}
#endif

#if defined(PAVONA_COMPANION_RECORD_MODULE) || defined(PAVONA_COMPANION_VOTE_MODULE) || \
    defined(PAVONA_COMPANION_NETSET_MODULE) || defined(PAVONA_COMPANION_AD_MODULE)
void ReleaseModule(void)
{
    logCall("ReleaseModule");
    report("release");
}
#endif

}  // extern "C"
