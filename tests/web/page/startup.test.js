// Start-up, the page's parameter values (setP), the sliders and the editor's
// "state" messages.

"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

let env;
before(async () => { env = await h.start(); });
after(async () => { await env.stop(); });

test("every load sends tune 0, choke 1 and ready, in that order, and nothing else", async () => {
  for (const inDaw of [false, true, undefined]) {
    const page = await env.open({ inDaw: inDaw });
    assert.deepEqual(await h.sent(page), [
      { t: "set", k: "tune", v: 0 },
      { t: "set", k: "choke", v: 1 },
      { t: "ready" }
    ]);
    const s = await page.evaluate(() => ({
      splash: getComputedStyle(document.getElementById("splash")).display,
      midi: document.getElementById("midi").textContent,
      dot: document.getElementById("midiDot").className,
      ver: document.getElementById("ver").textContent,
      version: VERSION,
      inDaw: IN_DAW,
      started: started,
      stores: window.__rwk.stores,
      P: Object.keys(P)
    }));
    assert.deepEqual(s, {
      splash: "none", midi: "from the host", dot: "dot on", ver: "1.0", version: "1.0", inDaw: inDaw === true,
      started: true, stores: 0, P: h.PARAM_DEFAULTS.map((d) => d[0])
    });
    // Nothing more comes later on its own: ten frames drawn, however long they take.
    await h.frames(page, 10);
    assert.equal((await h.sent(page)).length, 3);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("start-up shows the defaults on the sliders and the wheels", async () => {
  const page = await env.open();
  const s = await page.evaluate(() => {
    const o = {};
    for (const b of document.querySelectorAll(".row")) o[b.querySelector("span").textContent] = [b.querySelector("input").value, b.querySelector("b").textContent];
    return {
      rows: o, P: Object.assign({}, P),
      pitch: document.querySelector("#wPitch > i").style.top, mod: document.querySelector("#wMod > i").style.top
    };
  });
  assert.deepEqual(s.rows, {
    "Velocity curve": ["0.5", "50%"], Strike: ["1", "100%"], Variation: ["0.5", "50%"],
    // The sliders snap to their 400 steps; the value shown is the parameter's own.
    "Bend range": ["2.01", "2.0 st"], "Ring time": ["0.998125", "1.00x"],
    Pan: ["0", "centre"], Room: ["0.25", "25%"], "Room size": ["0.3", "0.6 s"], Volume: ["0.7", "70%"]
  });
  assert.deepEqual(s.P, Object.fromEntries(h.PARAM_DEFAULTS));
  assert.equal(s.pitch, "44%");
  assert.equal(s.mod, "88%");
  await page.close();
});

test("slider rows: cards, labels, hover texts, ranges and 400 steps", async () => {
  const page = await env.open();
  const rows = await page.evaluate(() => [...document.querySelectorAll("#gHit, #gDrum, #gOut")].map((g) =>
    [g.id, [...g.children].map((r) => {
      const i = r.querySelector("input");
      return [r.nodeName, r.className, r.title, [...r.children].map((c) => c.nodeName).join(","),
        r.querySelector("span").textContent, i.type, i.min, i.max, i.step];
    })]));
  const L = "LABEL";
  const kids = "SPAN,INPUT,B";
  assert.deepEqual(rows, [
    ["gHit", [
      [L, "row", "How velocity maps to how hard, soft to hard.", kids, "Velocity curve", "range", "0", "1", "0.0025"],
      [L, "row", "The level of the strike against the ring.", kids, "Strike", "range", "0", "2", "0.005"],
      [L, "row", "How freely each hit is chosen among the fitted hits of about the right loudness, so repeated hits differ.",
        kids, "Variation", "range", "0", "1", "0.0025"]
    ]],
    ["gDrum", [
      [L, "row", "Pitch wheel range, in semitones.", kids, "Bend range", "range", "0", "12", "0.03"],
      [L, "row", "", kids, "Ring time", "range", "0.25", "2", "0.004375"]
    ]],
    ["gOut", [
      [L, "row", "", kids, "Pan", "range", "-1", "1", "0.005"],
      [L, "row", "", kids, "Room", "range", "0", "1", "0.0025"],
      [L, "row", "", kids, "Room size", "range", "0", "1", "0.0025"],
      [L, "row", "", kids, "Volume", "range", "0", "1", "0.0025"]
    ]]
  ]);
  await page.close();
});

// setP(k, v) as the user makes it: [k, v, value kept, text shown, messages sent].
const SETP_CASES = [
  ["ring", 5, 2, "2.00x", [{ t: "set", k: "ring", v: 2 }]],
  ["ring", 0, 0.25, "0.25x", [{ t: "set", k: "ring", v: 0.25 }]],
  ["ring", 1.125, 1.125, "1.13x", [{ t: "set", k: "ring", v: 1.125 }]],
  ["ring", 1.005, 1.005, "1.00x", [{ t: "set", k: "ring", v: 1.005 }]], // stored just below 1.005
  ["ring", "1.5", 1.5, "1.50x", [{ t: "set", k: "ring", v: 1.5 }]],
  ["velCurve", 0.7, 0.7, "70%", [{ t: "set", k: "velCurve", v: 0.7 }]],
  ["velCurve", 0.005, 0.005, "1%", [{ t: "set", k: "velCurve", v: 0.005 }]],
  ["velCurve", -3, 0, "0%", [{ t: "set", k: "velCurve", v: 0 }]],
  ["strike", 1.5, 1.5, "150%", [{ t: "set", k: "strike", v: 1.5 }]],
  ["pan", -0.005, -0.005, "centre", [{ t: "set", k: "pan", v: -0.005 }]],
  ["pan", 0.0099, 0.0099, "centre", [{ t: "set", k: "pan", v: 0.0099 }]],
  ["pan", -0.01, -0.01, "L 1", [{ t: "set", k: "pan", v: -0.01 }]],
  ["pan", -0.45, -0.45, "L 45", [{ t: "set", k: "pan", v: -0.45 }]],
  ["pan", 0.455, 0.455, "R 46", [{ t: "set", k: "pan", v: 0.455 }]],
  ["pan", 7, 1, "R 100", [{ t: "set", k: "pan", v: 1 }]],
  ["bendRange", 2.25, 2.25, "2.3 st", [{ t: "set", k: "bendRange", v: 2.25 }]],
  ["bendRange", 12.5, 12, "12.0 st", [{ t: "set", k: "bendRange", v: 12 }]],
  ["bendRange", 0.04, 0.04, "0.0 st", [{ t: "set", k: "bendRange", v: 0.04 }]],
  ["size", 0.3, 0.3, "0.6 s", [{ t: "set", k: "size", v: 0.3 }]],
  ["size", 0, 0, "0.4 s", [{ t: "set", k: "size", v: 0 }]],
  ["size", 1, 1, "3.0 s", [{ t: "set", k: "size", v: 1 }]],
  ["wet", 0.5, 0.5, "50%", [{ t: "set", k: "wet", v: 0.5 }]],
  ["vol", 0.7, 0.7, "70%", [{ t: "set", k: "vol", v: 0.7 }]],
  ["vol", 2, 1, "100%", [{ t: "set", k: "vol", v: 1 }]],
  ["tune", 20, 12, null, [{ t: "set", k: "tune", v: 12 }]],
  ["dtune3", -2.6, -2.6, null, [{ t: "set", k: "dtune3", v: -2.6 }]],
  ["mute", 0.25, 0.25, null, [{ t: "set", k: "mute", v: 0.25 }]]
];

test("setP clamps, shows the formatted value, sends and stores", async () => {
  const page = await env.open();
  for (const [k, v, kept, text, msgs] of SETP_CASES) {
    await page.evaluate(() => {
      for (const [id, def] of Object.entries(core.PARAMS)) setP(id, def[2], true, true);
      window.localStorage.clear();
    });
    await h.clearSent(page);
    const r = await page.evaluate(([key, val]) => {
      const before = window.__rwk.stores;
      setP(key, val);
      const s = sliders[key];
      return {
        P: P[key], text: s ? s.out.textContent : null, input: s ? Number(s.input.value) : null,
        stores: window.__rwk.stores - before,
        stored: JSON.parse(window.localStorage.getItem("rattlewick-settings-v1"))
      };
    }, [k, v]);
    const label = k + " " + v;
    assert.equal(r.P, kept, label);
    assert.equal(r.text, text, label);
    if (text !== null) {
      const step = await page.evaluate((key) => Number(sliders[key].input.step), k);
      assert.ok(Math.abs(r.input - kept) <= step / 2 + 1e-12, label + ": the slider snaps to its nearest step");
    }
    assert.equal(r.stores, 1, label);
    assert.equal(r.stored[k], kept, label);
    assert.equal(Object.keys(r.stored).length, 26, label);
    assert.deepEqual(await h.sent(page), msgs, label);
  }
  await page.close();
});

test("setP quiet does not store; fromHost sends nothing; unknown ids and NaN change nothing", async () => {
  const page = await env.open();
  await h.clearSent(page);
  const r = await page.evaluate(() => {
    const s0 = window.__rwk.stores;
    setP("ring", 1.5, true);
    const s1 = window.__rwk.stores;
    setP("ring", 0.5, false, true);
    const s2 = window.__rwk.stores;
    setP("Ring", 1.2);
    setP("toString", 1);
    setP("vol", NaN);
    setP("vol", "abc");
    return { quiet: s1 - s0, host: s2 - s1, ring: P.ring, shown: sliders.ring.out.textContent, vol: P.vol, Ring: "Ring" in P };
  });
  assert.deepEqual(r, { quiet: 0, host: 1, ring: 0.5, shown: "0.50x", vol: 0.7, Ring: false });
  assert.deepEqual(await h.sent(page), [{ t: "set", k: "ring", v: 1.5 }]);
  await page.close();
});

test("a moved slider sends and stores; a double click resets it", async () => {
  const page = await env.open();
  await h.clearSent(page);
  // 200 steps of 0.004375 above 0.25.
  await page.locator('input[data-id="ring"]').fill("1.125");
  assert.deepEqual(await h.sent(page, true), [{ t: "set", k: "ring", v: 1.125 }]);
  assert.equal(await page.evaluate(() => sliders.ring.out.textContent), "1.13x");
  // Off the grid, the slider sends the step it snapped to.
  await page.locator('input[data-id="ring"]').fill("1.5");
  assert.deepEqual(await h.sent(page, true), [{ t: "set", k: "ring", v: 1.50125 }]);
  assert.equal(await page.evaluate(() => window.__rwk.stores), 2);
  await page.locator('input[data-id="wet"]').fill("0.5");
  assert.deepEqual(await h.sent(page, true), [{ t: "set", k: "wet", v: 0.5 }]);
  await page.locator('input[data-id="ring"]').dblclick();
  const sent = await h.sent(page, true);
  assert.deepEqual(sent[sent.length - 1], { t: "set", k: "ring", v: 1 }, "a double click ends with the default");
  assert.equal(await page.evaluate(() => sliders.ring.out.textContent), "1.00x");
  await page.close();
});

test("a state message moves sliders, wheels and the kit picture without sending anything back", async () => {
  const page = await env.open();
  await h.clearSent(page);
  const stores = await page.evaluate(() => window.__rwk.stores);
  const msg = h.stateMsg({ ring: 1.5, vol: 0.7, pan: -0.45, size: 1, mute: 0.75, dpan3: -1, dtune3: 12, bendRange: 7 });
  msg.p.unknown = 3;
  msg.p.toString = 4;
  await h.deliver(page, msg);
  await h.frames(page, 2);
  const s = await page.evaluate(() => ({
    ring: sliders.ring.out.textContent, vol: sliders.vol.out.textContent, pan: sliders.pan.out.textContent,
    size: sliders.size.out.textContent, bend: sliders.bendRange.out.textContent,
    mod: document.querySelector("#wMod > i").style.top, P: Object.assign({}, P),
    spot3: { x: spots[3].x, y: spots[3].y, w: spots[3].w, hh: spots[3].hh }
  }));
  assert.equal(s.ring, "1.50x");
  assert.equal(s.vol, "70%");
  assert.equal(s.pan, "L 45");
  assert.equal(s.size, "3.0 s");
  assert.equal(s.bend, "7.0 st");
  assert.equal(parseFloat(s.mod), 22);
  assert.equal(s.P.ring, Math.fround(1.5));
  assert.equal(s.P.vol, Math.fround(0.7));
  assert.ok(!("unknown" in s.P));
  assert.ok(Math.abs(s.spot3.x - s.spot3.w - 6) < 1e-9, "Barrel drum at the left edge, 6 px short");
  assert.ok(Math.abs(s.spot3.y - s.spot3.hh) < 1e-9, "twelve semitones up: its centre hh from the top");
  assert.deepEqual(await h.sent(page), []);
  assert.equal(await page.evaluate(() => window.__rwk.stores), stores, "nothing stored");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("state messages that are not objects are ignored", async () => {
  const page = await env.open();
  await h.deliver(page, { t: "state" });
  await h.deliver(page, { t: "state", p: 5 });
  await h.deliver(page, { t: "state", p: null });
  await h.deliver(page, { t: "state", p: { ring: "x", vol: 0.5 } });
  assert.deepEqual(await page.evaluate(() => [P.ring, P.vol]), [1, 0.5]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The host may change a room value that the page has not heard of yet (its
// state message comes with the next tick): moving the other room control
// must not write the page's older copy back over it.
test("each room control sends only its own value, before and after the host's state", async () => {
  const page = await env.open();
  await h.clearSent(page);
  const moves = [
    // control, value typed, what is sent
    ["wet", "0.5", [{ t: "set", k: "wet", v: 0.5 }]],
    ["size", "0.75", [{ t: "set", k: "size", v: 0.75 }]]
  ];
  for (const [id, value, want] of moves) {
    await page.locator(`input[data-id="${id}"]`).fill(value);
    assert.deepEqual(await h.sent(page, true), want, id + " before any state");
  }

  // The host's room size arrives; the page shows it, sends nothing back, and
  // a later move of Room still sends the room mix alone.
  await h.deliver(page, h.stateMsg({ size: 0.9, wet: 0.5 }));
  assert.equal(await page.evaluate(() => sliders.size.out.textContent), "2.5 s");
  assert.deepEqual(await h.sent(page, true), []);
  await page.locator('input[data-id="wet"]').fill("0.25");
  assert.deepEqual(await h.sent(page, true), [{ t: "set", k: "wet", v: 0.25 }]);
  assert.equal(await page.evaluate(() => P.size), Math.fround(0.9));
  assert.deepEqual(page.errors, []);
  await page.close();
});
