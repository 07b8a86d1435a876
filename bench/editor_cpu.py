#!/usr/bin/env python3
"""What the standalone program costs with its page shown, idle or playing.

Starts the standalone program on a virtual X server (xvfb-run, where the web
engine draws in software), waits for its web view child and the web engine's
processes, lets everything settle, and then prints the processor time of the
program's whole process tree over a fixed span, per process and in all, as a
fraction of one core. The load average of the machine is printed with it: on
a shared machine the other work slows the program down and shows up here.

With --play, a steady pattern of hits is played on the page's own on-screen
keyboard through the X server (real pointer clicks, as a person would play),
from the end of start-up to the end of the span, so the page shows glows,
ripples and lit keys the whole time.

Without a sound device (as on a machine with no sound card, or in a
container) the program runs no audio, so nothing sounds and the spectrum and
the waveform stay flat. With --sound the program gets a stand-in device: the
default ALSA device of a fresh home folder writes 16-bit stereo at 48 kHz into
a pipe that this script empties at that rate, so the audio thread runs at its
real pace and the hits sound on the page's displays.

Run by hand, not as a test; several runs give an idea of the spread:

    python3 bench/editor_cpu.py build/plugin/Rattlewick_artefacts/Release/Standalone/Rattlewick
    python3 bench/editor_cpu.py --play --sound --runs 3 <standalone>
"""

import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

CHILD_FLAG = b"--juce-gtkwebkitfork-child"
UNDER_XVFB = "RWK_BENCH_UNDER_XVFB"
HANG_GUARD = 120.0
TICKS = os.sysconf("SC_CLK_TCK")

# The page's footer (see page/style.css): 20 px padding at the sides and the
# bottom, then the version block (200 px) and the two wheels (2 x 36 px and a
# 12 px gap), each followed by a 14 px gap, then the keyboard with 24 white keys.
FOOTER_SIDE = 20
FOOTER_BOTTOM = 20
KEYS_LEFT = FOOTER_SIDE + 200 + 14 + 2 * 36 + 12 + 14
WHITE_KEYS = 24
# White keys (counted from the lowest, C2) of four instruments: the low drum,
# the middle drum, the tiny drum and the finger cymbals; one hit every 250 ms.
PATTERN = [1, 8, 15, 21]
HIT_EVERY = 0.25


