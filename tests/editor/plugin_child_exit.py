#!/usr/bin/env python3
"""A plug-in's web view child must not outlive its host.

In a plug-in the framework starts the web view's child through its small
loader program, which loads the plug-in's library and calls the child's entry
in it: the same thing the framework does when a host opens the editor. This
test plays the host: a short-lived host process starts the loader with the
plug-in library, exactly as the framework does, sends it the framework's first
message and waits for the child's window. Then the host is killed, ended or
crashes (SIGKILL, SIGTERM, SIGSEGV) and the child must be gone within a few seconds.

Usage: plugin_child_exit.py <loader program> <plug-in library>
"""

import json
import os
import signal
import struct
import subprocess
import sys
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


def run_once(loader, library, how):
    host = subprocess.Popen([sys.executable, "-c", HOST, loader, library], stdout=subprocess.PIPE, text=True)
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
    # Killed, ended, crashed.
    for how in ("SIGKILL", "SIGTERM", "SIGSEGV"):
        failures += run_once(sys.argv[1], sys.argv[2], how)
    print("PASSED" if not failures else "FAILED: " + "; ".join(failures))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
