#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace pavona {

// One sink or source as the sound server lists it.
struct AudioEndpoint {
    QString name;         // the server's identifier, what a default is set by
    QString description;  // the friendly name a user sees, what the device is recognised by
    bool monitor = false; // a sink's monitor source: it records what the sink plays, not the microphone
};

// The name of the first endpoint, in the server's order, whose description holds the fragment
// (case-sensitive, anywhere in the text). Monitors never match: "Monitor of QOZ R71 Audio" is
// the playback side of the device, not its microphone.
[[nodiscard]] std::optional<QString> firstMatchingEndpoint(const std::vector<AudioEndpoint>& endpoints,
                                                           const QString& fragment);

}  // namespace pavona