def stat_fields(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    return text[text.rfind(")") + 2:].split()


def parent_of(pid):
    f = stat_fields(pid)
    return int(f[1]) if f else None


def cpu_ticks(pid):
    """User and system time of all the process's threads, in clock ticks."""
    f = stat_fields(pid)
    return int(f[11]) + int(f[12]) if f else None


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def name_of(pid, program):
    if pid == program:
        return "program"
    args = command_line(pid)
    if CHILD_FLAG in args:
        return "web view child"
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def tree(root):
    """The root and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            p = parent_of(int(entry))
            if p is not None:
                parents[int(entry)] = p
    found = [root]
    for pid in found:
        found += [k for k, p in parents.items() if p == pid]
    return found


def wait_for(test, what):
    end = time.monotonic() + HANG_GUARD
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError("gave up waiting for " + what)


class X:
    """Just enough of Xlib and its test extension to find the program's window and click in it."""

    class Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self):
        x = self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        t = self.t = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_ulong]
        t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = x.XOpenDisplay(None)
        if not self.d:
            raise RuntimeError("no X display")
        self.on_error = X.ERROR_HANDLER(lambda display, event: 0)
        x.XSetErrorHandler.argtypes = [X.ERROR_HANDLER]
        x.XSetErrorHandler(self.on_error)
        # With no window manager nobody has made these atoms, and the framework
        # only looks them up as it creates its window: they must exist before
        # the program starts, and this connection keeps them.
        for atom in (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"_NET_WM_PID"):
            x.XInternAtom(self.d, atom, 0)
        x.XFlush(self.d)

    def pid_of(self, w):
        atom = self.x.XInternAtom(self.d, b"_NET_WM_PID", 0)
        kind, fmt, n, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        if self.x.XGetWindowProperty(self.d, w, atom, 0, 1, 0, 6, ctypes.byref(kind), ctypes.byref(fmt),
                                     ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) != 0:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0] if data and n.value == 1 else None
        if data:
            self.x.XFree(data)
        return pid

    def top_window_of(self, pid):
        """(x, y, width, height) of the program's largest shown window on the screen, or None."""
        root = self.x.XDefaultRootWindow(self.d)
        best = None
        root_ = ctypes.c_ulong()
        parent = ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.d, root, ctypes.byref(root_), ctypes.byref(parent), ctypes.byref(kids),
                                 ctypes.byref(n)):
            return None
        tops = [kids[i] for i in range(n.value)]
        if kids:
            self.x.XFree(kids)
        for w in tops:
            if self.pid_of(w) != pid:
                continue
            a = X.Attributes()
            if not self.x.XGetWindowAttributes(self.d, w, ctypes.byref(a)) or a.map_state != 2:
                continue
            if best is None or a.width * a.height > best[2] * best[3]:
                best = (a.x, a.y, a.width, a.height)
        return best

    def click(self, px, py):
        self.t.XTestFakeMotionEvent(self.d, -1, px, py, 0)
        self.t.XTestFakeButtonEvent(self.d, 1, 1, 0)
        self.t.XTestFakeButtonEvent(self.d, 1, 0, 30)
        self.x.XFlush(self.d)


class Player(threading.Thread):
    """Clicks the pattern's keys, low on each key (a hard hit), until told to stop.
    The window is looked up before every click: the program may still move or
    resize it while it starts."""

    def __init__(self, xd, pid):
        super().__init__(daemon=True)
        self.xd = xd
        self.pid = pid
        self.stop = threading.Event()
        self.hits = 0

    def point(self, k):
        window = self.xd.top_window_of(self.pid)
        if not window:
            return None
        x, y, w, h = window
        key = (w - FOOTER_SIDE - KEYS_LEFT) / WHITE_KEYS
        return int(x + KEYS_LEFT + (k + 0.5) * key), y + h - FOOTER_BOTTOM - 12

    def run(self):
        next_hit = time.monotonic()
        while not self.stop.is_set():
            p = self.point(PATTERN[self.hits % len(PATTERN)])
            if p:
                self.xd.click(*p)
                self.hits += 1
            next_hit += HIT_EVERY
            self.stop.wait(max(0.0, next_hit - time.monotonic()))


class SoundSink(threading.Thread):
    """A sound device for the program that takes samples at the real rate: the
    default ALSA device of the given home folder converts to 16-bit stereo at
    48 kHz and writes into a pipe, which this thread empties at that rate. The
    pipe is held open for writing here too, so it never ends while the program
    opens and closes the device."""

    RATE = 48000
    FRAME_BYTES = 4
    # After a pause (the device closed and opened again) the reading starts
    # afresh instead of catching up in a burst.
    MAX_BEHIND = 0.1

    def __init__(self, home):
        super().__init__(daemon=True)
        self.pipe = os.path.join(home, "sound.pipe")
        os.mkfifo(self.pipe)
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write(f'pcm.rwkpipe {{ type file slave.pcm "null" file "{self.pipe}" format "raw" }}\n'
                    f'pcm.!default {{ type plug slave {{ pcm "rwkpipe" format S16_LE rate {self.RATE} '
                    f'channels 2 }} }}\n')
        self.fd = os.open(self.pipe, os.O_RDWR)
        self.stop = threading.Event()

    def run(self):
        rate = self.RATE * self.FRAME_BYTES
        t0 = time.monotonic()
        taken = 0
        while not self.stop.is_set():
            due = int((time.monotonic() - t0) * rate) - taken
            if due > self.MAX_BEHIND * rate:
                t0 = time.monotonic()
                taken = 0
                due = 0
            if due > 0 and select.select([self.fd], [], [], 0.01)[0]:
                taken += len(os.read(self.fd, due))
            else:
                time.sleep(0.005)
        os.close(self.fd)


