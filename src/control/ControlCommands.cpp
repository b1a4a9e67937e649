/*
 * Connects the control server to the window by registering each command family and attaching the
 * panel watch. Handlers reach the window through a raw pointer, so it must still exist whenever
 * one of them runs. The emulator and the panel logic are looked up through callbacks at the time
 * of use, whereas the installer, default audio and modules are fetched once, during construction.
 */
#include "control/ControlCommands.h"

#include "control/AutostartCommand.h"
#include "control/ControlServer.h"
#include "control/DefaultAudioCommand.h"
#include "control/EmulatorCommands.h"
#include "control/LayoutCommand.h"
#include "control/PanelCommands.h"
#include "control/RecorderCommand.h"
#include "control/UpdateCommands.h"
#include "control/WindowCommands.h"
#include "control/WindowState.h"
#include "window/CPavonaDlg.h"

namespace pavona {

ControlCommands::ControlCommands(ControlServer& server, CPavonaDlg& window)
{
    CPavonaDlg* w = &window;
    registerWindowCommands(server, WindowCommandTargets{
                                       w,
                                       w->messages(),
                                       [w] { return w->exiting(); },
                                       [w] { w->showNormalAndActivate(); },
                                       [w] { return windowStatus(*w); },
                                       [w] { w->OnExit(); },
                                       [w] { w->onTestMessage(); },
                                   });
    registerEmulatorCommands(server, [w] { return w->emulator(); });
    // Shared by the panel commands and the watch, so both report the connection state from the
    // same source.
    const auto connection = [w] { return connectionState(*w); };
    registerPanelCommands(server, [w] { return w->panelLogic(); }, connection);
    // With no panel logic there is nothing to describe, so the callback yields nullopt before
    // panelSnapshot() would dereference the pointer.
    watch_.attach(server, [w, connection]() -> std::optional<QJsonObject> {
        Panel* panel = w->panelLogic();
        if (panel == nullptr) return std::nullopt;
        return panelSnapshot(*panel, connection());
    });
    // The widgets exist once the window's start-up has made them.
    QObject::connect(w, &CPavonaDlg::controlsCreated, &watch_, [this, w] { watch_.watchControls(w->widgetControls()); });
    QObject::connect(w, &CPavonaDlg::connectionShown, &watch_, [this] { watch_.markDirty(); });
    registerUpdateCommands(server, w->installer());
    registerDefaultAudioCommand(server, w->defaultAudio());
    registerRecorderCommand(server, w->modules(), [w] { w->openRecorder(); }, [w] { w->watchRecorder(); });
    registerAutostartCommand(server);
    registerLayoutCommand(server, *w, w->widgetControls());
}

}  // namespace pavona
