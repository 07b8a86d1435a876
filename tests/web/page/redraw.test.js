// The frame loop draws a display only when what it shows has changed: an idle
// page keeps its pixels, a tick draws again only the display it changes, and
// the stage is drawn on every frame while a hit's ripple or glow lives.

"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

let env;
before(async () => { env = await h.start(); });
after(async () => { await env.stop(); });

// The editor's tick every 33 ms; the page's frames every 16 ms of its own clock.
const TICK_MS = 33;
const FRAME_MS = 16;
const STATUS = ["midi", "load", "counts", "which"];

const silence = new Array(2048).fill(0);
const quietViz = [0, 0, 53, 0.02, 4, 0, 3, 0];

function sineWave(amp, period) {
  return Array.from({ length: 2048 }, (_, n) => amp * Math.sin((2 * Math.PI * n) / period));
}

// Starts recording the canvas calls and the changes to the status lines.
async function watch(page) {
  await page.evaluate((ids) => {
    window.__rwk.canvas = [];
    const written = (window.__rwkWritten = []);
    const seen = (window.__rwkLines = new MutationObserver((records) => { written.push(...records); }));
    for (const id of ids) seen.observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });
  }, STATUS);
}

// What was drawn and which status lines were written since watch().
async function seen(page) {
  const r = await page.evaluate(() => {
    const records = window.__rwkWritten.concat(window.__rwkLines.takeRecords());
    const lines = records.map((m) => (m.target.id || m.target.parentElement.id));
    window.__rwkLines.disconnect();
    const calls = window.__rwk.canvas;
    window.__rwk.canvas = null;
    return { calls: calls, lines: [...new Set(lines)].sort() };
  });
  return { drawn: h.drawings(r.calls), lines: r.lines, calls: r.calls };
}

async function ticks(page, msg, count) {
  for (let i = 0; i < count; i++) {
    await h.deliver(page, msg);
    await page.clock.runFor(TICK_MS);
  }
}

// The page with its help panel open, after enough silent ticks for the
// smoothed spectrum to settle: the state of an editor left open with nothing playing.
async function idlePage() {
  const page = await env.open({ clock: true });
  await h.deliver(page, h.stateMsg());
  await page.evaluate(() => { document.getElementById("help").hidden = false; });
  await ticks(page, h.tickMsg({ viz: quietViz, wave: silence }), 60);
  return page;
}

// The canvases whose pixels differ from a drawing made now from the same
// inputs: none, when a display kept its last drawing only while nothing it
// shows had changed.
async function staleCanvases(page) {
  return page.evaluate(() => {
    const d = window.devicePixelRatio || 1;
    const pixels = (c) => c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const repaint = {
      kitPic: () => paintKit(d),
      spec: (c) => paintSpec(RwkAudio.spectrum(), d, c.width, c.height),
      scope: (c) => paintScope(RwkAudio.wave(), d, c.width, c.height)
    };
    const stale = [];
    for (const id of Object.keys(repaint)) {
      const c = document.getElementById(id);
      const kept = pixels(c);
      repaint[id](c);
      const fresh = pixels(c);
      if (kept.length !== fresh.length || kept.some((v, k) => v !== fresh[k])) stale.push(id);
    }
    return stale;
  });
}

