/*
 * Supplies the one process-wide mutex that postToThread() locks on both sides.
 */
#include "device/PostToThread.h"

namespace pavona {

std::mutex& crossThreadHandOver()
{
    static std::mutex handOver;
    return handOver;
}

}  // namespace pavona
