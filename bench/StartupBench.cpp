// Start-up against the floor (a bare Qt dialog of the panel's size), on the X server in $DISPLAY:
// runs interleaved (floor, zh_CN, zh_TW, en, floor, ...), each a fresh process.
//
//   startup_bench FLOOR PROGRAM [RUNS [TREE_RUNS]] [--each]   --each: every run's figures on stderr
//
// Per run: time from the exec to the top-level window's MapNotify (seen by a second X client on
// the root) and RSS 1 s after the exec. A second, shorter series of runs lets each process live
// 5 s for the RSS of its whole process tree then. Medians per kind, the ratios to the floor and
// the verdicts.
//
// The panels run as they do for a user who has started the program before: with settings, and
// with the cache holding the caption font's copy that a first start has made. A first start
// ever, with no copy, is measured beside them ("first"), outside the verdicts.
// Goal: start to mapped window <= 1.2x the floor in every language state, RSS 1 s after <= 1.3x.

#include "BenchSupport.h"
#include "ProcessFigures.h"
#include "XWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace pavona::bench;

struct Run {
    double mapMs = 0;
    double rss1Mb = 0;
    double tree5Mb = 0;
    double treePss5Mb = 0;
    int processes = 0;
    int width = 0;
    int height = 0;
};

struct Kind {
    std::string name;
    std::vector<std::string> argv;
    std::vector<Run> runs;
    std::vector<std::string> env = {};
    bool noCopy = false;  // with no copy of the caption font, as at a first start
    std::vector<Run> treeRuns = {};  // the runs that live 5 s
};

