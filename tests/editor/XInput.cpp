/*
 * Opens a display connection for each click, fakes a move, a press and a release through the test
 * extension, then closes the connection.
 */
#include "XInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

namespace rwk::xinput
{
bool click (int x, int y)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;

    if (ok)
    {
        XTestFakeMotionEvent (display, -1, x, y, 0);
        XSync (display, 0);
        // Each XSync sends the event before the pause, so the move, press and release arrive
        // spaced apart.
        usleep (50 * 1000);
        XTestFakeButtonEvent (display, 1, 1, 0);
        XSync (display, 0);
        usleep (80 * 1000);
        XTestFakeButtonEvent (display, 1, 0, 0);
        XSync (display, 0);
    }

    XCloseDisplay (display);
    return ok;
}
} // namespace rwk::xinput
