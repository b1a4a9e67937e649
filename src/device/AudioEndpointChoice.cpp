#include "device/AudioEndpointChoice.h"

namespace pavona {

std::optional<std::string> firstMatchingEndpoint(const std::vector<AudioEndpoint>& endpoints, std::string_view fragment)
{
    // UTF-8 never starts a character inside another one's bytes, so a byte search finds exactly
    // the text matches.
    for (const AudioEndpoint& e : endpoints)
        if (!e.monitor && e.description.find(fragment) != std::string::npos) return e.name;
    return std::nullopt;
}

}  // namespace pavona
