// The recording module: the recorder's window, toggled by the panel's recording button, following
// the panel when it moves and hiding with it, and the recorder itself, which goes on while the
// window is hidden or closed.

#define PAVONA_COMPANION_RECORD_MODULE
#include <pavona/companion_abi.h>

#include "CompanionWindow.h"
#include "RecorderWindow.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstring>

namespace {

using namespace pavona::companion;
using namespace pavona::record;

// Only plain pointers and flags at namespace scope: no destructor of this module runs at unload or
// exit, so none can touch Qt after the QApplication is gone.
RecorderHost* g_host = nullptr;
RecorderWindow* g_window = nullptr;
// The panel hid an open window ("ShowDlgHide"(0)); "ShowDlgHide"(-1) brings it back.
bool g_hiddenByPanel = false;

RecorderHost& host()
{
    if (g_host == nullptr) g_host = new RecorderHost;
    return *g_host;
}

[[nodiscard]] bool isOpen()
{
    return g_window != nullptr && (g_window->isVisible() || g_hiddenByPanel);
}

void closeWindow()
{
    g_hiddenByPanel = false;
    QWidget* window = g_window;
    g_window = nullptr;
    destroyCompanionWindow(window);
}

const char* errorName(RecorderError error)
{
    switch (error) {
    case RecorderError::None: return "";
    case RecorderError::NoServer: return "no-server";
    case RecorderError::NoSource: return "no-source";
    case RecorderError::CannotCreateFile: return "cannot-create-file";
    case RecorderError::NoSpace: return "no-space";
    case RecorderError::SourceLost: return "source-lost";
    case RecorderError::WriteFailed: return "write-failed";
    }
    return "";
}

QByteArray statusJson()
{
    RecorderHost& h = host();
    const pavona::record::RecorderStatus s = h.recorder.status();
    QJsonObject o;
    o.insert(QString::fromUtf8("state"), QString::fromUtf8(s.starting ? "starting" : s.recording ? "recording" : "idle"));
    o.insert(QString::fromUtf8("file"), s.file);
    o.insert(QString::fromUtf8("source"), s.source);
    o.insert(QString::fromUtf8("channels"), s.channels);
    o.insert(QString::fromUtf8("elapsedMs"), static_cast<qint64>(s.frames * 1000 / kSampleRate));
    o.insert(QString::fromUtf8("elapsed"), elapsedText(s.frames));
    o.insert(QString::fromUtf8("peak"), static_cast<double>(s.peak));
    o.insert(QString::fromUtf8("failure"), QString::fromUtf8(errorName(s.error)));
    o.insert(QString::fromUtf8("failureText"), errorText(s.error, h.language));
    o.insert(QString::fromUtf8("folder"), h.folder());
    o.insert(QString::fromUtf8("format"), QString::fromUtf8(extensionOf(h.format)));
    o.insert(QString::fromUtf8("bits"), static_cast<int>(h.bits));
    o.insert(QString::fromUtf8("windowOpen"), isOpen());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace

extern "C" {

// text and name tell the recorder who opened it; this window does not show them.
int OpenDlg(int x, int y, int w, int h, const char* /*text*/, const char* /*name*/)
{
    if (!widgetsAvailable()) return 0;
    if (isOpen()) {
        closeWindow();
        return 0;
    }
    // A window the user closed with its title-bar button is only hidden; reuse it.
    if (g_window == nullptr) g_window = new RecorderWindow(host());
    g_window->move(x, y);
    g_window->resize(w, h);
    showAndRaise(g_window);
    return 1;
}

void SetDlgPos(int x, int y)
{
    if (g_window != nullptr) g_window->move(x, y);
}

void ShowDlgHide(int n)
{
    if (g_window == nullptr) return;
    if (n == 0) {
        if (g_window->isVisible()) {
            g_window->hide();
            g_hiddenByPanel = true;
        }
    } else if (n == -1) {
        if (g_hiddenByPanel) {
            g_hiddenByPanel = false;
            g_window->show();
        }
    }
}

// At exit and when the device goes: a recording from it ends here, its file finalised.
void QuitRecDlg()
{
    closeWindow();
    if (g_host != nullptr) g_host->recorder.stop();
}

void SetLanguage(int language)
{
    host().language = textLanguageOf(language);
    if (g_window != nullptr) g_window->retranslate();
}

void SetSettingsFolder(const char* folder)
{
    host().useSettingsFolder(QString::fromUtf8(folder != nullptr ? folder : ""));
    if (g_window != nullptr) g_window->showChoices();
}

int IsRecording()
{
    return g_host != nullptr && g_host->recorder.isRecording() ? 1 : 0;
}

// A window closed with its own close box is only hidden, and no longer open: the panel's button
// then offers to open it again.
int IsDlgOpen()
{
    return isOpen() ? 1 : 0;
}

// The caller wants the outcome, which the sound server may take up to the start's time limit to
// give: the event loop runs meanwhile, so the window and the control socket's other clients are
// served as usual.
int StartRecording()
{
    (void)host().start();
    if (g_window != nullptr) g_window->refresh();
    if (g_host->recorder.isStarting()) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
            if (g_host == nullptr || !g_host->recorder.isStarting()) loop.quit();
        });
        poll.start();
        loop.exec();
    }
    if (g_window != nullptr) g_window->refresh();
    return IsRecording();
}

void StopRecording()
{
    if (g_host != nullptr) g_host->recorder.stop();
    if (g_window != nullptr) g_window->refresh();
}

int RecorderStatus(char* buffer, int size)
{
    const QByteArray json = statusJson();
    const int length = static_cast<int>(json.size());
    if (buffer != nullptr && size > length) {
        std::memcpy(buffer, json.constData(), static_cast<std::size_t>(length));
        buffer[length] = '\0';
    }
    return length;
}

void ReleaseModule()
{
    closeWindow();
    RecorderHost* doomed = g_host;
    g_host = nullptr;
    delete doomed;  // stops a recording and finalises its file
}

}  // extern "C"
