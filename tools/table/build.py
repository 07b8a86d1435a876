"""The whole table: every hit shaped, the telling rows and the ranges' ends held,
calibrated, rounded as printed and checked against every stated fact."""

import math

from .calibrate import calibrate, ensure_signals, unbias
from .cymbal import cymbal_hit
from .drums import SIZES, fitted_hit, frame_hit, lead, ring_as_cluster
from .facts import (CELLS, DB, KINDS, LT_NONE, LT_NONE_DECAY, LT_NONE_HITS, NB, NB_EQUAL, NB_FAST, NB_TAIL,
                    NB_TIME, RING_COUNT, SET_NAMES, STRIKE_COUNT)
from .model import HitDesc, scale_mode
from .noise import shape_late, shape_noise
from .phases import spread
from .pressed import fit_burst, keep_line
from .physics import Rng
from .plant import apply_telling, fill, plant_cells


def cell_hits(hits, set_name, is_open):
    return [h for h in hits[set_name] if h.open == is_open]


def strike_counts(set_name):
    lo, hi = STRIKE_COUNT[set_name]
    rng = Rng(set_name, "strike counts")
    n = len(DB[set_name])
    counts = [lo + int(rng.u() * (hi - lo + 1)) for _ in range(n)]
    told = []
    if set_name == "barrel":
        counts[0] = counts[11] = 16
        told = [0, 11]
    free = [i for i in range(n) if i not in told]
    if lo not in counts:
        counts[free[1]] = lo
    if hi not in counts:
        counts[free[-2]] = hi
    return counts


def equal_bands():
    """Which bands start with the strike (peak time = rise): exactly NB_EQUAL."""
    keys = []
    for s in SET_NAMES:
        for i in range(len(DB[s])):
            for b in range(NB):
                u = -1.0 if (s, i, b) == ("barrel", 0, 0) else Rng(s, i, b, "onset").u()
                keys.append((u, s, i, b))
    keys.sort()
    eq = set((s, i, b) for (_, s, i, b) in keys[:NB_EQUAL])
    return eq


def silent_high_bands():
    """The barrel's damped hits whose late noise leaves out bands 4 and 5."""
    damped = [i for i, k in enumerate(KINDS["barrel"]) if k == "d" and i != 11]
    damped.sort(key=lambda i: Rng("barrel", i, "late bands").u())
    return set([11] + damped[:LT_NONE_HITS - 1])


PLANTED = set()
def collect_planted():
    for cell in CELLS.values():
        for key in ("rf", "rT", "sf", "sT", "pk", "lv", "ld"):
            if cell.get(key):
                PLANTED.update(cell[key])
    PLANTED.update(NB_TIME + NB_FAST + NB_TAIL)
    PLANTED.update([0.16505, 0.9188, 0.1715, 0.2845, 0.001429, 0.1004, 0.101, 0.1609, 0.5132])


def sig_round(x, n):
    if x in PLANTED or x == 0.0:
        return x
    return float("%.*g" % (n, x))


def dec_round(x, n):
    if x in PLANTED:
        return x
    return round(x, n) + 0.0


def round_timing(h):
    """Rounds everything but the amplitudes, before the last calibration: the
    envelopes' sampled peaks depend on the exact rise."""
    for m in h.ring + h.strike:
        if not m.fix:
            m.f = dec_round(m.f, 3)
            m.T = sig_round(m.T, 4)
        m.sig = None
    for bd in h.bands:
        if bd.fixed and bd.pin:
            continue
        eq = bd.pt == bd.rise
        bd.rise = dec_round(bd.rise, 5)
        bd.pt = bd.rise if eq else max(dec_round(bd.pt, 5), bd.rise + 0.0001)
        bd.fd = sig_round(bd.fd, 4)
        bd.tail = dec_round(bd.tail, 3)
    for b in range(NB):
        if h.has_lt and h.lt[b][0] > -150.0:
            h.lt[b] = [dec_round(h.lt[b][0], 2), sig_round(h.lt[b][1], 4)]


