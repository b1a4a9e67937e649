#pragma once

// A second X client beside the one measured: it sees windows map and their contents drawn the
// way the server does (MapNotify on the root, DAMAGE on a window), whatever toolkit draws them.

#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace pavona::bench {

class XWatch {
public:
    // display: as in DISPLAY; empty for $DISPLAY.
    explicit XWatch(const std::string& display = {});
    ~XWatch();
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    [[nodiscard]] bool ok() const { return root_ != 0; }
    [[nodiscard]] bool hasDamage() const { return damageEvent_ >= 0; }
    [[nodiscard]] int fd() const;

    // From now on, the maps of every top-level window are seen.
    void watchMaps();
    struct Mapped {
        std::uint32_t window = 0;
        std::int64_t atNs = 0;  // steady clock, when the event was read
    };
    // The next top-level window mapped (not an override-redirect one), or nothing after timeoutMs.
    std::optional<Mapped> waitForMap(int timeoutMs);

    // From now on, every drawing into window counts.
    bool watchDamage(std::uint32_t window);
    // The drawings reported since the last call, without waiting.
    int takeDamage();
    // Steady-clock time of the first drawing reported within timeoutMs, or nothing.
    std::optional<std::int64_t> waitForDamage(int timeoutMs);

    // A plain window over the given area of the screen, mapped or unmapped: uncovering the area
    // makes the window below it draw that part again.
    void cover(int x, int y, int width, int height);
    void uncover();

    // The top-level window of the screen with this size, or 0: the panel, found without asking it.
    std::uint32_t windowOfSize(int width, int height);
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Geometry> geometryOf(std::uint32_t window);

    static std::int64_t nowNs();

private:
    // Handles one event; true when it was a map of a top-level window (then *mapped is set).
    bool handle(void* event, Mapped* mapped);
    bool waitReadable(std::int64_t deadlineNs);

    xcb_connection_t* c_ = nullptr;
    std::uint32_t root_ = 0;
    int damageEvent_ = -1;
    std::uint32_t damage_ = 0;
    std::uint32_t cover_ = 0;
    int damaged_ = 0;
    std::int64_t firstDamageNs_ = 0;
};

}  // namespace pavona::bench
