// The bridge on its own page: messages out, ticks and states in, and the
// smoothed spectrum against a direct transform computed here.

"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const N = 2048;
let env;
let page;

before(async () => {
  env = await h.start();
  page = await env.open({ bridgeOnly: true });
});
after(async () => { await env.stop(); });

// Seeded generator, so a failure shows the same numbers again.
function lcg(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

// Power in dB of bins 0..1023 of the windowed waveform, by the plain sum, in double precision.
function directDb(wave) {
  const f = (x) => Math.fround(x);
  const win = new Float64Array(N);
  for (let i = 0; i < N; i++) win[i] = f(0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (N - 1)));
  const out = new Float64Array(N / 2);
  for (let k = 0; k < N / 2; k++) {
    let re = 0;
    let im = 0;
    for (let n = 0; n < N; n++) {
      const x = f(wave[n]) * win[n];
      const a = (-2 * Math.PI * ((k * n) % N)) / N;
      re += x * Math.cos(a);
      im += x * Math.sin(a);
    }
    out[k] = 10 * Math.log10(((re * re + im * im) * 4) / (N * N) + 1e-14);
  }
  return out;
}

async function reload() {
  await page.reload();
  await h.clearSent(page);
}

async function spectrum() {
  return page.evaluate(() => Array.from(RwkAudio.spectrum()));
}

test("before the first tick: rate 48000, level 0, no waveform, no spectrum", async () => {
  await reload();
  const s = await page.evaluate(() => ({
    native: RwkAudio.native, rate: RwkAudio.rate(), level: RwkAudio.level(),
    wave: RwkAudio.wave(), spec: RwkAudio.spectrum()
  }));
  assert.deepEqual(s, { native: true, rate: 48000, level: 0, wave: null, spec: null });
  assert.deepEqual(await h.sent(page), [], "nothing is sent until the interface sends");
});

test("messages out: send, start, setRoom, setVolume, copyText", async () => {
  await reload();
  const results = await page.evaluate(async () => {
    RwkAudio.send({ t: "p", k: "ring", v: 1.5 });
    RwkAudio.send({ t: "on", n: 60, v: 0.8 });
    RwkAudio.send({ t: "bend", v: -0.25 });
    const started = RwkAudio.start();
    RwkAudio.setRoom(0.3, 0.5);
    RwkAudio.setVolume(0.9);
    const copied = RwkAudio.copyText("a\nb");
    return [started instanceof Promise, await started, copied instanceof Promise, await copied];
  });
  assert.deepEqual(results, [true, undefined, true, undefined]);
  assert.deepEqual(await h.sent(page), [
    { t: "set", k: "ring", v: 1.5 },
    { t: "on", n: 60, v: 0.8 },
    { t: "bend", v: -0.25 },
    { t: "ready" },
    { t: "set", k: "wet", v: 0.3 },
    { t: "set", k: "size", v: 0.5 },
    { t: "set", k: "vol", v: 0.9 },
    { t: "copy", text: "a\nb" }
  ]);
});

test("a sine at a bin centre peaks at that bin, at its one-sided level", async () => {
  await reload();
  const k0 = 100;
  const amp = 0.5;
  const wave = Array.from({ length: N }, (_, n) => amp * Math.sin((2 * Math.PI * k0 * n) / N));
  await h.deliver(page, h.tickMsg({ wave }));
  const spec = await spectrum();
  assert.equal(spec.length, 1024);
  let peak = 0;
  for (let i = 1; i < spec.length; i++) if (spec[i] > spec[peak]) peak = i;
  assert.equal(peak, k0);
  // Hann's coherent gain of 1/2 gives a one-sided power of amp^2/4: -12.04 dB, smoothed once from -120.
  const db = 20 * Math.log10(amp / 2);
  assert.ok(Math.abs(spec[k0] - (-72 + 0.4 * db)) < 0.02, String(spec[k0]));
  // The window's main lobe: the neighbours are half the amplitude, 6 dB down; further out far lower.
  for (const k of [k0 - 1, k0 + 1]) assert.ok(Math.abs((spec[k] + 72) / 0.4 - (db - 6.02)) < 0.05, String(spec[k]));
  for (const k of [k0 - 4, k0 + 4, 10, 900]) assert.ok((spec[k] + 72) / 0.4 < db - 60, "bin " + k);
});

test("the transform matches a direct DFT on random input; later spectra weigh each tick 0.4", async () => {
  await reload();
  const rnd = lcg(12345);
  const w1 = Array.from({ length: N }, () => rnd() * 2 - 1);
  const w2 = Array.from({ length: N }, () => 0.1 * (rnd() * 2 - 1));
  await h.deliver(page, h.tickMsg({ wave: w1 }));
  const s1 = await spectrum();
  const d1 = directDb(w1);
  let maxErr = 0;
  for (let k = 0; k < 1024; k++) maxErr = Math.max(maxErr, Math.abs((s1[k] + 72) / 0.4 - d1[k]));
  assert.ok(maxErr < 1e-3, "largest error " + maxErr + " dB");

  await h.deliver(page, h.tickMsg({ wave: w2 }));
  const s2 = await spectrum();
  const d2 = directDb(w2);
  let maxErr2 = 0;
  for (let k = 0; k < 1024; k++) maxErr2 = Math.max(maxErr2, Math.abs(s2[k] - (0.6 * s1[k] + 0.4 * d2[k])));
  assert.ok(maxErr2 < 1e-3, "largest error " + maxErr2);
});

