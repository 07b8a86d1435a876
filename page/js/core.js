// The page's instrument data: the parameter table, the seven instruments with
// their keys, the note-to-instrument rule and each measured set's hits and kinds.
// Pure data and logic: no DOM, so it runs in the page and under Node alike.

function rwkCore(table) {
  "use strict";

  // id -> [minimum, maximum, default], in the processor's parameter order.
  var PARAMS = {
    mute: [0, 1, 0],
    velCurve: [0, 1, 0.5],
    tune: [-12, 12, 0],
    bendRange: [0, 12, 2],
    ring: [0.25, 2, 1],
    choke: [0, 1, 1],
    vary: [0, 1, 0.5],
    strike: [0, 2, 1],
    pan: [-1, 1, 0],
    dpan0: [-1, 1, 0],
    dpan1: [-1, 1, -0.17],
    dpan2: [-1, 1, -0.45],
    dpan3: [-1, 1, 0.46],
    dpan4: [-1, 1, 0.1],
    dpan5: [-1, 1, 0.17],
    dpan6: [-1, 1, -0.13],
    dtune0: [-12, 12, 0],
    dtune1: [-12, 12, 0],
    dtune2: [-12, 12, 0],
    dtune3: [-12, 12, 0],
    dtune4: [-12, 12, 0],
    dtune5: [-12, 12, 0],
    dtune6: [-12, 12, 0],
    vol: [0, 1, 0.7],
    wet: [0, 1, 0.25],
    size: [0, 1, 0.3]
  };

  // The seven instruments in instrument order; each plays its first note `lo`
  // up to the next instrument's first note minus one, the last up to 76.
  var NOTE_LO = 36;
  var NOTE_HI = 76;
  var DRUMS = [
    { name: "Low drum", set: "frame", metal: false, lo: 36 },
    { name: "Frame drum", set: "frame", metal: false, lo: 41 },
    { name: "Middle drum", set: "barrel", metal: false, lo: 48 },
    { name: "Barrel drum", set: "barrel", metal: false, lo: 53 },
    { name: "Tiny drum", set: "tiny", metal: false, lo: 60 },
    { name: "Very small drum", set: "tiny", metal: false, lo: 65 },
    { name: "Finger cymbals", set: "cymbal", metal: true, lo: 72 }
  ];
  for (var i = 0; i < DRUMS.length; i++) {
    DRUMS[i].hi = i + 1 < DRUMS.length ? DRUMS[i + 1].lo - 1 : NOTE_HI;
  }

  function drumFor(n) {
    if (!(n >= NOTE_LO && n <= NOTE_HI)) return -1;
    var d = -1;
    for (var k = 0; k < DRUMS.length; k++) {
      if (DRUMS[k].lo <= n) d = k;
    }
    return d;
  }

  // The names of each set's two kinds of hit: `a` for a hit whose "open" is
  // true, `b` for any other.
  var KINDS = {
    barrel: { a: "open", b: "damped" },
    tiny: { a: "open", b: "damped" },
    frame: { a: "centre", b: "edge" },
    cymbal: { a: "ringing", b: "crunched" }
  };
  var SET_NAMES = ["barrel", "tiny", "frame", "cymbal"];
  var SETS = {};
  for (var s = 0; s < SET_NAMES.length; s++) {
    var name = SET_NAMES[s];
    var src = table && table.sets && table.sets[name];
    SETS[name] = {
      hits: src && Array.isArray(src.hits) ? src.hits : [],
      kind: { a: KINDS[name].a, b: KINDS[name].b }
    };
  }

  // generated with: python3 tools/gen_status.py (up to the end marker)
  // The status vector's slots ("viz" in a "tick"), as the processor fills them.
  var STATUS = { hits: 0, modes: 1, note: 2, load: 3, hit: 4, mute: 5, drum: 6, spare: 7 };
  // end of the generated lines

  return { PARAMS: PARAMS, DRUMS: DRUMS, drumFor: drumFor, NV: 16, SETS: SETS, STATUS: STATUS };
}

if (typeof module !== "undefined") module.exports = rwkCore;