def measure(program, settle, span, play, sound, shot):
    xd = X()
    home = tempfile.mkdtemp(prefix="rwk-bench-")
    sink = SoundSink(home) if sound else None
    if sink:
        sink.start()
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    player = None
    try:
        wait_for(lambda: any(CHILD_FLAG in command_line(p) for p in tree(proc.pid)), "the web view child")
        # The child's own web engine processes (the page's, the network's).
        wait_for(lambda: len(tree(proc.pid)) >= 4, "the web engine's processes")
        wait_for(lambda: xd.top_window_of(proc.pid), "the program's window")
        if play:
            player = Player(xd, proc.pid)
            player.start()
        time.sleep(settle)

        load_before = os.getloadavg()
        before = {p: cpu_ticks(p) for p in tree(proc.pid)}
        t0 = time.monotonic()
        time.sleep(span)
        pids = tree(proc.pid)
        after = {p: cpu_ticks(p) for p in pids}
        elapsed = time.monotonic() - t0
        load_after = os.getloadavg()
        if shot:
            subprocess.run(["import", "-window", "root", shot], check=False)

        per = {}
        for p, t in after.items():
            if t is None:
                continue
            used = t - (before.get(p) or 0)
            name = name_of(p, proc.pid)
            per[name] = per.get(name, 0.0) + used / TICKS / elapsed
        return {"per": per, "total": sum(per.values()), "load": (load_before, load_after),
                "hits": player.hits if player else 0}
    finally:
        if player:
            player.stop.set()
            player.join()
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        if sink:
            sink.stop.set()
            sink.join()
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("program", help="the standalone program")
    ap.add_argument("--play", action="store_true", help="play a steady pattern on the page's keyboard")
    ap.add_argument("--sound", action="store_true", help="give the program a sound device that runs at the real rate")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--settle", type=float, default=6.0, help="seconds after start-up before measuring")
    ap.add_argument("--span", type=float, default=12.0, help="seconds measured")
    ap.add_argument("--shot", help="a screenshot of the screen at the end of each run, to this file")
    args = ap.parse_args()

    if os.environ.get(UNDER_XVFB) != "1":
        xvfb = shutil.which("xvfb-run")
        if not xvfb:
            sys.exit("xvfb-run is needed")
        env = dict(os.environ, **{UNDER_XVFB: "1"})
        cmd = [xvfb, "-a", "-n", "300", "-s", "-screen 0 1920x1200x24", sys.executable, os.path.abspath(__file__)]
        sys.exit(subprocess.call(cmd + sys.argv[1:], env=env))

    mode = ("playing" if args.play else "idle") + (" with sound" if args.sound else "")
    totals = []
    for run in range(args.runs):
        r = measure(os.path.abspath(args.program), args.settle, args.span, args.play, args.sound, args.shot)
        totals.append(r["total"])
        parts = ", ".join(f"{name} {v:.3f}" for name, v in sorted(r["per"].items(), key=lambda kv: -kv[1]))
        (l0, l1) = r["load"]
        extra = f", {r['hits']} hits played" if args.play else ""
        print(f"{mode} run {run + 1}: {r['total']:.3f} of one core over {args.span:g} s ({parts}); "
              f"load average {l0[0]:.2f} before, {l1[0]:.2f} after{extra}", flush=True)
    if args.runs > 1:
        print(f"{mode}: mean {sum(totals) / len(totals):.3f}, min {min(totals):.3f}, max {max(totals):.3f} "
              f"of one core over {args.runs} runs")


if __name__ == "__main__":
    main()
