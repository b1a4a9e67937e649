// The archive module: libzip's functions as the installer's table.
#include "update/ZipLibrary.h"

namespace {

const pavona::ZipTable kTable = {
#define PAVONA_ZIP_ADDRESS(name) &::name,
    PAVONA_ZIP_FUNCTIONS(PAVONA_ZIP_ADDRESS)
#undef PAVONA_ZIP_ADDRESS
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const pavona::ZipTable* pavona_zip_table()
{
    return &kTable;
}
