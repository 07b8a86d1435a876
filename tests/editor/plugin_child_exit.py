#!/usr/bin/env python3
"""A plug-in's web view child must not outlive its host.

In a plug-in the framework starts the web view's child through its small
loader program, which loads the plug-in's library and calls the child's entry
in it: the same thing the framework does when a host opens the editor. This
test plays the host: a short-lived host process starts the loader with the
plug-in library, exactly as the framework does, sends it the framework's first
message and waits for the child's window. Then the host is killed, ended or
crashes (SIGKILL, SIGTERM, SIGSEGV) and the child must be gone within a few seconds.

The framework copies its loader to a new randomly named file for every editor;
the web engine's profile (cache and the page's local storage) must still land
in the one folder named after the instrument, not in one per opening.

Usage: plugin_child_exit.py <loader program> <plug-in library>
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GONE_WITHIN = 5.0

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


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return False
    return text[text.rfind(")") + 2] not in ("Z", "X")


def run_once(loader, library, how, home):
    # As the framework does: the loader under a fresh random name each time.
    copy = os.path.join(home, "temp_%08x_juce_linux_subprocess" % int.from_bytes(os.urandom(4), "little"))
    shutil.copy(loader, copy)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"))
    host = subprocess.Popen([sys.executable, "-c", HOST, copy, library], stdout=subprocess.PIPE, text=True, env=env)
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

    end = time.monotonic() + GONE_WITHIN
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

        profiles = sorted(os.listdir(os.path.join(home, "data"))) if os.path.isdir(os.path.join(home, "data")) else []
        ok = profiles == ["Rattlewick"]
        print(("ok    " if ok else "FAIL  ") + f"three editors kept one web profile: {profiles}")
        if not ok:
            failures.append(f"profile folders {profiles}")
    print("PASSED" if not failures else "FAILED: " + "; ".join(failures))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
