/*
 * Opens its own connection to the X server and turns the event stream into timestamps and counts.
 * The waiting methods and takeDamage drain the same queue through handle, which recognises maps of
 * top-level windows and tallies damage in damaged_ and firstDamageNs_. Whichever method reads an
 * event consumes it, so a map read while waiting for damage is dropped, while damage read during
 * waitForMap stays counted. Check ok() first, then call watchMaps or watchDamage before the
 * matching wait, since the server reports nothing until asked.
 */
#include "XWatch.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace pavona::bench {

std::int64_t XWatch::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

XWatch::XWatch(const std::string& display)
{
    int screenNumber = 0;
    c_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // On failure xcb_connect still hands back a connection object, which the destructor releases;
    // root_ stays 0, so ok() is false.
    if (c_ == nullptr || xcb_connection_has_error(c_) != 0) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // The display string can select a screen: ":0.1" gives screenNumber 1, so one step reaches the
    // second root.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return;
    root_ = it.data->root;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
    if (ext != nullptr && ext->present != 0) {
        // The DAMAGE protocol wants the version negotiated before its other requests. damageEvent_
        // is set only after a reply, so -1 also covers a failed negotiation.
        xcb_damage_query_version_reply_t* v =
            xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr);
        if (v != nullptr) {
            damageEvent_ = ext->first_event;
            std::free(v);
        }
    }
}

XWatch::~XWatch()
{
    if (c_ != nullptr) xcb_disconnect(c_);
}

int XWatch::fd() const
{
    return c_ != nullptr ? xcb_get_file_descriptor(c_) : -1;
}

void XWatch::watchMaps()
{
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask);
    // Waiting for the check means the server has processed the event selection on return, so later
    // maps are reported. Any error is freed and ignored.
    std::free(xcb_request_check(c_, cookie));
}

bool XWatch::handle(void* e, Mapped* mapped)
{
    auto* event = static_cast<xcb_generic_event_t*>(e);
    // The top bit marks events sent by another client with SendEvent; masking it leaves the plain
    // event code.
    const int type = event->response_type & 0x7F;
    if (type == XCB_MAP_NOTIFY) {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (m->event == root_ && m->override_redirect == 0 && m->window != cover_) {
            mapped->window = m->window;
            mapped->atNs = nowNs();
            return true;
        }
    } else if (damageEvent_ >= 0 && type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
        // Only the first damage after a reset to 0 is timed; later ones just raise the count.
        if (damaged_ == 0) firstDamageNs_ = nowNs();
        ++damaged_;
    }
    return false;
}

bool XWatch::waitReadable(std::int64_t deadlineNs)
{
    // Buffered requests must go out before sleeping, or the server could not answer them.
    xcb_flush(c_);
    const std::int64_t left = deadlineNs - nowNs();
    if (left <= 0) return false;
    pollfd p{fd(), POLLIN, 0};
    // Adding 1 rounds up: 400000 ns left becomes 1 ms, not a zero timeout that would spin until
    // the deadline.
    return ::poll(&p, 1, static_cast<int>(left / 1000000 + 1)) > 0;
}

std::optional<XWatch::Mapped> XWatch::waitForMap(int timeoutMs)
{
    const std::int64_t deadline = nowNs() + std::int64_t{timeoutMs} * 1000000;
    for (;;) {
        // Drain before polling, because xcb may already hold events in memory that the socket no
        // longer signals.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            Mapped m;
            const bool got = handle(e, &m);
            std::free(e);
            if (got) return m;
        }
        if (xcb_connection_has_error(c_) != 0 || !waitReadable(deadline)) return std::nullopt;
    }
}

bool XWatch::watchDamage(std::uint32_t window)
{
    if (damageEvent_ < 0) return false;
    if (damage_ != 0) xcb_damage_destroy(c_, damage_);
    damage_ = xcb_generate_id(c_);
    // Raw rectangles are reported for every drawing, without having to subtract the damage after
    // each event.
    xcb_void_cookie_t cookie =
        xcb_damage_create_checked(c_, damage_, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_generic_error_t* error = xcb_request_check(c_, cookie);
    const bool ok = error == nullptr;
    std::free(error);
    damaged_ = 0;
    return ok;
}

int XWatch::takeDamage()
{
    xcb_flush(c_);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        Mapped m;
        (void)handle(e, &m);
        std::free(e);
    }
    const int n = damaged_;
    damaged_ = 0;
    return n;
}

std::optional<std::int64_t> XWatch::waitForDamage(int timeoutMs)
{
    const std::int64_t deadline = nowNs() + std::int64_t{timeoutMs} * 1000000;
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            Mapped m;
            (void)handle(e, &m);
            std::free(e);
        }
        // Damage already counted and not yet taken satisfies the wait at once, with its earlier
        // time.
        if (damaged_ > 0) {
            damaged_ = 0;
            return firstDamageNs_;
        }
        if (xcb_connection_has_error(c_) != 0 || !waitReadable(deadline)) return std::nullopt;
    }
}

void XWatch::cover(int x, int y, int width, int height)
{
    if (cover_ == 0) {
        cover_ = xcb_generate_id(c_);
        // Values must follow the order of the mask bits: back pixel, then override-redirect, which
        // keeps the window manager from handling the window.
        const std::uint32_t values[] = {0x808080, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, cover_, root_, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    }
    xcb_map_window(c_, cover_);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // mapped once answered
}

void XWatch::uncover()
{
    if (cover_ != 0) xcb_unmap_window(c_, cover_);
    xcb_flush(c_);
}

std::optional<XWatch::Geometry> XWatch::geometryOf(std::uint32_t window)
{
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    if (g == nullptr) return std::nullopt;
    Geometry r{g->x, g->y, g->width, g->height};
    std::free(g);
    return r;
}

std::uint32_t XWatch::windowOfSize(int width, int height)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (tree == nullptr) return 0;
    std::uint32_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i) {
        // A child can vanish after the tree was read; the null reply then just skips it.
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
        const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE && a->override_redirect == 0;
        std::free(a);
        if (!viewable) continue;
        const auto g = geometryOf(children[i]);
        if (g && g->width == width && g->height == height) found = children[i];
    }
    std::free(tree);
    return found;
}

}  // namespace pavona::bench
