"""Single hits rendered through the engine by the render program (sound_render.cpp).

The program is either given (the CMake build's target) or built here from a checkout's
engine sources, so that any checkout can be measured without a CMake build.
"""
import hashlib
import os
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ENGINE_SOURCES = ("RwkEngine.cpp", "RwkTable.cpp", "RwkTableData.cpp")
# The engine's inner loops, one file per vector width, each compiled for its instruction
# set as the project's build does (a checkout from before them has none).
KERNEL_FLAGS = {
    "RwkKernels.cpp": [],
    "RwkKernelsSse2.cpp": [],
    "RwkKernelsAvx2.cpp": ["-mavx2", "-mno-fma"],
    "RwkKernelsAvx512.cpp": ["-mavx512f", "-mavx512dq", "-mavx512vl", "-mno-fma"],
}
KIND_NAMES = {0: ("open", "damped"), 1: ("open", "damped"), 2: ("centre", "edge"), 3: ("ringing", "crunched")}
BLACK = {1, 3, 6, 8, 10}
SETS_BARREL = 0


def build(checkout):
    """Builds the render program from the checkout's engine sources as the project's build
    compiles them (no fused multiply-add), into a cache keyed by the sources' contents."""
    src = os.path.join(checkout, "plugin", "Source")
    flags = {os.path.join(HERE, "sound_render.cpp"): []}
    flags.update((os.path.join(src, f), []) for f in ENGINE_SOURCES)
    flags.update((os.path.join(src, f), fl) for f, fl in KERNEL_FLAGS.items() if os.path.exists(os.path.join(src, f)))
    files = list(flags)
    h = hashlib.sha1()
    for f in files + sorted(os.path.join(src, f) for f in os.listdir(src) if f.endswith(".h")):
        h.update(f.encode() + b"\0")
        with open(f, "rb") as fh:
            h.update(fh.read())
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "rattlewick", "sound-render")
    os.makedirs(cache, exist_ok=True)
    exe = os.path.join(cache, h.hexdigest()[:16])
    if not os.path.exists(exe):
        tmp = exe + ".%d" % os.getpid()
        objs = []
        for i, f in enumerate(files):
            objs.append("%s.%d.o" % (tmp, i))
            subprocess.run(["g++", "-std=c++20", "-O2", "-ffp-contract=off", "-I", src] + flags[f]
                           + ["-c", f, "-o", objs[-1]], check=True)
        subprocess.run(["g++"] + objs + ["-o", tmp], check=True)
        for o in objs:
            os.remove(o)
        os.replace(tmp, exe)
    return exe


class Table:
    """The engine's instruments and the index of its table, as the render program prints them."""

    def __init__(self, exe):
        out = subprocess.run([exe, "--table"], check=True, capture_output=True, text=True).stdout
        self.drums, self.hits = [], {}
        for line in out.splitlines():
            r = line.split("\t")
            if r[0] == "drum":
                self.drums.append(dict(index=int(r[1]), set=int(r[2]), st=float(r[3]), pitch=float(r[4]),
                                       metal=r[5] == "1", lo=int(r[6]), name=r[7]))
            elif r[0] == "hit":
                self.hits.setdefault(int(r[1]), []).append(dict(index=int(r[2]), first=r[3] == "1", db=float(r[4]),
                                                                mode0=float(r[5])))

    def key(self, d, kind):
        """A key of instrument d playing the kind: its lowest key is white, the next black."""
        k = self.drums[d]["lo"] + kind
        assert (k % 12 in BLACK) == (kind == 1)
        return k

    def kind_hits(self, d, kind):
        return [h for h in self.hits[self.drums[d]["set"]] if h["first"] == (kind == 0)]

    def kind_name(self, d, kind):
        return KIND_NAMES[self.drums[d]["set"]][kind]


def render(exe, jobs, workers=4):
    """Renders jobs (name, note, velocity, seconds, hit[, parts]) and returns {name: (meta,
    samples)}, meta holding the instrument, kind, the hit played and its db; parts is "all"
    (the default) or "no-strike-noise" (the hit without its strike noise, the same noise draws
    otherwise). The jobs are shared among a few render processes."""
    out = {}
    with tempfile.TemporaryDirectory(prefix="rwk-sound-") as tmp:
        chunks = [jobs[i::workers] for i in range(workers) if jobs[i::workers]]

        def run(chunk):
            text = "".join("%s %d %.17g %.6g %d %s\n" % (tuple(j) + ("all",))[:6] for j in chunk)
            return subprocess.run(["nice", "-n", "10", exe, tmp], input=text, check=True,
                                  capture_output=True, text=True).stdout

        with ThreadPoolExecutor(len(chunks)) as pool:
            lines = [l for o in pool.map(run, chunks) for l in o.splitlines()]
        for line in lines:
            name, d, kind, hit, db = line.split("\t")
            x = np.fromfile(os.path.join(tmp, name + ".f32"), dtype="<f4").astype(float)
            out[name] = (dict(drum=int(d), kind=int(kind), hit=int(hit), db=float(db)), x)
    return out
