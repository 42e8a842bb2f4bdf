// The answer of a selection owner to a request: the SelectionNotify event that tells the
// requestor where the converted data is (`property`), or that there is none (None). Shared by
// the X clients that play selection owners in desktop tests and benchmarks.
#pragma once

#include <X11/Xlib.h>

inline void send_selection_reply(Display* display, const XSelectionRequestEvent& request,
                                 Atom property) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = property;
    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}
