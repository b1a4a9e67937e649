/*
 * Gets libzip's function table from its module, which programModuleTable looks up.
 */
#include "update/ZipLibrary.h"

#include "core/ProgramModule.h"

namespace pavona {

const ZipTable* zipLibrary(std::string* error)
{
    return programModuleTable<ZipTable>(kZipModule, kZipEntry, error);
}

}  // namespace pavona
