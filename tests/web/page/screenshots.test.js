// Pictures of the instrument at the editor's opening size, at the first width
// rule and at its smallest size (with the help panel open), written into the
// build folder's artefacts.

"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");

let env;
before(async () => { env = await h.start(); });
after(async () => { await env.stop(); });

// A hit as the waveform ring shows it: quiet, then a few decaying modes and a little noise.
function hitWave(seed) {
  let s = seed >>> 0;
  const rnd = () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 4294967296) * 2 - 1;
  const modes = [[182, 0.22, 0.004], [311, 0.12, 0.006], [457, 0.08, 0.009], [1630, 0.03, 0.02]];
  return Array.from({ length: 2048 }, (_, n) => {
    const t = n - 500;
    if (t < 0) return 0.002 * rnd();
    let v = 0.05 * rnd() * Math.exp(-t * 0.03);
    for (const [f, a, d] of modes) v += a * Math.exp(-t * d) * Math.sin((2 * Math.PI * f * t) / 48000);
    return v;
  });
}

async function dressed(viewport, help) {
  // The page's own clock, so the picture shows the same moment however busy the machine is.
  const page = await env.open({ viewport: viewport, inDaw: false, clock: true });
  await h.deliver(page, h.stateMsg({ mute: 0.3, ring: 1.2, wet: 0.35, dtune3: 3, dpan1: -0.55, dtune1: -2 }));
  for (let i = 0; i < 6; i++) await h.deliver(page, h.tickMsg({ level: 0.4, wave: hitWave(7 + i), viz: [3, 41, 53, 0.04, 4, 0.3, 3, 0] }));
  if (help) await page.click("#helpBtn");
  await page.evaluate(() => { play(53, 0.9); play(60, 0.6); play(73, 0.8); });
  await page.clock.runFor(150);
  return page;
}

const SHOTS = [
  ["rattlewick-1280x700.png", { width: 1280, height: 700 }, false],
  ["rattlewick-1000x700.png", { width: 1000, height: 700 }, false],
  ["rattlewick-900x640-help.png", { width: 900, height: 640 }, true]
];

for (const [name, viewport, help] of SHOTS) {
  test("screenshot " + name, async () => {
    const page = await dressed(viewport, help);
    const file = path.join(h.artifactsDir(), name);
    await page.screenshot({ path: file });
    const png = fs.readFileSync(file);
    assert.equal(png.readUInt32BE(16), viewport.width);
    assert.equal(png.readUInt32BE(20), viewport.height);
    if (help) {
      assert.equal(await page.evaluate(() => document.getElementById("which").textContent),
        "Barrel drum, fitted hit 5 of 24 (open)");
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}
