#include "platform/x_window.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

bool ReadXWindowRect(std::uint32_t window, TScreenRect& rect)
{
    const char* display = std::getenv("DISPLAY");
    if (window == 0 || !display || !*display)
        return false;
    // A connection of its own: read once per drag, and independent of the toolkit's platform
    // plug-in (the offscreen one has no X connection to borrow).
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> closer(connection, &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection))
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return false;
    const xcb_window_t root = screens.data->root;

    const auto attributes = std::unique_ptr<xcb_get_window_attributes_reply_t, void (*)(void*)>(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    const auto geometry = std::unique_ptr<xcb_get_geometry_reply_t, void (*)(void*)>(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!geometry)
        return false;
    // The window manager's frame is the window's parent: its origin on the screen comes from
    // translating the window's own origin to the root.
    const auto origin = std::unique_ptr<xcb_translate_coordinates_reply_t, void (*)(void*)>(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr),
        &std::free);
    if (!origin)
        return false;
    rect.Left = origin->dst_x;
    rect.Top = origin->dst_y;
    rect.Right = origin->dst_x + geometry->width;
    rect.Bottom = origin->dst_y + geometry->height;
    return true;
}
