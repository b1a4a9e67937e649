// The sound file module: libsndfile's functions as the table of SndfileLibrary.h.
#include "SndfileLibrary.h"

namespace {

const pavona::SndfileTable kTable = {
#define PAVONA_SNDFILE_ADDRESS(name) &::name,
    PAVONA_SNDFILE_FUNCTIONS(PAVONA_SNDFILE_ADDRESS)
#undef PAVONA_SNDFILE_ADDRESS
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const pavona::SndfileTable* pavona_sndfile_table()
{
    return &kTable;
}
