#include "device/AudioEndpointChoice.h"

namespace pavona {

std::optional<QString> firstMatchingEndpoint(const std::vector<AudioEndpoint>& endpoints, const QString& fragment)
{
    for (const AudioEndpoint& e : endpoints)
        if (!e.monitor && e.description.contains(fragment, Qt::CaseSensitive)) return e.name;
    return std::nullopt;
}

}  // namespace pavona
