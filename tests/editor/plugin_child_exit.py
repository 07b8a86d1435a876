#!/usr/bin/env python3
"""A plug-in's web view child must not outlive its host.

In a plug-in the framework starts the web view's child through its small
loader program, which loads the plug-in's library and calls the child's entry
in it: the same thing the framework does when a host opens the editor. This
test plays the host: a short-lived host process starts the loader with the
plug-in library, exactly as the framework does, sends it the framework's first
message and waits for the child's window. Then the host is killed, ended or
crashes (SIGKILL, SIGTERM, SIGSEGV) and the child must be gone.

The child must also end with a normal exit, never by a signal, whenever its
parent ends it: told to quit before its main loop runs (the quit comes with
the first message), its command pipe closed, or sent SIGTERM at any moment of
its life (the parent signals a child that is slow to end, and waits for an exit).

The framework copies its loader to a new randomly named file for every editor;
the web engine's profile (cache and the page's local storage) must still land
in the one folder named after the instrument, not in one per opening.

Usage: plugin_child_exit.py <loader program> <plug-in library>
"""

import json
import os
import shutil
import struct
import signal
import subprocess
import sys
import tempfile
import time

# Generous: only a guard against a child that never ends.
ENDS_WITHIN = 120.0

HOST = r'''
import json, os, struct, subprocess, sys, time
loader, library = sys.argv[1], sys.argv[2]
to_child_r, to_child_w = os.pipe()
from_child_r, from_child_w = os.pipe()
child = subprocess.Popen([loader, library, "juce_gtkWebkitMain", library, "--juce-gtkwebkitfork-child",
                          str(to_child_r), str(from_child_w)], pass_fds=(to_child_r, from_child_w),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(to_child_r)
os.close(from_child_w)
init = json.dumps({"cmd": "init", "params": {"nativeIntegrationsEnabled": True, "userAgent": "",
                                             "userScript": "", "allowedOrigin": ""}}).encode()
os.write(to_child_w, struct.pack("=Q", len(init)) + init)
window = os.read(from_child_r, 8)
print(child.pid, struct.unpack("=Q", window)[0] if len(window) == 8 else 0, flush=True)
time.sleep(3600)
'''


def loader_copy(loader, home):
    """As the framework does: the loader under a fresh random name each time."""
    copy = os.path.join(home, "temp_%08x_juce_linux_subprocess" % int.from_bytes(os.urandom(4), "little"))
    shutil.copy(loader, copy)
    return copy


def child_env(home):
    return dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))


def start_child(loader, library, home):
    """The child as the framework starts it: (process, write end to it, read end from it)."""
    copy = loader_copy(loader, home)
    env = child_env(home)
    to_child_r, to_child_w = os.pipe()
    from_child_r, from_child_w = os.pipe()
    child = subprocess.Popen([copy, library, "juce_gtkWebkitMain", library, "--juce-gtkwebkitfork-child",
                              str(to_child_r), str(from_child_w)], pass_fds=(to_child_r, from_child_w),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    os.close(to_child_r)
    os.close(from_child_w)
    return child, to_child_w, from_child_r


def catches(pid, sig):
    """Whether the process has a handler of its own for the signal."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return (int(line.split()[1], 16) >> (sig - 1)) & 1 == 1
    except OSError:
        pass
    return False


def wait_until(test, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.02)
    return False


def message(cmd, params=None):
    body = json.dumps({"cmd": cmd, "params": params} if params is not None else {"cmd": cmd}).encode()
    return struct.pack("=Q", len(body)) + body


INIT = message("init", {"nativeIntegrationsEnabled": True, "userAgent": "", "userScript": "", "allowedOrigin": ""})


def run_ending(loader, library, how, home):
    """One way for a living parent to end its child; the child must exit with 0."""
    child, to_child, from_child = start_child(loader, library, home)
    failures = []
    try:
        if how == "SIGTERM before the first message":
            # Once the plug-in's code is loaded in it: no parent signals a child sooner.
            if not wait_until(lambda: catches(child.pid, signal.SIGTERM), ENDS_WITHIN):
                failures.append(f"{how}: the child never handled SIGTERM")
            child.send_signal(signal.SIGTERM)
        else:
            first = INIT + (message("goToURL", {"url": "about:blank"}) + message("quit")
                            if how == "quit with the first message" else b"")
            os.write(to_child, first)
            window = os.read(from_child, 8)
            if len(window) != 8:
                failures.append(f"{how}: the child made no window")
            if how == "SIGTERM with its window made":
                child.send_signal(signal.SIGTERM)
            elif how == "command pipe closed":
                os.close(to_child)
                to_child = None
        try:
            code = child.wait(timeout=ENDS_WITHIN)
        except subprocess.TimeoutExpired:
            code = None
        ok = code == 0
        print(("ok    " if ok else "FAIL  ") + f"{how}: the child ends with "
              + ("no end" if code is None else f"signal {-code}" if code < 0 else f"exit {code}"))
        if not ok:
            failures.append(f"{how}: child ended with {code}")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        for fd in (to_child, from_child):
            if fd is not None:
                os.close(fd)
    return failures


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return False
    return text[text.rfind(")") + 2] not in ("Z", "X")


def run_once(loader, library, how, home):
    host = subprocess.Popen([sys.executable, "-c", HOST, loader_copy(loader, home), library], stdout=subprocess.PIPE,
                            text=True, env=child_env(home))
    line = host.stdout.readline().split()
    if len(line) != 2:
        host.kill()
        host.wait()
        return [f"{how}: the child did not start"]
    child, window = int(line[0]), int(line[1])
    if window == 0:
        host.kill()
        host.wait()
        return [f"{how}: the child made no window"]

    host.send_signal(getattr(signal, how))
    host.wait()

    end = time.monotonic() + ENDS_WITHIN
    while running(child) and time.monotonic() < end:
        time.sleep(0.05)
    ok = not running(child)
    print(("ok    " if ok else "FAIL  ") + f"{how}: the plug-in's web view child {child} is gone after its host")
    if not ok:
        os.kill(child, signal.SIGKILL)
        return [f"{how}: child left running"]
    return []


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    failures = []
    with tempfile.TemporaryDirectory(prefix="rwk-plugin-child-") as home:
        # Killed, ended, crashed.
        for how in ("SIGKILL", "SIGTERM", "SIGSEGV"):
            failures += run_once(sys.argv[1], sys.argv[2], how, home)
        for how in ("SIGTERM before the first message", "SIGTERM with its window made",
                    "quit with the first message", "command pipe closed"):
            failures += run_ending(sys.argv[1], sys.argv[2], how, home)

        profiles = sorted(os.listdir(os.path.join(home, "data"))) if os.path.isdir(os.path.join(home, "data")) else []
        ok = profiles == ["Rattlewick"]
        print(("ok    " if ok else "FAIL  ") + f"every child kept one web profile: {profiles}")
        if not ok:
            failures.append(f"profile folders {profiles}")
    print("PASSED" if not failures else "FAILED: " + "; ".join(failures))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
