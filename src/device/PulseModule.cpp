// The sound server module: libpulse's functions as the table of PulseLibrary.h.
#include "device/PulseLibrary.h"

namespace {

const pavona::PulseTable kTable = {
#define PAVONA_PULSE_ADDRESS(name) &::name,
    PAVONA_PULSE_FUNCTIONS(PAVONA_PULSE_ADDRESS)
#undef PAVONA_PULSE_ADDRESS
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const pavona::PulseTable* pavona_pulse_table()
{
    return &kTable;
}
