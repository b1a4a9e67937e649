#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <thread>

namespace pavona {

// The companion modules' files loaded on a helper thread while the window is still being made.
// Mapping and relocating the four took the UI thread over a millisecond of its start; loaded
// ahead, the panel's own loads (CompanionLibrary::open, on the UI thread, with every check and
// message of their own) find them in place and only count them once more. The panel's loads
// never wait for the helper: one that comes first loads the file itself (the dynamic loader
// serialises the two), and the helper then only counts it once more. The preload never calls
// into a module. It holds each file until the panel drops it, and what the panel never drops
// until the preload goes away.
class CompanionPreload {
public:
    using Placement = void (*)(std::thread&);

    CompanionPreload();  // holds nothing
    // Starts loading fileNames, in that order, from folder (CompanionLibrary::loadFile's checks).
    // place, when given, is applied to the new thread first. Without a thread to spare nothing is
    // loaded ahead, and the panel's loads do the work as they would without a preload.
    [[nodiscard]] static CompanionPreload start(const QString& folder, const QStringList& fileNames,
                                                Placement place = nullptr);
    ~CompanionPreload();  // waits for the thread, then drops every file still held
    CompanionPreload(CompanionPreload&&) noexcept;
    CompanionPreload& operator=(CompanionPreload&&) noexcept;
    CompanionPreload(const CompanionPreload&) = delete;
    CompanionPreload& operator=(const CompanionPreload&) = delete;

    // Waits until the helper is done with every file; does nothing when it already is.
    void wait();
    // Drops the hold on fileName, once the panel holds the module itself (or has given it up);
    // a file the helper has not loaded yet is let go of as soon as it is. Never waits for it.
    void drop(const QString& fileName);
    // The files still held, in load order; after wait().
    [[nodiscard]] QStringList held() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pavona
