#pragma once

#include "core/ProgramModule.h"

#include <pulse/pulseaudio.h>

#include <string>

// libpulse, in a module of the program folder (pavona-pulse.so): loaded by the first recording,
// not by the start (libpulse brings a dozen libraries of its own).
namespace pavona {

#define PAVONA_PULSE_FUNCTIONS(X)                                                                                \
    X(pa_channel_map_init_extend) X(pa_context_connect) X(pa_context_disconnect) X(pa_context_get_server_info)   \
    X(pa_context_get_source_info_list) X(pa_context_get_state) X(pa_context_new)                                 \
    X(pa_context_set_state_callback) X(pa_context_unref) X(pa_gettimeofday) X(pa_operation_cancel)               \
    X(pa_operation_unref) X(pa_stream_connect_record) X(pa_stream_disconnect) X(pa_stream_drop)                  \
    X(pa_stream_get_state) X(pa_stream_new) X(pa_stream_peek) X(pa_stream_readable_size)                         \
    X(pa_stream_set_read_callback) X(pa_stream_set_state_callback) X(pa_stream_unref)                            \
    X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_get_api) X(pa_threaded_mainloop_lock)                    \
    X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_set_name) X(pa_threaded_mainloop_signal)                  \
    X(pa_threaded_mainloop_start) X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_unlock)                    \
    X(pa_threaded_mainloop_wait) X(pa_timeval_add) X(pa_usec_to_bytes)

struct PulseTable {
#define PAVONA_PULSE_MEMBER(name) decltype(&::name) name;
    PAVONA_PULSE_FUNCTIONS(PAVONA_PULSE_MEMBER)
#undef PAVONA_PULSE_MEMBER
};

inline constexpr const char* kPulseModule = "pavona-pulse.so";
inline constexpr const char* kPulseEntry = "pavona_pulse_table";

// The module beside the running program, loaded by the first call; null (and why in *error) when
// it cannot be loaded. Later calls give the same answer.
[[nodiscard]] inline const PulseTable* pulseLibrary(std::string* error)
{
    return programModuleTable<PulseTable>(kPulseModule, kPulseEntry, error);
}

}  // namespace pavona
