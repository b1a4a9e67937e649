#pragma once

// The window part of the program is a shared library in the program folder; the launcher
// (`pavona`) answers what needs no window itself and hands every other start to this entry.
namespace pavona {

inline constexpr const char* kWindowLibraryName = "libpavona-panel.so";
inline constexpr const char* kWindowEntryName = "pavona_window_main";
// argc and argv as main() got them; the return value is the process's exit status.
using WindowEntry = int (*)(int argc, char** argv);

}  // namespace pavona
