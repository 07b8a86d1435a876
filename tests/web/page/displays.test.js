// The spectrum and waveform displays, the help panel and its status lines, the
// flash message and the three tools.

"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

let env;
before(async () => { env = await h.start(); });
after(async () => { await env.stop(); });

const near = (a, b, tol = 1e-6) => Math.abs(a - b) <= tol;

const nextFrames = (page) => h.frames(page, 2);

// The canvas calls of the next two frames, and of the message delivered
// before them: a display is drawn on the first frame after a tick changes it.
async function record(page, msg) {
  await page.evaluate((m) => { window.__rwk.canvas = []; if (m) window.__rwkDeliver(m); }, msg || null);
  await nextFrames(page);
  return page.evaluate(() => { const c = window.__rwk.canvas; window.__rwk.canvas = null; return c; });
}

function sineWave(amp, period) {
  return Array.from({ length: 2048 }, (_, n) => amp * Math.sin((2 * Math.PI * n) / period));
}

// One frame's drawing of a canvas: the calls from its last clear on.
function lastFrame(calls, id) {
  const c = calls.filter((x) => x.c === id);
  let k = c.length - 1;
  while (k >= 0 && c[k].op !== "clearRect") k--;
  return c.slice(k);
}

test("nothing is drawn and no status line is written before the first tick", async () => {
  const page = await env.open();
  await page.click("#helpBtn");
  const calls = await record(page);
  assert.deepEqual(calls.filter((c) => c.c !== "kitPic"), []);
  const s = await page.evaluate(() => {
    const blank = (id) => {
      const c = document.getElementById(id);
      if (c.width === 0 || c.height === 0) return true;
      return c.getContext("2d").getImageData(0, 0, c.width, c.height).data.every((v) => v === 0);
    };
    return {
      kit: blank("kitPic"), spec: blank("spec"), scope: blank("scope"),
      lines: ["midi", "load", "counts", "which"].map((id) => document.getElementById(id).textContent)
    };
  });
  assert.deepEqual(s, { kit: false, spec: true, scope: true, lines: ["from the host", "-", "-", "-"] });
  await page.close();
});

for (const [rate, firstBin, lastBin] of [[48000, 2, 682], [44100, 2, 743]]) {
  test("the spectrum at " + rate + " Hz: grid, log axis and the curve from bin " + firstBin + " to " + lastBin, async () => {
    const page = await env.open();
    const calls = lastFrame(await record(page, h.tickMsg({ rate: rate, wave: sineWave(0.3, 64) })), "spec");
    const { W, H, spec } = await page.evaluate(() => ({
      W: document.getElementById("spec").width, H: document.getElementById("spec").height, spec: Array.from(RwkAudio.spectrum())
    }));
    assert.equal(H, 120);
    const xOf = (f) => (W * Math.log(f / 40)) / Math.log(400);
    const strokes = calls.filter((c) => c.op === "stroke");
    assert.deepEqual(strokes.map((c) => [c.strokeStyle, c.lineWidth]), [["#3a2f22", 1], ["#e8c27a", 1.5]]);
    const split = calls.indexOf(calls.find((c) => c.op === "stroke"));
    const grid = calls.slice(0, split).filter((c) => c.op === "moveTo" || c.op === "lineTo");
    const GRID = [100, 200, 500, 1000, 2000, 5000, 10000];
    assert.equal(grid.length, 14);
    GRID.forEach((f, i) => {
      assert.ok(near(grid[2 * i].args[0], xOf(f)) && grid[2 * i].args[1] === 0, "grid line at " + f);
      assert.ok(near(grid[2 * i + 1].args[0], xOf(f)) && grid[2 * i + 1].args[1] === H);
    });
    const curve = calls.slice(split + 1).filter((c) => c.op === "moveTo" || c.op === "lineTo");
    assert.equal(curve[0].op, "moveTo");
    assert.equal(curve.length, lastBin - firstBin + 1);
    const bin = rate / 2 / 1024;
    curve.forEach((c, k) => {
      const i = firstBin + k;
      assert.ok(near(c.args[0], xOf(i * bin)), "x of bin " + i);
      assert.ok(near(c.args[1], H * (1 - (spec[i] + 120) / 120), 1e-4), "y of bin " + i);
    });
    assert.ok((firstBin - 1) * bin < 40 && (lastBin + 1) * bin > 16000);
    await page.close();
  });
}

