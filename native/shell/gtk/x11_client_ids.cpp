// Kept apart: Xlib's internal header defines macros (min, max, ...) that the rest of the backend
// must not see, so it comes after every standard header.
// clang-format off
#include "x11_windows.hpp"
#include <X11/Xlibint.h>
// clang-format on

namespace shell::gtk::x11 {

// A resource id carries the client that created it in the bits above the server's resource
// mask, which is the same for every client of a server.
bool same_client(Display* display, XID a, XID b) {
    const XID mask = display->resource_mask;
    return (a & ~mask) == (b & ~mask);
}

}  // namespace shell::gtk::x11
