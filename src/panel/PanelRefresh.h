#pragma once

#include "core/Bytes.h"
#include "panel/ParameterModel.h"

#include <deque>

namespace pavona {

// Brings the panel in step with the device: the read-back after a connection, the full refresh
// of a block that a preset or the read-back applies, the incremental refresh of the device's own
// state reports, and the switch of the device controls. None of these commits or stores a block.
class PanelRefresh {
public:
    explicit PanelRefresh(ParameterModel& model) : model_(model) {}

    // Reads the device's block and shows it in full with the effect volume of the panel's own
    // table, then enables the controls. False (controls left as they are) when the read failed.
    bool ReadBackDeviceState();

    // Makes the block the panel's VoiceBlock and shows it: in full when FullRefreshPending is
    // set (and clears it), else only what changed since LastDeviceBlock.
    void ApplyDeviceBlock(const BlockBytes& block);

    // Shows every field in which the block differs from LastDeviceBlock, decoded exactly as the
    // full refresh decodes it, and takes the block as LastDeviceBlock. -1 when nothing visible
    // changed (bits without a control are taken silently), else 0.
    int ApplyBlockChange(const BlockBytes& block);

    void EnableDeviceControls(bool on);

    // A state report from the device. While a key action runs, reports wait and are applied in
    // order once it ends, so the two never interleave their changes to the block and controls.
    void OnStateReport(const BlockBytes& block);
    void holdStateReports();
    void releaseStateReports();

private:
    void showInFull(const VoiceBlock& block);
    // The work mode of an applied block, unless the microphone passes straight through (then
    // singing, the only mode the device has there).
    void takeWorkMode(unsigned mode);

    ParameterModel& model_;
    bool holding_ = false;
    std::deque<BlockBytes> heldReports_;
};

}  // namespace pavona