def round_levels(h):
    for m in h.ring + h.strike:
        m.A = complex(sig_round(m.A.real, 6), sig_round(m.A.imag, 6))
        m.sig = None
    for bd in h.bands:
        if not (bd.fixed and bd.pin):
            bd.pk = dec_round(bd.pk, 3)


def fail(msg):
    raise SystemExit("table check failed: " + msg)


def check_facts(hits):
    n_equal = 0
    n_none = 0
    for s in SET_NAMES:
        hs = hits[s]
        if len(hs) != len(DB[s]):
            fail("%s count" % s)
        for h in hs:
            if len(h.ring) != (29 if (s, h.index) == ("barrel", 15) else RING_COUNT[s]):
                fail("%s %d ring count %d" % (s, h.index, len(h.ring)))
            if s == "cymbal":
                if len(h.strike) != (64 if h.open else 0):
                    fail("cymbal %d strike count" % h.index)
            else:
                lo, hi = STRIKE_COUNT[s]
                if not lo <= len(h.strike) <= hi:
                    fail("%s %d strike count %d" % (s, h.index, len(h.strike)))
            if h.has_lt != ((not h.open) and s != "frame"):
                fail("%s %d late noise" % (s, h.index))
            for bd in h.bands:
                if not (NB_TIME[0] <= bd.rise <= bd.pt <= NB_TIME[1]):
                    fail("%s %d noise timing" % (s, h.index))
                if not (NB_FAST[0] <= bd.fd <= NB_FAST[1] and NB_TAIL[0] <= bd.tail <= NB_TAIL[1]):
                    fail("%s %d noise decay or tail" % (s, h.index))
                n_equal += bd.pt == bd.rise
            for b in range(NB):
                if h.lt[b][0] == LT_NONE:
                    n_none += 1
                    if not (s == "barrel" and not h.open and b >= 4 and h.lt[b][1] == LT_NONE_DECAY):
                        fail("%s %d: a band without late noise out of place" % (s, h.index))
        lens = [len(h.strike) for h in hs]
        if s in STRIKE_COUNT and (min(lens), max(lens)) != STRIKE_COUNT[s]:
            fail("%s strike counts %d to %d" % (s, min(lens), max(lens)))
    if n_equal != NB_EQUAL:
        fail("%d bands start with the strike" % n_equal)
    if n_none != 16:
        fail("%d late-noise entries of -200 dB" % n_none)
    for (s, o), cell in CELLS.items():
        hs = cell_hits(hits, s, o)

        def span(vals, lo_hi, what):
            if (min(vals), max(vals)) != tuple(lo_hi):
                fail("%s %s %s: %r to %r" % (s, o, what, min(vals), max(vals)))
        span([m.f for h in hs for m in h.ring], cell["rf"], "ring f")
        span([m.T for h in hs for m in h.ring], cell["rT"], "ring T")
        if max(abs(m.A) for h in hs for m in h.ring) > cell["ra"] * 1.00001 or \
                abs(max(abs(m.A) for h in hs for m in h.ring) - cell["ra"]) > cell["ra"] * 1e-5:
            fail("%s %s ring amplitude" % (s, o))
        if cell["sf"] is not None:
            span([m.f for h in hs for m in h.strike], cell["sf"], "strike f")
            span([m.T for h in hs for m in h.strike], cell["sT"], "strike T")
            if abs(max(abs(m.A) for h in hs for m in h.strike) - cell["sa"]) > cell["sa"] * 1e-5:
                fail("%s %s strike amplitude" % (s, o))
        span([bd.pk for h in hs for bd in h.bands], cell["pk"], "noise peak")
        if cell["lv"] is not None:
            span([h.lt[b][0] for h in hs for b in range(NB) if h.lt[b][0] > -150.0], cell["lv"], "late level")
            span([h.lt[b][1] for h in hs for b in range(NB) if h.lt[b][0] > -150.0], cell["ld"], "late decay")
    allb = [bd for s in SET_NAMES for h in hits[s] for bd in h.bands]
    for vals, lo_hi, what in (([bd.rise for bd in allb], NB_TIME, "rise"), ([bd.pt for bd in allb], NB_TIME, "peak time"),
                              ([bd.fd for bd in allb], NB_FAST, "fast decay"), ([bd.tail for bd in allb], NB_TAIL, "tail")):
        if (min(vals), max(vals)) != lo_hi:
            fail("noise %s %r to %r" % (what, min(vals), max(vals)))
    b0 = hits["barrel"][0]
    if (b0.ring[0].f, b0.ring[0].T, b0.ring[0].A) != (363.984, 0.9188, complex(0.0259969, 0.0319607)):
        fail("barrel 0 ring mode 0")
    if (b0.strike[0].f, b0.strike[0].T, b0.strike[0].A) != (188.144, 0.16505, complex(0.183844, 0.0122598)):
        fail("barrel 0 strike mode 0")
    if len(b0.strike) != 16 or len(hits["barrel"][11].strike) != 16:
        fail("barrel 0 and 11 strike counts")
    low = min((m.f, h.index) for h in hits["barrel"] + hits["tiny"] + hits["frame"] + hits["cymbal"] for m in h.ring)
    if low != (59.289, 15) or hits["barrel"][15].set != "barrel":
        fail("lowest ring mode %r" % (low,))
    c6 = hits["cymbal"][6]
    if (c6.ring[0].f, c6.ring[0].T, c6.ring[0].A) != (8284.462, 0.1715, complex(-0.0846523, 0.052094)):
        fail("cymbal 6 ring mode 0")
    if (c6.strike[0].f, c6.strike[0].T, c6.strike[0].A) != (8477.668, 0.2845, complex(-0.0644461, 0.0442035)):
        fail("cymbal 6 strike mode 0")
    for s in ("barrel", "tiny", "frame"):
        if max(m.f for h in hits[s] for m in h.ring) >= 4100.0:
            fail("%s rings above 4100 Hz" % s)