test("the waveform: 2048 points, oldest at the left, 0.9 of the height per unit", async () => {
  const page = await env.open();
  const wave = sineWave(0.5, 512);
  const calls = lastFrame(await record(page, h.tickMsg({ wave: wave })), "scope");
  const { W, H } = await page.evaluate(() => ({ W: document.getElementById("scope").width, H: document.getElementById("scope").height }));
  assert.equal(H, 70);
  const pts = calls.filter((c) => c.op === "moveTo" || c.op === "lineTo");
  assert.equal(pts.length, 2048);
  assert.equal(pts[0].op, "moveTo");
  for (const j of [0, 1, 128, 1000, 2047]) {
    assert.ok(near(pts[j].args[0], (j / 2048) * W), "x of " + j);
    assert.ok(near(pts[j].args[1], H / 2 - Math.fround(wave[j]) * 0.9 * H, 1e-4), "y of " + j);
  }
  const stroke = calls.find((c) => c.op === "stroke");
  assert.deepEqual([stroke.strokeStyle, stroke.lineWidth], ["#c9a36a", 1.5]);
  await page.close();
});

async function statusLines(page) {
  await nextFrames(page);
  return page.evaluate(() => ["counts", "load", "which"].map((id) => document.getElementById(id).textContent));
}

test("status lines: hits, load with its falling peak, the last fitted hit", async () => {
  const page = await env.open();
  // While the help panel is hidden its lines are not written.
  await h.deliver(page, h.tickMsg({ viz: [3, 40, 53, 0.09, 4, 0, 3, 0] }));
  assert.deepEqual(await statusLines(page), ["-", "-", "-"]);
  await page.click("#helpBtn");
  assert.deepEqual(await statusLines(page), ["3 of 16 hits", "9% (peak 9%)", "Barrel drum, fitted hit 5 of 24 (open)"]);

  // The peak falls by 0.1 % on every status vector.
  await page.evaluate(() => {
    for (let i = 0; i < 700; i++) window.__rwkDeliver({ t: "tick", level: 0, rate: 48000, viz: [0, 0, 53, 0.04, 4, 0, 3, 0] });
  });
  let peak = Math.fround(0.09);
  for (let i = 0; i < 700; i++) peak = Math.max(0.999 * peak, Math.fround(0.04));
  assert.deepEqual(await statusLines(page), ["0 of 16 hits", "4% (peak " + Math.round(peak * 100) + "%)",
    "Barrel drum, fitted hit 5 of 24 (open)"]);
  assert.equal(Math.round(peak * 100), 4);

  // [hit, instrument, text shown]; null keeps the line as it was.
  const WHICH = [
    [15, 3, "Barrel drum, fitted hit 16 of 24 (open)"],
    [14, 2, "Middle drum, fitted hit 15 of 24 (damped)"],
    [0, 4, "Tiny drum, fitted hit 1 of 24 (damped)"],
    [23, 5, "Very small drum, fitted hit 24 of 24 (open)"],
    [0, 0, "Low drum, fitted hit 1 of 10 (centre)"],
    [6, 1, "Frame drum, fitted hit 7 of 10 (edge)"],
    [7, 1, "Frame drum, fitted hit 8 of 10 (edge)"],
    [8, 1, "Frame drum, fitted hit 9 of 10 (edge)"],
    [9, 1, "Frame drum, fitted hit 10 of 10 (edge)"],
    [5, 1, "Frame drum, fitted hit 6 of 10 (centre)"],
    [0, 6, "Finger cymbals, fitted hit 1 of 10 (crunched)"],
    [6.7, 6.9, "Finger cymbals, fitted hit 7 of 10 (ringing)"],
    [10, 6, null],
    [-1, 3, null],
    [2, 7, null],
    [2, -1, null]
  ];
  let shown = "Finger cymbals";
  for (const [hit, inst, text] of WHICH) {
    await h.deliver(page, h.tickMsg({ viz: [1, 0, 72, 0, hit, 0, inst, 0] }));
    const lines = await statusLines(page);
    if (text !== null) shown = text;
    if (text === null) assert.ok(lines[2].startsWith(shown), "kept for " + hit + "," + inst);
    else assert.equal(lines[2], text);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the help panel opens and closes by its button, its close button, the backdrop and Escape", async () => {
  const page = await env.open();
  const hidden = () => page.evaluate(() => document.getElementById("help").hidden);
  await page.click("#helpBtn");
  assert.equal(await hidden(), false);
  await page.click("#help h2");
  assert.equal(await hidden(), false, "a click on the card keeps it open");
  await page.click("#helpClose");
  assert.equal(await hidden(), true);
  await page.click("#helpBtn");
  await page.mouse.click(5, 5);
  assert.equal(await hidden(), true, "a click on the backdrop closes it");
  await page.click("#helpBtn");
  await page.keyboard.press("Escape");
  assert.equal(await hidden(), true);
  await page.close();
});

test("flash: shown for 1800 ms; a second message replaces the first and stays its full time", async () => {
  const page = await env.open({ clock: true });
  const f = () => page.evaluate(() => [document.getElementById("flash").textContent, document.getElementById("flash").classList.contains("show")]);
  await page.evaluate(() => flash("one"));
  assert.deepEqual(await f(), ["one", true]);
  await page.clock.runFor(1799);
  assert.deepEqual(await f(), ["one", true]);
  await page.clock.runFor(2);
  assert.deepEqual(await f(), ["one", false]);
  await page.evaluate(() => flash("two"));
  await page.clock.runFor(1000);
  await page.evaluate(() => flash("three"));
  await page.clock.runFor(1700);
  assert.deepEqual(await f(), ["three", true]);
  await page.clock.runFor(101);
  assert.deepEqual(await f(), ["three", false]);
  await page.close();
});

const DEFAULT_TEXT = [
  "Rattlewick 1.0",
  "velocity curve 50% | strike 100% | variation 50%",
  "bend range 2.0 st | ring time 1.00x",
  "pan centre | room 25% | room size 0.6 s | volume 70%",
  "MIDI none | 48000 Hz | load peak 0%",
  "Notes: "
].join("\n");

test("copy settings: six lines, as the sliders show them, then a flash", async () => {
  const page = await env.open({ clock: true });
  await h.clearSent(page);
  await page.evaluate(() => { document.getElementById("help").hidden = false; });
  await page.click("#copy");
  assert.deepEqual(await h.sent(page, true), [{ t: "copy", text: DEFAULT_TEXT }]);
  assert.deepEqual(await page.evaluate(() => [document.getElementById("flash").textContent, document.getElementById("flash").className]),
    ["Settings copied", "show"]);

  // The defaults at 44100 Hz.
  await h.deliver(page, h.tickMsg({ rate: 44100 }));
  await page.click("#copy");
  assert.deepEqual(await h.sent(page, true), [{ t: "copy", text: DEFAULT_TEXT.replace("48000 Hz", "44100 Hz") }]);

  // From the host, at 44100 Hz with some load.
  await h.deliver(page, h.stateMsg({ velCurve: 0.7, ring: 1.5, pan: -0.45, size: 1, vol: 0.9, bendRange: 3 }));
  await h.deliver(page, h.tickMsg({ rate: 44100, viz: [0, 0, 0, 0.09, -1, 0, 0, 0] }));
  await page.click("#copy");
  assert.deepEqual(await h.sent(page), [{ t: "copy", text: [
    "Rattlewick 1.0",
    "velocity curve 70% | strike 100% | variation 50%",
    "bend range 3.0 st | ring time 1.50x",
    "pan L 45 | room 25% | room size 3.0 s | volume 90%",
    "MIDI none | 44100 Hz | load peak 9%",
    "Notes: "
  ].join("\n") }]);
  await page.close();
});

test("revert to defaults: 26 set messages, one store, a flash, and everything back", async () => {
  const page = await env.open();
  await h.deliver(page, h.stateMsg({ mute: 0.8, tune: 5, choke: 0.3, ring: 1.5, size: 0.9, wet: 0.6, dpan3: -1, dtune3: 7, vol: 0.2 }));
  await h.clearSent(page);
  const stores = await page.evaluate(() => window.__rwk.stores);
  await page.evaluate(() => { document.getElementById("help").hidden = false; });
  await page.click("#reset");
  const want = h.PARAM_DEFAULTS.map(([id, def]) => ({ t: "set", k: id, v: def }));
  assert.deepEqual(await h.sent(page), want);
  const s = await page.evaluate(() => ({
    stores: window.__rwk.stores, P: Object.assign({}, P), flash: document.getElementById("flash").textContent,
    mod: document.querySelector("#wMod > i").style.top, ring: sliders.ring.out.textContent,
    stored: JSON.parse(window.localStorage.getItem("rattlewick-settings-v1"))
  }));
  assert.equal(s.stores - stores, 1);
  assert.deepEqual(s.P, Object.fromEntries(h.PARAM_DEFAULTS));
  assert.deepEqual(s.stored, Object.fromEntries(h.PARAM_DEFAULTS));
  assert.equal(s.flash, "Defaults restored");
  assert.equal(s.mod, "88%");
  assert.equal(s.ring, "1.00x");
  await page.close();
});

test("panic sends one panic message and shows no flash", async () => {
  const page = await env.open();
  await h.clearSent(page);
  await page.evaluate(() => { document.getElementById("help").hidden = false; });
  await page.click("#panic");
  assert.deepEqual(await h.sent(page), [{ t: "panic" }]);
  assert.equal(await page.evaluate(() => document.getElementById("flash").className), "");
  await page.close();
});
