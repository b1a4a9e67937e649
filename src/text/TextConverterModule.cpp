// The converter module: OpenCC behind the converter's table.
#include "text/TextConverterModule.h"

#include <opencc/opencc.h>

namespace {

void* openConverter(const char* configuration)
{
    const opencc_t od = opencc_open(configuration);
    // opencc_open reports failure as -1 cast to a pointer, while users of the table test for null.
    return od == reinterpret_cast<opencc_t>(-1) ? nullptr : od;
}

// The entries are positional and must keep the member order of TextConverterTable.
const pavona::TextConverterTable kTable = {
    &openConverter,
    &opencc_error,
    &opencc_convert_utf8,
    &opencc_convert_utf8_free,
    [](void* converter) { (void)opencc_close(converter); },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const pavona::TextConverterTable* pavona_text_converter_table()
{
    return &kTable;
}
