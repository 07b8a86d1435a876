"""Single hits rendered through the engine by the render program (sound_render.cpp).

The program is either given (the CMake build's target) or built here from a checkout's
engine sources, so that any checkout can be measured without a CMake build.
"""
import hashlib
import os
import re
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import scipy.signal as sg

HERE = os.path.dirname(os.path.abspath(__file__))
# Where a checkout's build lists the engine's sources: beside them, or (before the sources
# had folders of their own) in the plug-in's list.
ENGINE_LISTS = (os.path.join("plugin", "Source", "engine", "CMakeLists.txt"), os.path.join("plugin", "CMakeLists.txt"))
KIND_NAMES = {0: ("open", "damped"), 1: ("open", "damped"), 2: ("centre", "edge"), 3: ("ringing", "crunched")}
BLACK = {1, 3, 6, 8, 10}
SETS_BARREL = 0
RATE = 48000


def _cmake_calls(text, command):
    """The arguments of each call of a CMake command in the text, comments left out
    (no quoted argument of these lists holds a space or a parenthesis)."""
    text = re.sub(r"#[^\n]*", "", text)
    return [m.group(1).split() for m in re.finditer(r"\b%s\s*\(([^)]*)\)" % command, text)]


def engine_build(checkout):
    """The engine's sources as the checkout's build lists them: (sources, {source: its own
    compile options}, include directories), all paths absolute. Read from the list that sets
    RWK_ENGINE_SOURCES, its per-file options from its set_property(SOURCE ... COMPILE_OPTIONS
    ...) lines and its include directories from target_include_directories(rwk_engine ...)."""
    checkout = os.path.abspath(checkout)
    for rel in ENGINE_LISTS:
        path = os.path.join(checkout, rel)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as fh:
            text = fh.read()
        here = os.path.dirname(path)
        lists = [a[1:] for a in _cmake_calls(text, "set") if a and a[0] == "RWK_ENGINE_SOURCES"]
        if not lists:
            continue

        def where(arg):
            arg = arg.strip('"').replace("${CMAKE_CURRENT_SOURCE_DIR}", here)
            return os.path.normpath(os.path.join(here, arg))

        sources = [where(a) for a in lists[0]]
        options = {f: [] for f in sources}
        for a in _cmake_calls(text, "set_property"):
            if a[0] != "SOURCE" or "COMPILE_OPTIONS" not in a:
                continue
            files = a[1:a.index("APPEND") if "APPEND" in a else a.index("PROPERTY")]
            for f in files:
                options[where(f)] += a[a.index("COMPILE_OPTIONS") + 1:]
        includes = [where(d) for a in _cmake_calls(text, "target_include_directories") if a[0] == "rwk_engine"
                    for d in a[1:] if d not in ("PUBLIC", "PRIVATE", "INTERFACE")]
        return sources, options, includes
    raise SystemExit("%s: no list of the engine's sources (RWK_ENGINE_SOURCES in %s)" % (checkout, " or ".join(ENGINE_LISTS)))


def _headers(dirs):
    for d in sorted(set(dirs)):
        for root, _sub, files in sorted(os.walk(d)):
            yield from (os.path.join(root, f) for f in sorted(files) if f.endswith(".h"))


def build(checkout):
    """Builds the render program from the checkout's engine sources as the project's build
    compiles them (no fused multiply-add, each file with its own options), into a cache keyed
    by the sources' contents and options."""
    sources, options, includes = engine_build(checkout)
    options[os.path.join(HERE, "sound_render.cpp")] = []
    files = list(options)
    inc = [x for d in includes for x in ("-I", d)]
    h = hashlib.sha1()
    for f in files + list(_headers(includes + [os.path.dirname(f) for f in sources])):
        h.update(f.encode() + b"\0" + " ".join(options.get(f, [])).encode() + b"\0")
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
            subprocess.run(["g++", "-std=c++20", "-O2", "-ffp-contract=off"] + inc + options[f]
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


class Job(tuple):
    """One render: name, note, velocity, seconds, hit (< 0: the engine chooses), the parts
    ("all" or "no-strike-noise"), the sample rate, `tune`, the instrument's own tuning and
    how many hits one engine plays in turn."""

    def __new__(cls, name, note, vel, secs, hit, parts="all", rate=RATE, tune=0.0, dtune=0.0, repeats=1):
        return super().__new__(cls, (name, note, vel, secs, hit, parts, rate, tune, dtune, repeats))

    def line(self):
        return "%s %d %.17g %.6g %d %s %.17g %.17g %.17g %d\n" % self


def to_rate(x, rate, want=RATE):
    """x resampled from `rate` to `want` (polyphase, the ratio reduced)."""
    if rate == want:
        return x
    g = np.gcd(int(rate), int(want))
    return sg.resample_poly(x, int(want) // g, int(rate) // g)


def render(exe, jobs, workers=4):
    """Renders the jobs (Job, or tuples of its fields) and returns {name: (meta, samples)}, meta
    holding the instrument, kind, the hit played and its db, the rate, `tune` and own tuning
    (a job of several repeats gives NAME_r0, NAME_r1 ...), the samples resampled to 48 kHz.
    The jobs are shared among a few render processes."""
    jobs = [j if isinstance(j, Job) else Job(*j) for j in jobs]
    setting = {}
    for j in jobs:
        for k in range(j[9]):
            setting[j[0] if j[9] == 1 else "%s_r%d" % (j[0], k)] = j[6:9]
    out = {}
    with tempfile.TemporaryDirectory(prefix="rwk-sound-") as tmp:
        chunks = [jobs[i::workers] for i in range(workers) if jobs[i::workers]]

        def run(chunk):
            text = "".join(j.line() for j in chunk)
            return subprocess.run(["nice", "-n", "10", exe, tmp], input=text, check=True,
                                  capture_output=True, text=True).stdout

        with ThreadPoolExecutor(len(chunks)) as pool:
            lines = [l for o in pool.map(run, chunks) for l in o.splitlines()]
        for line in lines:
            name, d, kind, hit, db = line.split("\t")
            rate, tune, dtune = setting[name]
            x = np.fromfile(os.path.join(tmp, name + ".f32"), dtype="<f4").astype(float)
            out[name] = (dict(drum=int(d), kind=int(kind), hit=int(hit), db=float(db), rate=rate, tune=tune,
                              dtune=dtune), to_rate(x, rate))
    return out
