/*
 * Finds a running process by a piece of its executable's path. It first collects all numeric
 * entries of the process folder, then reads their "exe" links in ascending order of id and stops
 * at the first match.
 */
#include "update/ProcessList.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

namespace pavona {

namespace {

// Only the numeric entries of /proc are processes.
[[nodiscard]] bool parseProcessId(const std::string& name, pid_t& id)
{
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
    // A number too large for pid_t is an error here, and 0 is refused because the result uses it
    // for an unreadable list.
    return error == std::errc() && end == name.data() + name.size() && id > 0;
}

}  // namespace

pid_t FindProcessByName(std::string_view text, const std::filesystem::path& procRoot)
{
    std::error_code error;
    std::vector<pid_t> ids;
    for (std::filesystem::directory_iterator it(procRoot, error), end; it != end; it.increment(error)) {
        pid_t id = 0;
        if (parseProcessId(it->path().filename().string(), id)) ids.push_back(id);
    }
    // On an error the iterator becomes the end iterator, so a listing that broke off halfway also
    // arrives here and is not taken for a complete one.
    if (error) return kProcessListUnreadable;
    std::sort(ids.begin(), ids.end());

    for (const pid_t id : ids) {
        // The link's text is the executable's full path (with " (deleted)" once it was replaced).
        const std::filesystem::path executable =
            std::filesystem::read_symlink(procRoot / std::to_string(id) / "exe", error);
        if (error) continue;
        if (executable.native().find(text) != std::string::npos) return id;
    }
    return kNoSuchProcess;
}

}  // namespace pavona
