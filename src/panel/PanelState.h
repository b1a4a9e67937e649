#pragma once

#include "core/Bytes.h"
#include "panel/EffectVolumeTable.h"
#include "panel/VoiceBlock.h"

#include <atomic>
#include <cstdint>

namespace pavona {

inline constexpr std::int32_t kMusicMode = 0;
inline constexpr std::int32_t kChatMode = 1;
inline constexpr std::int32_t kSingingMode = 2;

// The panel's view of the device's parameters, owned by the main window for its whole life.
// Everything but PanelBusy is touched on the UI thread only.
struct PanelState {
    // Meaningless until the first read-back after connection fills it.
    pavona::VoiceBlock VoiceBlock{};
    // The block last known to be on the device; only used to find what a device report changed.
    BlockBytes LastDeviceBlock{};
    pavona::EffectVolumeTable EffectVolumeTable{};
    std::int32_t CurrentMode = kSingingMode;
    // The microphone-mode list shows its pass-through item.
    bool MicPassThrough = false;
    // The next applied block is shown in full.
    bool FullRefreshPending = false;
    // Keeps handlers, preset operations and key actions from overlapping while the transport
    // dispatches events during a wait. Take it with PanelBusyGuard.
    std::atomic<bool> PanelBusy{false};
};

}  // namespace pavona
