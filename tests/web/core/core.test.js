// The page's instrument data: rwkCore on the real table, and the page's copies of
// the measured table and of the parameter table against the engine's.

"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { execFileSync } = require("node:child_process");

const pageJs = path.join(__dirname, "..", "..", "..", "page", "js");
const rwkCore = require(path.join(pageJs, "core.js"));
const RWK_TABLE = require(path.join(pageJs, "table.js"));

// The engine's table, instruments and parameters, printed by the dump program
// that CTest names in RWK_TABLE_DUMP.
const DUMP = process.env.RWK_TABLE_DUMP;
const engine = DUMP ? JSON.parse(execFileSync(DUMP, { encoding: "utf8", maxBuffer: 1 << 26 })) : null;
const needsEngine = { skip: DUMP ? false : "RWK_TABLE_DUMP names no table dump program" };

const KINDS = {
  barrel: "oooooooooooddddodddddddd",
  tiny: "dddddddddooooooooooooooo",
  frame: "oooooodddd",
  cymbal: "ddddddoooo"
};
const KIND_NAMES = {
  barrel: { a: "open", b: "damped" },
  tiny: { a: "open", b: "damped" },
  frame: { a: "centre", b: "edge" },
  cymbal: { a: "ringing", b: "crunched" }
};

test("drumFor maps notes to instruments and refuses notes outside the kit", () => {
  const core = rwkCore(RWK_TABLE);
  const cases = [[35, -1], [36, 0], [40, 0], [41, 1], [47, 1], [48, 2], [53, 3], [59, 3],
                 [60, 4], [65, 5], [71, 5], [72, 6], [76, 6], [77, -1], [0, -1], [127, -1]];
  for (const [note, drum] of cases) assert.equal(core.drumFor(note), drum, "note " + note);
});

test("the seven instruments with their sets, metal flag and keys", () => {
  const core = rwkCore(RWK_TABLE);
  const want = [
    ["Low drum", "frame", false, 36, 40],
    ["Frame drum", "frame", false, 41, 47],
    ["Middle drum", "barrel", false, 48, 52],
    ["Barrel drum", "barrel", false, 53, 59],
    ["Tiny drum", "tiny", false, 60, 64],
    ["Very small drum", "tiny", false, 65, 71],
    ["Finger cymbals", "cymbal", true, 72, 76]
  ];
  assert.equal(core.DRUMS.length, 7);
  core.DRUMS.forEach((d, i) => {
    assert.deepEqual([d.name, d.set, d.metal, d.lo, d.hi], want[i]);
  });
  assert.equal(core.NV, 16);
});

test("each set's hits in table order, their kinds and the kinds' names", () => {
  const core = rwkCore(RWK_TABLE);
  assert.deepEqual(Object.keys(core.SETS), ["barrel", "tiny", "frame", "cymbal"]);
  for (const name of Object.keys(KINDS)) {
    const set = core.SETS[name];
    assert.equal(set.hits, RWK_TABLE.sets[name].hits, name + " hits are the table's list");
    assert.equal(set.hits.map((h) => (h.open ? "o" : "d")).join(""), KINDS[name], name);
    assert.deepEqual(set.kind, KIND_NAMES[name], name);
  }
  // hit 15 of the barrel is of the first kind among second-kind neighbours
  const barrel = core.SETS.barrel.hits;
  assert.equal(barrel[15].open, true);
  assert.equal(barrel[14].open, false);
  assert.equal(barrel[16].open, false);
});

test("rwkCore leaves the table as it was", () => {
  const before = JSON.stringify(RWK_TABLE);
  const a = rwkCore(RWK_TABLE);
  a.DRUMS[0].lo = 0;
  a.PARAMS.vol[2] = 5;
  const b = rwkCore(RWK_TABLE);
  assert.equal(JSON.stringify(RWK_TABLE), before);
  assert.equal(b.DRUMS[0].lo, 36, "every call builds its own instruments");
  assert.equal(b.PARAMS.vol[2], 0.7, "every call builds its own parameters");
});

test("PARAMS is the engine's parameter table, in its order", needsEngine, () => {
  const core = rwkCore(RWK_TABLE);
  assert.equal(engine.params.length, 26);
  assert.deepEqual(Object.keys(core.PARAMS), engine.params.map((p) => p[0]));
  for (const [id, min, max, def] of engine.params) {
    assert.deepEqual(core.PARAMS[id], [min, max, def], id);
  }
});

test("the page's instruments are the engine's", needsEngine, () => {
  const core = rwkCore(RWK_TABLE);
  assert.deepEqual(core.DRUMS.map((d) => ({ name: d.name, set: d.set, metal: d.metal, lo: d.lo })), engine.drums);
});

test("the page's measured table holds the engine's sets, hits, kinds and values", needsEngine, () => {
  assert.deepEqual(Object.keys(RWK_TABLE.sets), Object.keys(engine.sets));
  for (const name of Object.keys(engine.sets)) {
    const mine = RWK_TABLE.sets[name].hits;
    const theirs = engine.sets[name].hits;
    assert.equal(mine.length, theirs.length, name);
    theirs.forEach((h, i) => {
      // same fields, same numbers to the last bit
      assert.deepEqual(mine[i], h, name + " hit " + i);
    });
  }
});
