#!/usr/bin/env python3
"""The standalone program's web view child must not outlive the program.

Starts the standalone program (under a virtual X server), waits for its web
view child (--juce-gtkwebkitfork-child) and the child's own web engine helpers,
then ends the program one way at a time: a normal quit through its window's
close button, SIGTERM, SIGINT, SIGHUP and SIGKILL. After each, the child and
its helpers must be gone. Every wait is for an event, with a generous time
limit that only guards against a hang: a loaded machine can be slow. A program
that does not end is described (its threads, and their stacks where gdb is
installed) before it is killed.

Usage: standalone_child_exit.py <path of the standalone program>
"""

import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CHILD_FLAG = "--juce-gtkwebkitfork-child"
HANG_GUARD = 120.0
# A program that has taken the close request has taken its window down well
# before this, even on a machine whose every core is busy.
CLOSE_TAKEN = 20.0


def stat_of(pid):
    """(state, parent) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rfind(")") + 2:].split()
    return fields[0], int(fields[1])


def running(pid):
    s = stat_of(pid)
    return s is not None and s[0] not in ("Z", "X")


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def children_of(parent):
    out = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = stat_of(int(name))
            if s is not None and s[1] == parent and s[0] != "Z":
                out.append(int(name))
    return out


def web_view_children(parent):
    return [p for p in children_of(parent) if CHILD_FLAG.encode() in command_line(p)]


def where_it_stands(pid, watched):
    """What a program that has not ended is doing: each thread's state and wait
    channel, whether the web view's processes still run, and the threads' stacks
    where a debugger is installed."""
    lines = [f"      program {pid}:"]
    try:
        for tid in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
            s = stat_of(f"{pid}/task/{tid}")
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{pid}/task/{tid}/wchan") as f:
                    wchan = f.read().strip()
            except OSError:
                name, wchan = "?", "?"
            lines.append(f"        thread {tid} {name}: {s[0] if s else 'gone'} in {wchan}")
    except OSError:
        lines.append("        (gone)")
    lines.append("      web view processes still running: " + str([p for p in watched if running(p)]))
    if shutil.which("gdb"):
        try:
            bt = subprocess.run(["gdb", "-batch", "-p", str(pid), "-ex", "thread apply all bt 12"],
                                capture_output=True, text=True, timeout=HANG_GUARD).stdout
            lines += ["      " + l for l in bt.splitlines() if l.startswith(("Thread", "#"))]
        except subprocess.TimeoutExpired:
            lines.append("      (the debugger did not answer)")
    return "\n".join(lines)


def wait_for(what, test, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        time.sleep(0.05)
    return None


class XDisplay:
    """Just enough of Xlib to find a program's window and ask it to close."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        pass

    Event._fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                              ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                              ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                              ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.d = self.x.XOpenDisplay(None)
        if not self.d:
            raise RuntimeError("no X display")
        # A window may go while it is being looked at (the program makes its
        # window again as it starts, and takes it down as it quits). Xlib's own
        # handler would end this script on the error; the calls report it instead.
        self.on_error = XDisplay.ERROR_HANDLER(lambda display, event: 0)
        self.x.XSetErrorHandler.argtypes = [XDisplay.ERROR_HANDLER]
        self.x.XSetErrorHandler(self.on_error)
        # With no window manager on the test server nobody has made these atoms
        # yet, and the framework only looks them up when it creates a window:
        # they must exist before the program starts, and this connection stays
        # open so the server keeps them.
        self.protocols = self.x.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        self.delete_window = self.x.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        self.x.XFlush(self.d)

    def windows(self, w=None):
        w = w if w is not None else self.x.XDefaultRootWindow(self.d)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        yield w
        if self.x.XQueryTree(self.d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n)):
            found = [kids[i] for i in range(n.value)]
            if kids:
                self.x.XFree(kids)
            for k in found:
                yield from self.windows(k)

    def pid_of(self, w):
        atom = self.x.XInternAtom(self.d, b"_NET_WM_PID", 0)
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        if self.x.XGetWindowProperty(self.d, w, atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(fmt),
                                     ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) != 0:
            return None
        pid = None
        if data and n.value == 1 and fmt.value == 32:
            pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0]
        if data:
            self.x.XFree(data)
        return pid

    class WindowAttributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    def shown(self, w):
        """Whether window w is mapped and viewable."""
        a = XDisplay.WindowAttributes()
        return bool(self.x.XGetWindowAttributes(self.d, w, ctypes.byref(a))) and a.map_state == 2  # IsViewable

    def find(self, pid):
        """The shown window of process pid (the framework marks its windows with
        the process id; the web view's child has windows of its own inside it).
        A window that is not shown yet may still be replaced: the program's window
        is made again once it learns whether its editor can be resized, and a
        close sent to the first one would be lost with it."""
        for w in self.windows():
            if self.pid_of(w) == pid and self.shown(w):
                return w
        return None

    def request_close(self, w):
        event = XDisplay.Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = w
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.delete_window
        event.xclient.data[1] = 0  # CurrentTime
        self.x.XSendEvent(self.d, w, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.d)

    def close(self):
        self.x.XCloseDisplay(self.d)


def run_once(program, how, home, x):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
    parent = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = []
    try:
        child = wait_for("child", lambda: web_view_children(parent.pid), HANG_GUARD)
        if not child:
            return [f"{how}: no web view child started"]
        child = child[0]
        # The child's web engine starts its own helpers once the page loads.
        helpers = wait_for("helpers", lambda: children_of(child) if len(children_of(child)) >= 2 else None,
                           HANG_GUARD) or []
        watched = [child] + helpers

        window = None
        if how == "quit":
            window = wait_for("window", lambda: x.find(parent.pid), HANG_GUARD)
            if window is None:
                failures.append("quit: the program has no window")
                parent.kill()
            else:
                x.request_close(window)
        else:
            parent.send_signal(getattr(signal, how))

        code = None
        if how == "quit" and window is not None:
            try:
                code = parent.wait(timeout=CLOSE_TAKEN)
            except subprocess.TimeoutExpired:
                # Quitting deletes the window first. One still shown has not seen
                # the request: say so, with where the program stands, and ask again.
                if x.find(parent.pid) is not None:
                    print(f"note  quit: the window still stands {CLOSE_TAKEN:.0f} s after the close request; "
                          "asking again")
                    print(where_it_stands(parent.pid, watched))
                    x.request_close(window)
        if code is None:
            try:
                code = parent.wait(timeout=HANG_GUARD)
            except subprocess.TimeoutExpired:
                failures.append(f"{how}: the program did not end")
                print(where_it_stands(parent.pid, watched))
                parent.kill()
                code = parent.wait()
        if how == "quit" and code != 0:
            failures.append(f"quit: the program ended with {code}")

        wait_for("gone", lambda: not any(running(p) for p in watched), HANG_GUARD)
        left = [p for p in watched if running(p)]
        ok = not left
        print(("ok    " if ok else "FAIL  ") +
              f"{how}: child {child} and {len(helpers)} engine helpers gone after the program ended"
              + ("" if ok else f"; still running: {left}"))
        if not ok:
            failures.append(f"{how}: left running {left}")
            for p in left:
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
    finally:
        if parent.poll() is None:
            parent.kill()
            parent.wait()
    return failures


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    failures = []
    x = XDisplay()
    with tempfile.TemporaryDirectory(prefix="rwk-child-exit-") as home:
        for how in ("quit", "SIGTERM", "SIGINT", "SIGHUP", "SIGKILL"):
            failures += run_once(program, how, home, x)
    x.close()
    print("PASSED" if not failures else "FAILED: " + "; ".join(failures))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
