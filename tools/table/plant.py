"""The rows the table must hold to the digit, and the ends of every range.

Where a range of a set and kind must reach a stated figure that no mode of the
fit reaches, the end is held by a quiet mode of its own (100 dB under the
hit's strongest), so that holding it changes nothing one hears.  A stated largest
amplitude is held by a doublet in antiphase: two modes of one frequency and
nearly one decay whose sum stays more than 40 dB under the amplitude each has."""

import cmath
import math

from .facts import CELLS, LT_NONE, LT_NONE_DECAY, NB, NB_FAST, NB_TAIL, NB_TIME, SET_NAMES
from .model import Mode, earlier, later, relink

QUIET = 1e-5          # of the hit's strongest mode
CRUNCH_TAIL = -21.0   # dB: the longest tail a crunched cymbal's crackle keeps


def told_pair(strike_f, strike_T, strike_A, ring_T):
    s = Mode(strike_f, strike_T, strike_A, "told")
    r = Mode(strike_f, ring_T, later(strike_A, strike_f, strike_T), "told-ring")
    s.link, r.link = r, s
    s.pin = s.fix = r.pin = r.fix = True
    return s, r


def antiphase(f, T, A, tag):
    """Two modes that cancel: the second a hair slower, so their sum grows from
    nothing to at most about |A| (dT/T) / e."""
    a = Mode(f, T, A, tag)
    b = Mode(f, round(T * 1.001, 6) if T < 1.0 else T + 0.001, -A, tag)
    a.pin = b.pin = a.fix = b.fix = True
    return [a, b]


def strongest(modes):
    return max((abs(m.A) for m in modes), default=1.0)


def apply_telling(hits):
    b0 = hits["barrel"][0]
    main = min(b0.ring, key=lambda m: abs(m.f - 363.984))
    main.f, main.T, main.A = 363.984, 0.9188, complex(0.0259969, 0.0319607)
    main.pin = main.fix = True
    main.tag = "told"
    main.sig = None
    if main.link is not None:
        s = main.link
        s.f, s.T, s.A = main.f, main.T, earlier(main.A, main.f, main.T)
        s.pin = s.fix = True
        s.sig = None
    boom_s, boom_r = told_pair(188.144, 0.16505, complex(0.183844, 0.0122598), 0.06)
    weakest = min((m for m in b0.ring if not m.pin), key=lambda m: abs(m.A))
    if weakest.link is not None:
        b0.strike.remove(weakest.link)
    b0.ring.remove(weakest)
    weak_s = min((m for m in b0.strike if not m.pin and m.link is None), key=lambda m: abs(m.A), default=None)
    if weak_s is not None:
        b0.strike.remove(weak_s)
    b0.strike.insert(0, boom_s)
    b0.ring.append(boom_r)
    bd = b0.bands[0]
    bd.pk, bd.pt, bd.rise, bd.fd, bd.tail = -22.695, 0.00067, 0.00067, 0.001429, -20.274
    bd.pin = bd.fixed = True

    b11 = hits["barrel"][11]
    for b, row in enumerate([[-74.99, 0.1004], [-88.68, 0.101], [-83.87, 0.06], [-88.93, 0.06],
                             [LT_NONE, LT_NONE_DECAY], [LT_NONE, LT_NONE_DECAY]]):
        b11.lt[b] = list(row)
        b11.lt_fixed[b] = True

    b15 = hits["barrel"][15]
    m = Mode(59.289, 0.3, QUIET * strongest(b15.ring), "mark")
    m.pin = m.fix = True
    b15.ring.append(m)

    c0 = hits["cymbal"][0]
    c0.lt[0] = [-74.0, 0.5132]
    c0.lt[5] = [-84.32, 0.1609]
    c0.lt_fixed[0] = c0.lt_fixed[5] = True

    c6 = hits["cymbal"][6]
    main = min(c6.strike, key=lambda m: abs(m.f - 8477.668))
    main.f, main.T, main.A = 8477.668, 0.2845, complex(-0.0644461, 0.0442035)
    main.pin = main.fix = True
    main.tag = "told"
    main.sig = None
    relink(main)
    main.link.pin = main.link.fix = True
    pair = antiphase(8284.462, 0.1715, complex(-0.0846523, 0.052094), "told")
    pair[1].tag = "told-partner"
    c6.ring = pair + c6.ring


def free_slots(h, attr, count):
    return count - len(getattr(h, attr))


