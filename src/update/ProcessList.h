#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace pavona {

inline constexpr pid_t kNoSuchProcess = -1;
// The process list could not be read: the caller must assume the process may still run.
inline constexpr pid_t kProcessListUnreadable = 0;

// The id of the first running process (lowest id first) whose executable path contains text,
// case-sensitive, anywhere in the path, folders included; kNoSuchProcess when there is none;
// kProcessListUnreadable when procRoot cannot be listed. A process whose executable cannot be
// read (another user's, or one that just ended) is skipped.
[[nodiscard]] pid_t FindProcessByName(std::string_view text, const std::filesystem::path& procRoot = "/proc");

}  // namespace pavona
