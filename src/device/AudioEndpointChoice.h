#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Plain bytes, no Qt: the default-audio helper program matches with this too.
namespace pavona {

// One sink or source as the sound server lists it (UTF-8, as libpulse gives it).
struct AudioEndpoint {
    std::string name;         // the server's identifier, what a default is set by
    std::string description;  // the friendly name a user sees, what the device is recognised by
    bool monitor = false;     // a sink's monitor source: it records what the sink plays, not the microphone
};

// The name of the first endpoint, in the server's order, whose description holds the fragment
// (case-sensitive, anywhere in the text). Monitors never match: "Monitor of QOZ R71 Audio" is
// the playback side of the device, not its microphone.
[[nodiscard]] std::optional<std::string> firstMatchingEndpoint(const std::vector<AudioEndpoint>& endpoints,
                                                               std::string_view fragment);

}  // namespace pavona
