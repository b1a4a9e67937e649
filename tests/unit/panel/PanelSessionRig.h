#pragma once

#include "device/DeviceConnection.h"
#include "unit/panel/PanelLogicRig.h"

#include <deque>

namespace pavona::test {

// The panel's logic as the window runs it, from the start: first-start settings files, the
// connection with its steps (the active preset's table, the read-back, the controls switched
// off at a close), key reports queued to the event loop, the device's hot-plug notices. Nothing
// is connected until connect(); the firmware keeps its state across unplugging.
struct PanelSessionRig : PanelLogicRig {
    PanelSessionRig()
    {
        link.DeviceOpen = false;
        link.DeviceConnected = false;
        controls.setText(ControlId::VendorIdEdit, "0C45");
        controls.setText(ControlId::ProductIdEdit, "2A7D");
        // The window queues each key action to its own event loop, where a transport wait may
        // take it in (and the busy panel then drops it).
        transport.setKeyReportHandler([this](BlockBytes keyData) {
            pump.schedule(0, [this, keyData] { (void)panel.keys().DispatchDeviceKey(keyData); });
        });
        device.setHotPlugHandler([this](bool arrived) {
            if (arrived)
                (void)connection.OnDeviceArrival();
            else
                (void)connection.OnDeviceRemoval();
        });
        panel.refresh().EnableDeviceControls(false);
        files.InitConfigFiles(controls);
    }

    void connect()
    {
        connection.RequestConnect();
        pump.dispatchAll();
    }
    void unplug()
    {
        device.unplug();
        pump.dispatchAll();
    }
    void plugIn()
    {
        device.setPresent(true);
        (void)connection.OnDeviceArrival();
        pump.dispatchAll();
    }
    [[nodiscard]] bool pluggedIn() const { return link.DeviceOpen; }
    [[nodiscard]] bool connected() const { return link.DeviceOpen && link.DeviceConnected; }

    // The device's own controls and keys; what they report is taken in, key actions included.
    void turnKnob(FirmwareModel::Knob knob, int value)
    {
        const Report report = device.model().turnKnob(knob, value);
        if (device.isOpen()) device.sendFromDevice(report);
        pump.dispatchAll();
    }
    void pressKey(std::uint8_t kind, std::uint8_t b, std::uint8_t p)
    {
        device.sendFromDevice(FirmwareModel::keyReport(kind, b, p));
        pump.dispatchAll();
    }

    DeviceConnection::Steps connectionSteps()
    {
        DeviceConnection::Steps steps;
        steps.sendEffectTable = [this] {
            state.EffectVolumeTable.setBytes(files.LoadCurrentConfig(controls));
            (void)model.SendEffectVolumeTable();
        };
        steps.readBack = [this] { (void)panel.refresh().ReadBackDeviceState(); };
        steps.afterClose = [this] { panel.refresh().EnableDeviceControls(false); };
        return steps;
    }

    DeviceConnection connection{device, transport, link, controls,
                                [this] { pump.schedule(0, [this] { connection.OnOpenDevice(); }); },
                                connectionSteps()};
};

}  // namespace pavona::test
