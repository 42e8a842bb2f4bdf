// Kept apart: Xlib's internal header defines macros (min, max, ...) that the rest of the backend
// must not see, so it comes after every standard header.
// clang-format off
#include <sys/types.h>

#include "x11_windows.hpp"
#include <X11/Xlibint.h>
#include <X11/extensions/XRes.h>
// clang-format on

namespace shell::gtk::x11 {

// A resource id carries the client that created it in the bits above the server's resource
// mask, which is the same for every client of a server.
bool same_client(Display* display, XID a, XID b) {
    const XID mask = display->resource_mask;
    return (a & ~mask) == (b & ~mask);
}

std::optional<unsigned long> client_pid(Display* display, XID resource) {
    XResClientIdSpec spec{resource, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &ids) != Success) return std::nullopt;
    std::optional<unsigned long> pid;
    for (long i = 0; i < count && !pid; ++i) {
        if (const pid_t found = XResGetClientPid(&ids[i]); found > 0) {
            pid = static_cast<unsigned long>(found);
        }
    }
    XResClientIdsDestroy(count, ids);
    return pid;
}

}  // namespace shell::gtk::x11
