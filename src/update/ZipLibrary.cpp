#include "update/ZipLibrary.h"

#include "core/ProgramModule.h"

namespace pavona {

const ZipTable* zipLibrary(std::string* error)
{
    struct Loaded {
        const ZipTable* table = nullptr;
        std::string error;
    };
    static const Loaded loaded = [] {
        Loaded l;
        l.table = loadModuleTable<ZipTable>(programFolder() + '/' + kZipModule, kZipEntry, &l.error);
        return l;
    }();
    if (loaded.table == nullptr) *error = loaded.error;
    return loaded.table;
}

}  // namespace pavona