def plant_cells(hits, ring_counts, strike_counts):
    """Adds the quiet modes and the antiphase doublets that hold each range's ends,
    in the hits of the cell with room for them."""
    for (s, o), cell in CELLS.items():
        hs = [h for h in hits[s] if h.open == o]

        def room(attr, need):
            counts = ring_counts if attr == "ring" else strike_counts
            cands = [h for h in hs if free_slots(h, attr, counts[(s, h.index)]) >= need]
            if not cands:
                raise SystemExit("%s %s: no room for the %s's ends" % (s, o, attr))
            return max(cands, key=lambda h: (free_slots(h, attr, counts[(s, h.index)]), -h.index))

        for attr, fkey, tkey, akey in (("ring", "rf", "rT", "ra"), ("strike", "sf", "sT", "sa")):
            if cell[fkey] is None:
                continue
            mid_f = math.sqrt(cell[fkey][0] * cell[fkey][1])
            mid_T = min(max(0.3, cell[tkey][0]), cell[tkey][1])
            # each end of the frequency range at the middle decay, then each end of the decay range
            ends = [(v, mid_T, lambda m, v=v: m.f == v) for v in cell[fkey]] + \
                   [(mid_f, v, lambda m, v=v: m.T == v) for v in cell[tkey]]
            for f, T, held in ends:
                if any(held(m) for h in hs for m in getattr(h, attr)):
                    continue
                h = room(attr, 1)
                m = Mode(f, T, QUIET * strongest(getattr(h, attr)), "mark")
                m.pin = m.fix = True
                getattr(h, attr).append(m)
            top = cell[akey]
            for h in hs:
                for m in getattr(h, attr):
                    if abs(m.A) > top and not m.fix:
                        raise SystemExit("%s %d: a %s mode above the stated largest amplitude" % (s, h.index, attr))
            if not any(abs(abs(m.A) - top) <= top * 1e-6 for h in hs for m in getattr(h, attr)):
                h = room(attr, 2)
                getattr(h, attr).extend(antiphase(mid_f, min(max(0.03, cell[tkey][0]), cell[tkey][1]) if attr == "strike" else mid_T,
                                                  complex(0.0, top), "peak"))
        plant_noise(hs, cell)
    plant_timing(hits)


def plant_noise(hs, cell):
    lo, hi = cell["pk"]
    if not any(bd.pk == hi for h in hs for bd in h.bands):
        h = max(hs, key=lambda h: h.db)
        near = max((bd for bd in h.bands if not bd.fixed), key=lambda bd: bd.pk)
        if near.pk >= hi - 3.0:
            # the loudest hit's loudest band already lies near the top: it holds it
            near.pk, near.pin = hi, True
        else:
            # a peak far above the hit's level is a short crackle, high above the
            # modes so that it cannot beat with them; on the ringing cymbals, whose
            # sizzle is their sound, the band's own noise goes on under it as its
            # tail; a crunched pair's tail no louder than CRUNCH_TAIL (the tail falls
            # at 25 ms: it lies 48 dB under the crackle at 80 ms, where the strike
            # noise stops, under the pair's sizzle there); a crunched pair's crackle
            # lies in the narrowest band, where a burst this short holds about one
            # swing of its noise, so that its peak stands least over the hit; a
            # ringing pair's in the narrowest of the bands its partials fill
            top = (4 if h.open else 0) if h.set == "cymbal" else 4
            bd = h.bands[top] if not h.bands[top].fixed else near
            own = bd.pk
            bd.pk, bd.pin = hi, True
            bd.fd = NB_FAST[0]
            bd.tail = min(max(own - hi, NB_TAIL[0] + 1.0), NB_TAIL[1] - 1.0) if h.set == "cymbal" else -40.0
            if h.set == "cymbal" and not h.open:
                bd.tail = min(bd.tail, CRUNCH_TAIL)
            if bd.pt == bd.rise:
                bd.pt = bd.rise = 0.0003
            else:
                bd.rise = 0.0003
    if not any(bd.pk == lo for h in hs for bd in h.bands):
        h = min(hs, key=lambda h: h.db)
        bd = min((bd for bd in h.bands if not bd.fixed), key=lambda bd: bd.pk)
        bd.pk, bd.pin = lo, True
    if cell["lv"] is not None:
        for idx, ends in ((0, cell["lv"]), (1, cell["ld"])):
            for target in ends:
                if any(h.lt[b][idx] == target for h in hs for b in range(NB) if h.lt[b][0] > -150.0):
                    continue
                entries = [(abs(h.lt[b][idx] - target), h.index, b, h) for h in hs for b in range(NB)
                           if h.lt[b][0] > -150.0 and not h.lt_fixed[b]]
                if idx == 1 and target == max(ends):
                    # the slowest late noise goes to the faintest band
                    entries = [(h.lt[b][0], h.index, b, h) for _, _, b, h in entries]
                _, _, b, h = min(entries, key=lambda e: (e[0], e[1], e[2]))
                h.lt[b][idx] = target
                h.lt_fixed[b] = True


def plant_timing(hits):
    allbands = [(h, b, bd) for s in SET_NAMES for h in hits[s] for b, bd in enumerate(h.bands)]

    def plant(entries, target, setter):
        if any(v == target for v, _, _ in entries):
            return
        e = min(entries, key=lambda x: (abs(x[0] - target), x[1]))
        setter(e[2], target)

    for target in NB_TIME:
        entries = [(bd.rise, (h.set, h.index, b), bd) for h, b, bd in allbands if bd.pt == bd.rise and not bd.fixed]

        def setter(bd, v):
            bd.pt = bd.rise = v
            bd.fixed = True
        if not any(bd.rise == target or bd.pt == target for _, _, bd in allbands):
            plant(entries, target, setter)
    for field, ends in (("fd", NB_FAST), ("tail", NB_TAIL)):
        for target in ends:
            entries = [(getattr(bd, field), (h.set, h.index, b), bd) for h, b, bd in allbands if not bd.fixed]

            def setter(bd, v, field=field):
                setattr(bd, field, v)
                bd.fixed = True
            plant(entries, target, setter)


def fill(h, attr, count, spare):
    """Tops a hit's list up to its stated count with the next modes of its spare list,
    or with quiet modes where none is left."""
    lst = getattr(h, attr)
    while len(lst) < count:
        if spare:
            lst.append(spare.pop(0))
        else:
            base = lst[len(lst) % max(1, len(lst))]
            m = Mode(base.f * 0.995, base.T, QUIET * strongest(lst), "mark")
            m.pin = True
            lst.append(m)
