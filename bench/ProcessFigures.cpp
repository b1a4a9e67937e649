/*
 * Reads process figures from the text files under /proc and, for CPU time, first from the
 * process's CPU clock. Two helpers carry most of it: one finds a line by its key, the other splits
 * the stat line, and the public functions add up their results over processes or threads. No state
 * is kept between calls, so each figure is a snapshot, and a process that ends midway adds zero or
 * is skipped.
 */
#include "ProcessFigures.h"

#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace pavona::bench {

namespace {

// The key must start the line, so "voluntary_ctxt_switches:" does not match the
// "nonvoluntary_ctxt_switches:" line. strtol skips the padding and stops at the unit: "VmRSS:
// 5120 kB" gives 5120. A missing file or key gives 0.
long fieldKb(const std::string& file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9') names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

// The fields of /proc/PID/stat after the command name, which may hold spaces.
std::vector<std::string> statFields(const std::string& file)
{
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name itself may hold a ')', so the last one ends it. From "12 (a) b) S 1" the fields are
    // "S" and "1", the latter being the parent's pid.
    const auto close = all.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    std::istringstream rest(all.substr(close + 2));
    std::string f;
    while (rest >> f) fields.push_back(f);
    return fields;  // [0] is field 3 (state)
}

}  // namespace

long rssKb(pid_t pid)
{
    return fieldKb("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
}

std::vector<pid_t> processTree(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    for (const std::string& name : entries("/proc")) {
        const std::vector<std::string> f = statFields("/proc/" + name + "/stat");
        // A process gone since the listing yields no fields and is left out.
        if (f.size() > 1) children.emplace(static_cast<pid_t>(std::stol(f[1])), static_cast<pid_t>(std::stol(name)));
    }
    std::vector<pid_t> tree;
    // Signal 0 delivers nothing; it only tests whether the root can be signalled.
    if (::kill(root, 0) != 0) return tree;
    tree.push_back(root);
    // The list grows while it is walked, breadth first; an index stays valid when push_back
    // reallocates.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto range = children.equal_range(tree[i]);
        for (auto it = range.first; it != range.second; ++it) tree.push_back(it->second);
    }
    return tree;
}

TreeMemory treeMemory(pid_t root)
{
    TreeMemory m;
    for (pid_t p : processTree(root)) {
        m.rssKb += rssKb(p);
        m.pssKb += fieldKb("/proc/" + std::to_string(p) + "/smaps_rollup", "Pss:");
        ++m.processes;
    }
    return m;
}

double cpuMs(pid_t pid)
{
    // The process's CPU clock (every thread, ended ones too), else the scheduler's account of the
    // live threads: utime and stime come in 10 ms ticks, too coarse for a process that runs a
    // fraction of a millisecond a second.
    clockid_t clock{};
    timespec t{};
    if (::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &t) == 0)
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double ns = 0.0;
    bool scheduler = false;
    for (const std::string& tid : entries(tasks)) {
        std::ifstream in(tasks + "/" + tid + "/schedstat");
        double onCpu = 0.0;
        if (in >> onCpu) {
            ns += onCpu;
            scheduler = true;
        }
    }
    if (scheduler) return ns / 1e6;
    const std::vector<std::string> f = statFields("/proc/" + std::to_string(pid) + "/stat");
    // Field n sits at f[n - 3], so stime, field 15, is f[12] and needs 13 entries.
    if (f.size() < 13) return 0.0;
    // utime and stime are fields 14 and 15, in clock ticks.
    const double ticks = std::stod(f[11]) + std::stod(f[12]);
    return 1000.0 * ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Switches switchesOf(pid_t pid)
{
    Switches s;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string& tid : entries(tasks)) {
        s.voluntary += fieldKb(tasks + "/" + tid + "/status", "voluntary_ctxt_switches:");
        s.involuntary += fieldKb(tasks + "/" + tid + "/status", "nonvoluntary_ctxt_switches:");
    }
    return s;
}

}  // namespace pavona::bench
