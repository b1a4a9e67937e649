#pragma once

#include "core/Bytes.h"

#include <string_view>

namespace pavona {

// The device's factory effect volume table, and the table a preset without a valid one gets.
inline constexpr BlockBytes kFactoryEffectVolumeTable = {0xC8, 0x69, 0xAC, 0xCE, 0xCD, 0x8A, 0x67, 0xBA};
// The default table goes into the files in upper case, the form the installed files carry; the
// reader takes either case.
inline constexpr std::string_view kDefaultEffectVolumeText = "C869ACCECD8A67BA";

// Factory voice block as the factory reset sends it; it differs from the saved one only in B0.
inline constexpr BlockBytes kFactoryVoiceBlockSent = {0x80, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD};
// The same block as the panel shows and saves it.
inline constexpr BlockBytes kFactoryVoiceBlockSaved = {0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD};

// Voice block of preset 1 when its file is created at the first start.
inline constexpr BlockBytes kFirstStartVoiceBlock = {0x0F, 0x0F, 0x4F, 0x15, 0xBC, 0x2C, 0x2C, 0x3E};

}  // namespace pavona
