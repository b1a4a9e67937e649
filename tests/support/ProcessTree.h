#pragma once

#include <sys/types.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace pavona::test {

// The children of a process (every thread's), as Linux's /proc lists them.
inline std::vector<pid_t> childProcesses(pid_t pid)
{
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) return children;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream list(tasks + "/" + e->d_name + "/children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    ::closedir(dir);
    return children;
}

// The command names (at most 15 characters) of a process's children.
inline std::vector<std::string> childCommands(pid_t pid)
{
    std::vector<std::string> names;
    for (const pid_t child : childProcesses(pid)) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
}

// Whether a file whose path holds `part` is mapped into the process.
inline bool mapsFile(pid_t pid, const std::string& part)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find(part) != std::string::npos;
}

}  // namespace pavona::test