def hold_caps(h):
    """No free mode above its kind's stated largest amplitude.  Where the ring would
    start too loud, every mode of the hit decays faster during the strike, by one
    factor, so that the ring starts under the limit with its balance and its join
    kept (a hit whose early decay is steeper); where fast strike modes would be too
    loud, they are scaled together, so that those that cancel still cancel."""
    from .model import later
    changed = False
    cap = h.cell["ra"]
    free = [m for m in h.ring + h.spare_ring if not m.pin]
    top = max((abs(m.A) for m in free), default=0.0)
    if top > cap * 0.97:
        c = cap * (0.9 - 0.1 * Rng(h.set, h.index, "cap").u()) / top
        drop = math.log(1.0 / c) / (6.9 * 0.05)
        for m in free:
            if m.link is not None and not m.link.pin:
                s = m.link
                s.T = max(1.0 / (1.0 / s.T + drop), h.cell["sT"][0] * 1.05)
                s.sig = None
                m.A = later(s.A, s.f, s.T)
                m.sig = None
            elif m.link is None:
                scale_mode(m, c)
        changed = True
    cap = h.cell["sa"]
    if cap is not None:
        fast = [m for m in h.strike + h.spare_strike if not m.pin and m.link is None]
        top = max((abs(m.A) for m in fast), default=0.0)
        if top > cap * 0.97:
            c = cap * 0.9 / top
            for m in fast:
                scale_mode(m, c)
                m.pin = True
            changed = True
        for m in h.strike:
            if m.link is not None and not m.pin and abs(m.A) > cap * 0.97:
                # the mode starts softer and decays more slowly during the strike,
                # reaching the ring as before
                target = cap * 0.9
                ar = abs(m.link.A)
                if target > ar * 1.05:
                    m.T = min(max(6.9 * 0.05 / math.log(target / ar), h.cell["sT"][0] * 1.05), h.cell["sT"][1])
                    m.A *= target / abs(m.A)
                    m.sig = None
                    m.link.A = later(m.A, m.f, m.T)
                    m.link.sig = None
                else:
                    c = target / abs(m.A)
                    scale_mode(m, c)
                    scale_mode(m.link, c)
                changed = True
    return changed


