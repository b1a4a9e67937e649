#pragma once

#include <climits>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

// Parts of the program that the first frame does not need live in shared objects of its own in
// the program folder, opened on first use: a start that never uses them never maps them, nor
// the libraries they bring. Each module has one export that returns its table of functions.
namespace pavona {

// The folder of the running executable, as the kernel knows it: never the current folder or a
// search path. Empty when it cannot be read.
[[nodiscard]] inline std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return {};
    const std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// The table the module at `path` (an absolute path) returns from `entry`; null, with the reason
// in *error, when the module is missing, does not load or lacks the export. A loaded module
// stays loaded for the rest of the process.
template <typename Table>
[[nodiscard]] const Table* loadModuleTable(const std::string& path, const char* entry, std::string* error)
{
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        *error = reason != nullptr ? reason : path + ": cannot be loaded";
        return nullptr;
    }
    using Entry = const Table* (*)();
    const auto function = reinterpret_cast<Entry>(::dlsym(handle, entry));
    const Table* table = function != nullptr ? function() : nullptr;
    if (table == nullptr) {
        *error = path + " has no " + entry;
        ::dlclose(handle);
    }
    return table;
}

// The table of the module `name` in the program folder, loaded by the first call for that table;
// null when it cannot be loaded, with the reason in *error when error is not null. Later calls
// give the same answer without looking again.
template <typename Table>
[[nodiscard]] const Table* programModuleTable(const char* name, const char* entry, std::string* error)
{
    struct Loaded {
        const Table* table = nullptr;
        std::string error;
    };
    static const Loaded loaded = [name, entry] {
        Loaded l;
        l.table = loadModuleTable<Table>(programFolder() + '/' + name, entry, &l.error);
        return l;
    }();
    if (loaded.table == nullptr && error != nullptr) *error = loaded.error;
    return loaded.table;
}

}  // namespace pavona