test("over a second of unchanged ticks an idle page draws no canvas and writes no status line", async () => {
  const page = await idlePage();
  const t0 = await page.evaluate(() => lastT);
  await watch(page);
  await ticks(page, h.tickMsg({ viz: quietViz, wave: silence }), 31);
  const s = await seen(page);
  const t1 = await page.evaluate(() => lastT);
  assert.ok(t1 - t0 >= 1000, "the frames ran on: " + (t1 - t0) + " ms");
  assert.deepEqual(s.drawn, { kitPic: 0, spec: 0, scope: 0 });
  assert.deepEqual(s.calls, [], "no canvas touched at all");
  assert.deepEqual(s.lines, []);
  const lines = await page.evaluate((ids) => ids.map((id) => document.getElementById(id).textContent), STATUS);
  assert.deepEqual(lines, ["from the host", "2% (peak 2%)", "0 of 16 hits", "Barrel drum, fitted hit 5 of 24 (open)"]);
  assert.deepEqual(await staleCanvases(page), []);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a tick or a state draws again only the display it changes, on the next frame", async () => {
  const page = await idlePage();
  const sine = sineWave(0.3, 64);
  const none = { kitPic: 0, spec: 0, scope: 0 };
  // [what changes, messages, canvases drawn, status lines written]; in this
  // order on one page, each after the one before.
  const CASES = [
    ["the level alone, which nothing shows", [h.tickMsg({ level: 0.5, viz: quietViz, wave: silence })], none, []],
    ["the waveform, and with it the spectrum", [h.tickMsg({ viz: quietViz, wave: sine })], { kitPic: 0, spec: 1, scope: 1 }, []],
    ["the same waveform again: the spectrum still settles", [h.tickMsg({ viz: quietViz, wave: sine })],
      { kitPic: 0, spec: 1, scope: 0 }, []],
    ["the load", [h.tickMsg({ viz: [0, 0, 53, 0.05, 4, 0, 3, 0], wave: sine })], { kitPic: 0, spec: 1, scope: 0 }, ["load"]],
    ["the number of hits", [h.tickMsg({ viz: [2, 0, 53, 0.05, 4, 0, 3, 0], wave: sine })], { kitPic: 0, spec: 1, scope: 0 },
      ["counts"]],
    ["an instrument's place, from the host", [h.stateMsg({ dpan3: 0.8 })], { kitPic: 1, spec: 0, scope: 0 }, []],
    ["the same state again", [h.stateMsg({ dpan3: 0.8 })], none, []]
  ];
  for (const [what, msgs, drawn, lines] of CASES) {
    await watch(page);
    for (const m of msgs) await h.deliver(page, m);
    await page.clock.runFor(FRAME_MS);
    const first = await seen(page);
    assert.deepEqual(first.drawn, drawn, what + ": on the next frame");
    assert.deepEqual(first.lines, lines, what + ": status lines");
    // Nothing more while no tick comes.
    await watch(page);
    await page.clock.runFor(5 * FRAME_MS);
    assert.deepEqual((await seen(page)).drawn, none, what + ": the frames after");
    assert.deepEqual(await staleCanvases(page), [], what + ": pixels");
  }

  // A waveform repeated until its spectrum has settled, then the sample rate
  // moves the spectrum's bins along the axis: only the spectrum.
  await ticks(page, h.tickMsg({ viz: quietViz, wave: sine }), 60);
  await watch(page);
  await ticks(page, h.tickMsg({ viz: quietViz, wave: sine }), 3);
  assert.deepEqual((await seen(page)).drawn, none, "a settled spectrum");
  await watch(page);
  await h.deliver(page, h.tickMsg({ rate: 44100, viz: quietViz, wave: sine }));
  await page.clock.runFor(FRAME_MS);
  assert.deepEqual((await seen(page)).drawn, { kitPic: 0, spec: 1, scope: 0 }, "another sample rate");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the stage is drawn on every frame while a hit's ripple or glow lives, and then no more", async () => {
  // [hit, what it shows]: a hit too soft to glow shows its ripple alone; a
  // hard damped hit glows on after its ripple has gone.
  const CASES = [[[36, 0.01], "a ripple alone"], [[37, 1], "a ripple, then a glow"]];
  for (const [[note, vel], what] of CASES) {
    const page = await idlePage();
    await page.evaluate(([n, v]) => play(n, v), [note, vel]);
    const frames = [];
    let quiet = 0;
    while (quiet < 30 && frames.length < 500) {
      await watch(page);
      await page.clock.runFor(FRAME_MS);
      const s = await seen(page);
      const a = await page.evaluate(() => ({ ring: act[0].ring.map((r) => r.t), glow: act[0].v }));
      const lives = a.ring.length > 0 || a.glow > 0.01;
      const ripple = s.calls.some((c) => c.c === "kitPic" && c.op === "stroke" && String(c.strokeStyle).startsWith("rgba(255, 240, 205"));
      frames.push({ drawn: s.drawn, lives: lives, ripple: ripple, ring: a.ring });
      quiet = !lives && s.drawn.kitPic === 0 ? quiet + 1 : 0;
    }
    frames.forEach((f, k) => {
      const livedBefore = k > 0 && frames[k - 1].lives;
      assert.deepEqual(f.drawn, { kitPic: f.lives || livedBefore ? 1 : 0, spec: 0, scope: 0 }, what + ", frame " + k);
      assert.equal(f.ripple, f.ring.length > 0, what + ", ripple on frame " + k);
    });
    const withRipple = frames.filter((f) => f.ripple);
    assert.ok(withRipple.length >= 30, what + ": the ripple on " + withRipple.length + " frames");
    assert.ok(withRipple.every((f, k) => f === frames[k]), what + ": on every frame from the hit on");
    assert.ok(withRipple[withRipple.length - 1].ring[0] < 0.55, what + ": drawn until it has faded");
    const lived = frames.filter((f) => f.lives).length;
    if (vel === 1) assert.ok(lived > withRipple.length + 30, what + ": the glow outlives the ripple");
    else assert.equal(lived, withRipple.length, what + ": no glow");
    assert.equal(quiet, 30, what + ": then nothing more is drawn");
    assert.deepEqual(await staleCanvases(page), []);
    await page.close();
  }
});