def relink_all(h):
    from .model import later
    for s in h.strike:
        r = s.link
        if r is not None and not (r.fix and r.tag == "told"):
            r.f = s.f
            r.A = later(s.A, s.f, s.T)
            r.sig = None


def order_hit(h):
    """Told modes first, then ring modes by amplitude at the ring's start and strike
    modes by their energy in the first 50 ms."""
    ensure_signals(h)
    h.ring.sort(key=lambda m: (m.tag != "told", -abs(m.A)))
    h.strike.sort(key=lambda m: (m.tag != "told", -sum(v * v for v in m.sig[:2400])))


def build(log):
    collect_planted()
    eq = equal_bands()
    silent = silent_high_bands()
    hits = {}
    ring_counts, strike_cnt = {}, {}
    for s in SET_NAMES:
        counts = strike_counts(s) if s in STRIKE_COUNT else None
        hs = []
        for i, db in enumerate(DB[s]):
            h = HitDesc(s, i, KINDS[s][i] == "o", db)
            ring_counts[(s, i)] = 29 if (s, i) == ("barrel", 15) else RING_COUNT[s]
            if s == "cymbal":
                strike_cnt[(s, i)] = 64 if h.open else 0
                cymbal_hit(h, 64 - 4)
            elif s == "frame":
                strike_cnt[(s, i)] = counts[i]
                frame_hit(h, counts[i] - 2)
            else:
                strike_cnt[(s, i)] = counts[i]
                fitted_hit(h, counts[i] - 2)
            ensure_signals(h)
            me = sum(v * v for v in [sum(m.sig[t] for m in h.strike) for t in range(2400)]) if h.strike else 1.0
            shape_noise(h, [(s, i, b) in eq for b in range(NB)], me)
            shape_late(h, s == "barrel" and i in silent, LT_NONE, LT_NONE_DECAY)
            if s == "cymbal" and not h.open:
                log("cymbal %d: burst decay %.4f s, ring %+.1f dB over it; expected step %.2f dB, swell %.2f dB, "
                    "%.2f dB a half octave down" % ((h.index,) + fit_burst(h)))
            hs.append(h)
        hits[s] = hs
        if s != "cymbal":
            for o in (True, False):
                lead([h for h in hs if h.open == o])
            for h in hs:
                ring_as_cluster(h)
    log("shaped the hits")
    apply_telling(hits)
    every = [h for s in SET_NAMES for h in hits[s]]
    for h in every:
        for _ in range(30):
            calibrate(h)
            if not hold_caps(h):
                break
    log("calibrated")
    plant_cells(hits, ring_counts, strike_cnt)
    for h in every:
        fill(h, "ring", ring_counts[(h.set, h.index)], h.spare_ring)
        if h.strike or strike_cnt[(h.set, h.index)]:
            fill(h, "strike", strike_cnt[(h.set, h.index)], h.spare_strike)
        if h.set in SIZES:
            spread(h, SIZES[h.set])
        if h.set == "cymbal" and not h.open:
            f, T, lead_db = keep_line(h)
            log("cymbal %d keeps its %.0f Hz line for %.3f s, %.1f dB over the rest" % (h.index, f, T, lead_db))
        round_timing(h)
        relink_all(h)
        for _ in range(30):
            calibrate(h)
            if not hold_caps(h):
                break
        unbias(h)
        round_levels(h)
        order_hit(h)
    log("held the ranges' ends, calibrated and rounded")
    return hits