test("silence drives every bin toward -140 dB", async () => {
  await reload();
  const zeros = new Array(N).fill(0);
  await h.deliver(page, h.tickMsg({ wave: zeros }));
  const first = await spectrum();
  assert.ok(first.every((v) => Math.abs(v - -128) < 1e-4), "0.6 * -120 + 0.4 * -140");
  for (let i = 0; i < 40; i++) await h.deliver(page, h.tickMsg({ wave: zeros }));
  const later = await spectrum();
  assert.ok(later.every((v) => v < -139.99 && v >= -140.0001), String(later[0]));
});

test("the spectrum is one array updated in place; the waveform is a new single-precision copy", async () => {
  await reload();
  const r = await page.evaluate(() => {
    const w = Array.from({ length: 2048 }, (_, i) => (i % 7) / 7 - 0.3);
    window.__rwkDeliver({ t: "tick", level: 0.1, rate: 48000, wave: w });
    const spec1 = RwkAudio.spectrum();
    const wave1 = RwkAudio.wave();
    window.__rwkDeliver({ t: "tick", level: 0.1, rate: 48000, wave: w });
    return {
      sameSpec: spec1 === RwkAudio.spectrum(), newWave: wave1 !== RwkAudio.wave(),
      f32: wave1 instanceof Float32Array && spec1 instanceof Float32Array,
      first: wave1[1], want: Math.fround(1 / 7 - 0.3), len: wave1.length
    };
  });
  assert.deepEqual(r, { sameSpec: true, newWave: true, f32: true, first: r.want, want: r.want, len: 2048 });
});

test("a tick without a waveform or a status vector", async () => {
  await reload();
  const r = await page.evaluate(() => {
    const calls = [];
    RwkAudio.onViz((v) => calls.push(v));
    const w = Array.from({ length: 2048 }, (_, i) => Math.sin(i / 5));
    window.__rwkDeliver({ t: "tick", level: 0.5, rate: 48000, wave: w, viz: [1, 2, 3, 0.25, 5, 6, 3, 0] });
    const wave1 = RwkAudio.wave();
    const spec1 = Array.from(RwkAudio.spectrum());
    window.__rwkDeliver({ t: "tick", level: 0.25, rate: 44100 });
    return {
      level: RwkAudio.level(), rate: RwkAudio.rate(), sameWave: wave1 === RwkAudio.wave(),
      sameSpec: JSON.stringify(spec1) === JSON.stringify(Array.from(RwkAudio.spectrum())),
      calls: calls.length, viz: Array.from(calls[0]), vizF32: calls[0] instanceof Float32Array
    };
  });
  assert.deepEqual(r, { level: 0.25, rate: 44100, sameWave: true, sameSpec: true, calls: 1,
    viz: [1, 2, 3, 0.25, 5, 6, 3, 0], vizF32: true });
});

test("states reach the registered callback; a later registration replaces it; other types change nothing", async () => {
  await reload();
  const r = await page.evaluate(() => {
    const got = [];
    window.__rwkDeliver({ t: "state", p: { ring: 0.5 } }); // no callback yet: lost
    RwkAudio.onState((p) => got.push(["first", p]));
    window.__rwkDeliver({ t: "state", p: { ring: 1.5 } });
    RwkAudio.onState((p) => got.push(["second", p]));
    window.__rwkDeliver({ t: "state", p: { vol: 0.25 } });
    let vizCalls = 0;
    RwkAudio.onViz(() => vizCalls++);
    window.__rwkDeliver({ t: "Tick", level: 9, rate: 1, viz: [0, 0, 0, 0, 0, 0, 0, 0], wave: [1] });
    window.__rwkDeliver({ t: "bogus", p: { ring: 2 } });
    window.__rwkDeliver({ level: 3 });
    window.__JUCE__.backend.emitByBackend("fromPlugin", "42");
    window.__JUCE__.backend.emitByBackend("fromPlugin", "null");
    return { got: got, level: RwkAudio.level(), rate: RwkAudio.rate(), wave: RwkAudio.wave(), vizCalls: vizCalls };
  });
  assert.deepEqual(r, {
    got: [["first", { ring: 1.5 }], ["second", { vol: 0.25 }]],
    level: 0, rate: 48000, wave: null, vizCalls: 0
  });
  assert.deepEqual(page.errors, []);
});

test("bad samples in a tick count as silence and never reach the spectrum as NaN", async () => {
  await reload();
  const r = await page.evaluate(() => {
    const w = new Array(2048).fill(0);
    w[5] = "x";
    w[6] = null;
    window.__rwkDeliver({ t: "tick", level: 0, rate: 48000, wave: w });
    window.__rwkDeliver({ t: "tick", level: 0, rate: 48000, wave: [0.5, 0.25] });
    return Array.from(RwkAudio.spectrum()).every(Number.isFinite);
  });
  assert.equal(r, true);
});
