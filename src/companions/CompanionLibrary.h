#pragma once

#include <QString>

namespace pavona {

// One companion module, opened with dlopen and closed when the object goes away. Exports are looked
// up by name at every call, never kept: a caller skips a call whose export is missing.
class CompanionLibrary {
public:
    CompanionLibrary() = default;
    ~CompanionLibrary();
    CompanionLibrary(const CompanionLibrary&) = delete;
    CompanionLibrary& operator=(const CompanionLibrary&) = delete;
    CompanionLibrary(CompanionLibrary&& other) noexcept;
    CompanionLibrary& operator=(CompanionLibrary&& other) noexcept;

    // Opens the file fileName inside folder. folder must be absolute and fileName a bare file name
    // (no folder part, not "." or ".."), so nothing but that one file can be loaded. A missing or
    // unloadable file gives an empty object; dlopen's reason is logged at debug level.
    [[nodiscard]] static CompanionLibrary open(const QString& folder, const QString& fileName);

    // What open() does to the file, with its checks and flags, but nothing kept: the dlopen
    // handle, to be given back with dlclose, or nullptr and the reason in *why. A module loaded
    // this way ahead of open() is only counted once more when open() comes.
    [[nodiscard]] static void* loadFile(const QString& folder, const QString& fileName, QString* why);

    [[nodiscard]] bool isLoaded() const { return handle_ != nullptr; }
    // The file name given to open(); empty for an empty object.
    [[nodiscard]] const QString& fileName() const { return fileName_; }

    // The export's address, or nullptr when nothing is loaded or the module lacks the export.
    [[nodiscard]] void* symbol(const char* name) const;

    // The export typed as a function of type Fn (one of the function types of companion_abi.h).
    template <typename Fn>
    [[nodiscard]] Fn* function(const char* name) const
    {
        return reinterpret_cast<Fn*>(symbol(name));
    }

    // Calls the module's "ReleaseModule" when it has one, then dlcloses it. Does nothing when
    // nothing is loaded.
    void close();

private:
    CompanionLibrary(void* handle, QString fileName) : handle_(handle), fileName_(std::move(fileName)) {}

    void* handle_ = nullptr;
    QString fileName_;
};

}  // namespace pavona
