#pragma once

#include "core/ProgramModule.h"

#include <sndfile.h>

#include <string>

// libsndfile (and the codecs it brings: FLAC, Vorbis, Opus, MPEG), in a module of the program
// folder (pavona-sndfile.so): loaded by the first recording, not by the module's load at start.
namespace pavona {

#define PAVONA_SNDFILE_FUNCTIONS(X) X(sf_close) X(sf_command) X(sf_open_fd) X(sf_writef_float)

struct SndfileTable {
#define PAVONA_SNDFILE_MEMBER(name) decltype(&::name) name;
    PAVONA_SNDFILE_FUNCTIONS(PAVONA_SNDFILE_MEMBER)
#undef PAVONA_SNDFILE_MEMBER
};

inline constexpr const char* kSndfileModule = "pavona-sndfile.so";
inline constexpr const char* kSndfileEntry = "pavona_sndfile_table";

// The module beside the running program, loaded by the first call; null when it cannot be loaded
// (the reason in *error when error is not null). Later calls give the same answer.
[[nodiscard]] inline const SndfileTable* sndfileLibrary(std::string* error)
{
    return programModuleTable<SndfileTable>(kSndfileModule, kSndfileEntry, error);
}

}  // namespace pavona
