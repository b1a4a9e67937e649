#pragma once

#include <zip.h>

#include <string>

// The archive library the update installer reads its archives with, in a module of the program
// folder (pavona-unzip.so): a start never maps libzip, only an update does.
namespace pavona {

#define PAVONA_ZIP_FUNCTIONS(X)                                                                                   \
    X(zip_discard) X(zip_error_fini) X(zip_error_init_with_code) X(zip_error_strerror) X(zip_fclose)              \
    X(zip_fdopen) X(zip_file_get_external_attributes) X(zip_file_strerror) X(zip_fopen_index) X(zip_fread)         \
    X(zip_get_name) X(zip_get_num_entries) X(zip_strerror)

struct ZipTable {
#define PAVONA_ZIP_MEMBER(name) decltype(&::name) name;
    PAVONA_ZIP_FUNCTIONS(PAVONA_ZIP_MEMBER)
#undef PAVONA_ZIP_MEMBER
};

inline constexpr const char* kZipModule = "pavona-unzip.so";
inline constexpr const char* kZipEntry = "pavona_zip_table";

// The module beside the running program, loaded by the first call; null (and why in *error) when
// it cannot be loaded. Later calls give the same answer.
[[nodiscard]] const ZipTable* zipLibrary(std::string* error);

}  // namespace pavona