std::vector<char*> cStrings(std::vector<std::string>& v)
{
    std::vector<char*> out;
    for (std::string& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

void sleepUntil(std::int64_t ns)
{
    const std::int64_t left = ns - XWatch::nowNs();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

void endTree(pid_t pid)
{
    const std::vector<pid_t> tree = processTree(pid);
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        if (i == 499) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (pid_t p : tree)
        if (p != pid) ::kill(p, SIGKILL);
}

// Starts the kind with a runtime folder of its own; 0 when it cannot be started.
pid_t spawn(const Kind& kind, std::vector<std::string> env, const QTemporaryDir& runtime)
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.push_back("XDG_RUNTIME_DIR=" + runtime.path().toStdString());
    env.insert(env.end(), kind.env.begin(), kind.env.end());
    std::vector<std::string> argv = kind.argv;
    std::vector<char*> cArgv = cStrings(argv);
    std::vector<char*> cEnv = cStrings(env);
    pid_t pid = 0;
    return ::posix_spawn(&pid, cArgv[0], nullptr, nullptr, cArgv.data(), cEnv.data()) == 0 ? pid : 0;
}

// Set by --each: every run's figures on stderr as it ends, to see when the slow starts come.
bool printEach = false;

// The pause after a run's process tree has ended, before the next one starts: what the kernel
// and the X server still do for the one that went is not laid on the next start.
constexpr auto kSettle = std::chrono::milliseconds(300);

// One start of the kind. With `tree`, the process lives 5 s for the tree's figures and only
// those are kept; otherwise it ends after the RSS reading at 1 s.
bool runOnce(XWatch& x, Kind& kind, const std::vector<std::string>& env, bool tree = false)
{
    const QTemporaryDir runtime;
    (void)x.takeDamage();  // drops events of earlier runs
    while (x.waitForMap(0)) {
    }
    const std::int64_t start = XWatch::nowNs();
    const pid_t pid = spawn(kind, env, runtime);
    if (pid == 0) return false;
    const auto mapped = x.waitForMap(20000);
    Run r;
    if (mapped) {
        r.mapMs = static_cast<double>(mapped->atNs - start) / 1e6;
        if (const auto g = x.geometryOf(mapped->window)) {
            r.width = g->width;
            r.height = g->height;
        }
    }
    sleepUntil(start + 1000000000LL);
    r.rss1Mb = static_cast<double>(rssKb(pid)) / 1024.0;
    if (tree) {
        sleepUntil(start + 5000000000LL);
        const TreeMemory memory = treeMemory(pid);
        r.tree5Mb = static_cast<double>(memory.rssKb) / 1024.0;
        r.treePss5Mb = static_cast<double>(memory.pssKb) / 1024.0;
        r.processes = memory.processes;
    }
    endTree(pid);
    std::this_thread::sleep_for(kSettle);
    if (!mapped) {
        std::fprintf(stderr, "%s: no window mapped\n", kind.name.c_str());
        return false;
    }
    if (printEach)
        std::fprintf(stderr, "%s %-6s %7.1f ms %6.1f MB  at %.1f s\n", tree ? "tree" : "run ", kind.name.c_str(),
                     r.mapMs, r.rss1Mb, static_cast<double>(start) / 1e9);
    (tree ? kind.treeRuns : kind.runs).push_back(r);
    return true;
}

// A first start of the kind that stays until the caption font's maker it starts (once the page
// is shown, a second in) has left the copy in `cache`; then the kind's runs start as a user's
// later starts do.
bool warmUp(const Kind& kind, const std::vector<std::string>& env, const std::string& cache)
{
    const QTemporaryDir runtime;
    const pid_t pid = spawn(kind, env, runtime);
    if (pid == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    // The maker holds its lock while it works; a lock free at once means no copy was needed.
    const std::string lockPath = cache + "/pavona/caption-font/caption-font.lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    bool done = lock < 0;
    for (int i = 0; !done && i < 600; ++i) {
        done = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (lock >= 0) ::close(lock);
    endTree(pid);
    if (!done) std::fprintf(stderr, "%s: the caption font's maker did not finish\n", kind.name.c_str());
    return done;
}

std::vector<double> column(const std::vector<Run>& runs, double Run::*field)
{
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.*field);
    return v;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "usage: DISPLAY=:N startup_bench FLOOR PROGRAM [RUNS [TREE_RUNS]] [--each]\n");
        return 2;
    }
    std::vector<std::string> args(argv + 3, argv + argc);
    printEach = std::erase(args, std::string("--each")) > 0;
    const int runs = !args.empty() ? std::max(3, std::atoi(args[0].c_str())) : 9;
    const int treeRuns = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 3;
    XWatch x;
    if (!x.ok()) {
        std::fprintf(stderr, "no X server at %s\n", std::getenv("DISPLAY"));
        return 1;
    }
    x.watchMaps();

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "PAVONA_CONFIG_DIR=", 18) != 0 &&
            std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0)
            env.emplace_back(*e);
    env.emplace_back("QT_QPA_PLATFORM=xcb");

    // One settings folder per state, made by a first start that is not measured: the runs are
    // starts of a panel that has run before, with the file cache warm for every kind alike. The
    // states share one cache folder, as they share a user's; "first" is simplified Chinese
    // started with no copy of the caption font, as before a first start has made one.
    QTemporaryDir settings[4];
    QTemporaryDir cache;
    const std::string cacheEnv = "XDG_CACHE_HOME=" + cache.path().toStdString();
    const char* states[3] = {"zh_CN", "zh_TW", "en"};
    std::vector<Kind> kinds;
    kinds.push_back({"floor", {argv[1]}, {}});
    for (int i = 0; i < 3; ++i)
        kinds.push_back({states[i],
                         {argv[2], "--simulate", "--lang", states[i], "--config-dir", settings[i].path().toStdString()},
                         {},
                         {cacheEnv}});
    // A cache folder that cannot be made: no copy is found, and none is made behind the runs.
    kinds.push_back({"first",
                     {argv[2], "--simulate", "--lang", "zh_CN", "--config-dir", settings[3].path().toStdString()},
                     {},
                     {"XDG_CACHE_HOME=/dev/null/pavona-bench"},
                     true});
    for (int k = 1; k < 4; ++k)
        if (!warmUp(kinds[static_cast<std::size_t>(k)], env, cache.path().toStdString())) return 1;
    if (!runOnce(x, kinds[4], env)) return 1;
    kinds[4].runs.clear();
    {
        // The floor takes the simplified Chinese panel's size.
        Kind probe = kinds[1];
        if (!runOnce(x, probe, env)) return 1;
        const Run& r = probe.runs.back();
        kinds[0].argv.push_back(std::to_string(r.width));
        kinds[0].argv.push_back(std::to_string(r.height));
        if (!runOnce(x, kinds[0], env)) return 1;
        kinds[0].runs.clear();
    }

    for (int i = 0; i < runs; ++i)
        for (Kind& k : kinds)
            if (!runOnce(x, k, env)) return 1;
    for (int i = 0; i < treeRuns; ++i)
        for (Kind& k : kinds)
            if (!runOnce(x, k, env, true)) return 1;

    const Run& sized = kinds[1].runs.front();
    std::printf("start-up on X, %d interleaved runs each (and %d more for the 5 s tree), medians; floor: a bare "
                "QDialog of %dx%d with five labels\n",
                runs, treeRuns, sized.width, sized.height);
    // The quartiles show how far one start strays from the median on this machine; the verdict
    // is on the medians.
    std::printf("%-7s %9s %13s %7s %11s %7s %14s %14s %6s\n", "", "map ms", "p25-p75 ms", "x floor", "RSS 1s MB",
                "x floor", "tree 5s RSS MB", "tree 5s PSS MB", "procs");
    const double floorMap = percentile(column(kinds[0].runs, &Run::mapMs), 0.5);
    const double floorRss = percentile(column(kinds[0].runs, &Run::rss1Mb), 0.5);
    bool mapMet = true;
    bool rssMet = true;
    double worstMap = 0;
    double worstRss = 0;
    for (const Kind& k : kinds) {
        const std::vector<double> maps = column(k.runs, &Run::mapMs);
        const double map = percentile(maps, 0.5);
        const double rss = percentile(column(k.runs, &Run::rss1Mb), 0.5);
        std::printf("%-7s %9.1f %6.1f-%-6.1f %7.2f %11.1f %7.2f %14.1f %14.1f %6.0f\n", k.name.c_str(), map,
                    percentile(maps, 0.25), percentile(maps, 0.75), map / floorMap, rss, rss / floorRss,
                    percentile(column(k.treeRuns, &Run::tree5Mb), 0.5),
                    percentile(column(k.treeRuns, &Run::treePss5Mb), 0.5),
                    percentile(
                        [&] {
                            std::vector<double> v;
                            for (const Run& r : k.treeRuns) v.push_back(r.processes);
                            return v;
                        }(),
                        0.5));
        if (&k == &kinds[0] || k.noCopy) continue;
        worstMap = std::max(worstMap, map / floorMap);
        worstRss = std::max(worstRss, rss / floorRss);
        mapMet = mapMet && map <= 1.2 * floorMap;
        rssMet = rssMet && rss <= 1.3 * floorRss;
    }
    std::printf(
        "(first: simplified Chinese with no copy of the caption font, as at a first start; not in the verdicts)\n");
    std::printf("GOAL start to mapped window <= 1.2x floor in every state: worst %.2fx  %s\n", worstMap,
                mapMet ? "met" : "NOT met");
    std::printf("GOAL RSS 1 s after start <= 1.3x floor in every state: worst %.2fx  %s\n", worstRss,
                rssMet ? "met" : "NOT met");
    return 0;
}
