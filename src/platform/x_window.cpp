#include "platform/x_window.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

using TConnection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

// A connection of its own to the display named by DISPLAY, and its first screen's root window;
// a null connection without one. Used once per drag or placement, and independent of the
// toolkit's platform plug-in (the offscreen one has no X connection to borrow).
TConnection Connect(xcb_window_t& root)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return TConnection(nullptr, &xcb_disconnect);
    TConnection connection(xcb_connect(display, nullptr), &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection.get()))
        return TConnection(nullptr, &xcb_disconnect);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    if (!screens.rem)
        return TConnection(nullptr, &xcb_disconnect);
    root = screens.data->root;
    return connection;
}

} // namespace

bool ReadXWindowRect(std::uint32_t window, TScreenRect& rect)
{
    xcb_window_t root = 0;
    const TConnection connection = window == 0 ? TConnection(nullptr, &xcb_disconnect) : Connect(root);
    if (!connection)
        return false;
    xcb_connection_t* c = connection.get();
    const auto attributes = std::unique_ptr<xcb_get_window_attributes_reply_t, void (*)(void*)>(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    const auto geometry = std::unique_ptr<xcb_get_geometry_reply_t, void (*)(void*)>(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!geometry)
        return false;
    // The window manager's frame is the window's parent: its origin on the screen comes from
    // translating the window's own origin to the root.
    const auto origin = std::unique_ptr<xcb_translate_coordinates_reply_t, void (*)(void*)>(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr), &std::free);
    if (!origin)
        return false;
    rect.Left = origin->dst_x;
    rect.Top = origin->dst_y;
    rect.Right = origin->dst_x + geometry->width;
    rect.Bottom = origin->dst_y + geometry->height;
    return true;
}

bool AskXWindowRect(std::uint32_t window, const TScreenRect& rect)
{
    xcb_window_t root = 0;
    const TConnection connection = window == 0 ? TConnection(nullptr, &xcb_disconnect) : Connect(root);
    if (!connection || rect.Right <= rect.Left || rect.Bottom <= rect.Top)
        return false;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(rect.Left), static_cast<std::uint32_t>(rect.Top),
                                    static_cast<std::uint32_t>(rect.Right - rect.Left),
                                    static_cast<std::uint32_t>(rect.Bottom - rect.Top)};
    const xcb_void_cookie_t cookie = xcb_configure_window_checked(
        connection.get(), window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    // Checked, so that the request has reached the server before the connection closes.
    std::unique_ptr<xcb_generic_error_t, void (*)(void*)> error(xcb_request_check(connection.get(), cookie), &std::free);
    return !error;
}
