// The kit stage: geometry, drawing, glows and ripples, the hit test, presses
// and drags.

"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

let env;
before(async () => { env = await h.start(); });
after(async () => { await env.stop(); });

const near = (a, b, tol = 1e-6) => Math.abs(a - b) <= tol;

// Instruments spread so that none overlaps the Low drum at the left edge.
const SPREAD = { dpan0: -1 };

async function stagePage(opts = {}, state = SPREAD) {
  const page = await env.open(opts);
  await h.deliver(page, h.stateMsg(state));
  if (!opts.clock) await nextFrames(page);
  else await page.clock.runFor(20);
  await h.clearSent(page);
  return page;
}

const nextFrames = (page) => h.frames(page, 2);

// Page coordinates of a point in the canvas's box.
async function at(page, x, y) {
  const b = await h.boxOf(page, "#kitPic");
  return [b.x + x, b.y + y];
}

async function spot(page, i) {
  return page.evaluate((n) => spots[n], i);
}

async function press(page, x, y, shift) {
  const [px, py] = await at(page, x, y);
  await page.mouse.move(px, py);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.down();
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
}

test("geometry of a stage 230 px high", async () => {
  const page = await env.open();
  const g = await page.evaluate(() => ({ g: geom(), W: kitPic.getBoundingClientRect().width, H: kitPic.getBoundingClientRect().height }));
  assert.equal(g.H, 230);
  const R = [69, 47.77, 26.54, 21.23, 10.62, 7.96, 11.94];
  const HH = [47.4, 33.71, 33.2, 27.76, 16.08, 13.56, 11.37];
  const DPAN = [0, -0.17, -0.45, 0.46, 0.1, 0.17, -0.13];
  g.g.forEach((s, i) => {
    assert.equal(s.r.toFixed(2), R[i].toFixed(2), "r of " + i);
    assert.equal(s.hh.toFixed(2), HH[i].toFixed(2), "hh of " + i);
    assert.equal(s.w, i === 6 ? 1.4 * s.r : s.r);
    assert.ok(near(s.mx, g.W / 2 - (s.w + 6)) && near(s.my, 115 - s.hh));
    assert.ok(near(s.x, g.W / 2 + DPAN[i] * s.mx), "x of " + i);
    assert.equal(s.y, 115);
  });
  assert.equal(g.g[6].w.toFixed(2), "16.72");
  assert.ok(near(g.g[0].r / 13, 69 / 13 / 1), "k = 69/13 pixels an inch");

  // At the ends of their travel the drawings stop 6 px short of the edges; their centres hh from top or bottom.
  const ends = await page.evaluate(() => {
    const out = [];
    for (const [p, t] of [[-1, 12], [1, -12]]) {
      for (let i = 0; i < 7; i++) { P["dpan" + i] = p; P["dtune" + i] = t; }
      out.push(geom());
    }
    return out;
  });
  for (const s of ends[0]) assert.ok(near(s.x - s.w, 6) && near(s.y, s.hh), "left and top of " + s.i);
  for (const s of ends[1]) assert.ok(near(s.x + s.w, g.W - 6) && near(s.y, 230 - s.hh), "right and bottom of " + s.i);
  // The whole-kit pan and tune move nothing.
  const moved = await page.evaluate(() => {
    const a = JSON.stringify(geom());
    P.pan = 1; P.tune = 12;
    return a === JSON.stringify(geom());
  });
  assert.equal(moved, true);
  await page.close();
});

test("the hit test before the first frame finds nothing", async () => {
  const page = await env.open({ clock: true });
  await h.clearSent(page);
  const b = await h.boxOf(page, "#kitPic");
  await press(page, b.width / 2, 115);
  assert.deepEqual(await h.sent(page), []);
  assert.equal(await page.evaluate(() => spots.length), 0);
  await page.close();
});

test("the hit test prefers the instruments in front and gives tiny ones an 18 px box", async () => {
  const page = await stagePage({}, { dpan0: 0, dpan2: 0, dpan4: 0, dpan3: 0.9, dpan1: -0.9, dpan5: 1, dpan6: -0.6 });
  const s0 = await spot(page, 0);
  const s5 = await spot(page, 5);
  const cases = [
    // x, y, note played (or none)
    [s0.x, s0.y, 60], // the tiny drum stands in front of the middle and the low drum
    [s0.x + 15, s0.y, 48], // beside it, the middle drum
    [s0.x + 40, s0.y + 30, 36], // further out, only the low drum
    [s5.x - 8.9, s5.y, 65], // the very small drum's box is at least 9 px each side
    [s5.x - 9.6, s5.y, null],
    [s5.x, s5.y - s5.hh + 0.2, 65],
    [s5.x, s5.y - s5.hh - 0.6, null]
  ];
  for (const [x, y, n] of cases) {
    await press(page, x, y);
    const on = (await h.sent(page, true)).filter((m) => m.t === "on");
    assert.deepEqual(on.map((m) => m.n), n === null ? [] : [n], "press at " + x.toFixed(1) + "," + y.toFixed(1));
  }
  await page.close();
});

test("press velocity follows the height in the box; Shift plays the second kind", async () => {
  const page = await stagePage();
  const s = await spot(page, 0);
  const cases = [[s.y, 0.55], [s.y + s.hh - 0.01, 1], [s.y + s.hh / 2, 0.775], [s.y - s.hh + 0.01, 0.1]];
  for (const [y, v] of cases) {
    await press(page, s.x, y);
    const sent = await h.sent(page, true);
    assert.deepEqual(sent.map((m) => m.t), ["on"], "a click without movement only plays");
    assert.equal(sent[0].n, 36);
    assert.ok(near(sent[0].v, v, 0.002), y + ": " + sent[0].v);
  }
  const c = await spot(page, 6);
  await press(page, c.x, c.y);
  await press(page, c.x, c.y, true);
  const b = await spot(page, 3);
  await press(page, b.x, b.y, true);
  assert.deepEqual((await h.sent(page)).map((m) => m.n), [72, 73, 54]);
  await page.close();
});

test("a drag starts at 4 pixels, moves and tunes the instrument, clamped to its travel", async () => {
  const page = await stagePage();
  const s = await spot(page, 0);
  const [px, py] = await at(page, s.x, s.y);
  const cursor = () => page.evaluate(() => kitPic.style.cursor);
  await page.mouse.move(px, py);
  assert.equal(await cursor(), "grab");
  await page.mouse.down();
  await h.clearSent(page);
  await page.mouse.move(px + 3, py + 3);
  await page.mouse.move(px - 3, py - 3);
  assert.deepEqual(await h.sent(page), [], "3 px both ways is no drag");
  await page.mouse.move(px + 4, py);
  let sent = await h.sent(page, true);
  assert.deepEqual(sent.map((m) => m.k), ["dpan0", "dtune0"]);
  assert.ok(near(sent[0].v, -1 + 4 / s.mx, 1e-3) && near(sent[1].v, 0, 1e-9), JSON.stringify(sent));
  assert.equal(await cursor(), "grabbing");
  // Once moved, every move sets both, even back inside the threshold; pulling up raises the pitch.
  await page.mouse.move(px, py - 20);
  sent = await h.sent(page, true);
  assert.ok(near(sent[0].v, -1, 1e-3) && near(sent[1].v, 20 / s.my * 12, 2e-3), JSON.stringify(sent));
  await page.mouse.move(px + 5000, py + 5000);
  sent = await h.sent(page, true);
  assert.deepEqual(sent, [{ t: "set", k: "dpan0", v: 1 }, { t: "set", k: "dtune0", v: -12 }]);
  await page.mouse.move(px - 5000, py - 5000);
  sent = await h.sent(page, true);
  assert.deepEqual(sent, [{ t: "set", k: "dpan0", v: -1 }, { t: "set", k: "dtune0", v: 12 }]);
  await page.mouse.up();
  assert.equal(await cursor(), "default");
  assert.deepEqual(await page.evaluate(() => [P.dpan0, P.dtune0, drag]), [-1, 12, null]);
  // Off every instrument the cursor is the default one.
  await page.mouse.move(px + 1, py + 1);
  const e = await at(page, 2, 2);
  await page.mouse.move(e[0], e[1]);
  assert.equal(await cursor(), "default");
  await page.close();
});

test("a 4 pixel move down alone starts the drag too", async () => {
  const page = await stagePage();
  const s = await spot(page, 0);
  const [px, py] = await at(page, s.x, s.y);
  await page.mouse.move(px, py);
  await page.mouse.down();
  await h.clearSent(page);
  await page.mouse.move(px, py + 4);
  const sent = await h.sent(page);
  await page.mouse.up();
  assert.deepEqual(sent.map((m) => m.k), ["dpan0", "dtune0"]);
  assert.ok(near(sent[1].v, -4 / s.my * 12, 2e-3));
  await page.close();
});

test("panText and the drag label's rounding", async () => {
  const page = await env.open();
  const texts = await page.evaluate(() => [0, 0.019, -0.019, 0.02, -0.02, 0.46, -1, 0.455].map(panText));
  assert.deepEqual(texts, ["centre", "centre", "centre", "R 2", "L 2", "R 46", "L 100", "R 46"]);
  await page.close();

  for (const [tune, want] of [[-0.4, "0 st"], [2.6, "+3 st"], [-2.5, "-2 st"], [0.5, "+1 st"]]) {
    const p = await stagePage({}, { dtune3: tune });
    const s = await spot(p, 3);
    const [px, py] = await at(p, s.x, s.y);
    await p.mouse.move(px, py);
    await p.mouse.down();
    await p.evaluate(() => { window.__rwk.canvas = []; });
    await nextFrames(p);
    const calls = await p.evaluate(() => { const c = window.__rwk.canvas; window.__rwk.canvas = null; return c; });
    await p.mouse.up();
    const labels = calls.filter((c) => c.c === "kitPic" && c.op === "fillText" && c.textAlign === "center");
    assert.ok(labels.length >= 1);
    const l = labels[0];
    assert.equal(l.args[0], "Barrel drum  R 46  " + want);
    assert.equal(l.fillStyle, "#e8c27a");
    assert.equal(l.font, "11px system-ui, sans-serif");
    assert.ok(near(l.args[1], s.x));
    const hy = s.y - s.dep / 2;
    const ty = hy - s.r * 0.45 - 10;
    assert.ok(near(l.args[2], ty > 14 ? ty : s.y + s.hh + 14), "label baseline");
    await p.close();
  }
});

test("the label goes below a drawing that stands too near the top", async () => {
  const p = await stagePage({}, { dtune3: 12 });
  const s = await spot(p, 3);
  const [px, py] = await at(p, s.x, s.y);
  await p.mouse.move(px, py);
  await p.mouse.down();
  await p.evaluate(() => { window.__rwk.canvas = []; });
  await nextFrames(p);
  const calls = await p.evaluate(() => { const c = window.__rwk.canvas; window.__rwk.canvas = null; return c; });
  await p.mouse.up();
  const l = calls.find((c) => c.c === "kitPic" && c.op === "fillText" && c.textAlign === "center");
  assert.equal(l.args[0], "Barrel drum  R 46  +12 st");
  assert.ok(near(l.args[2], s.y + s.hh + 14));
  await p.close();
});

// The page's clock moved on to its next animation frame and no further, so
// that exactly one frame runs wherever the clock stood. Frames fall on
// multiples of 16 ms of the page's time, counted from wherever the clock was
// when the page loaded, which depends on how fast the test got there.
async function oneFrame(page) {
  const toNext = await page.evaluate(() => 16 - (performance.now() % 16));
  await page.clock.runFor(toNext);
}

// The clock stopped 1 ms short of the next frame: the phase at which a fixed
// step of 17 ms would run two frames.
async function justBeforeAFrame(page) {
  const toNext = await page.evaluate(() => 16 - (performance.now() % 16));
  await page.clock.runFor(toNext - 1);
}

// One frame's canvas calls on the stage.
async function recordFrame(page) {
  await page.evaluate(() => { window.__rwk.canvas = []; });
  await oneFrame(page);
  return page.evaluate(() => {
    const c = window.__rwk.canvas.filter((x) => x.c === "kitPic");
    window.__rwk.canvas = null;
    return c;
  });
}

test("drawing order, guides and letters; a device pixel ratio of 2 doubles everything", async () => {
  for (const dpr of [1, 2]) {
    const page = await env.open({ clock: true, dpr: dpr });
    await justBeforeAFrame(page);
    const calls = await recordFrame(page);
    const box = await h.boxOf(page, "#kitPic");
    const store = await page.evaluate(() => [kitPic.width, kitPic.height]);
    assert.deepEqual(store, [Math.round(box.width * dpr), 230 * dpr]);
    const g = await page.evaluate(() => geom());
    const W = store[0];
    const H = store[1];
    assert.deepEqual(calls[0].op, "clearRect");
    assert.deepEqual(calls[0].args, [0, 0, W, H]);
    const guide = calls.find((c) => c.op === "stroke");
    assert.equal(guide.strokeStyle, "#2c231a");
    assert.equal(guide.lineWidth, dpr);
    const letters = calls.filter((c) => c.op === "fillText").map((c) => [c.args, c.font, c.textAlign, c.fillStyle]);
    const font = 11 * dpr + "px system-ui, sans-serif";
    assert.deepEqual(letters, [
      [["L", 4 * dpr, H - 6 * dpr], font, "left", "#5a4a38"],
      [["R", W - 4 * dpr, H - 6 * dpr], font, "right", "#5a4a38"]
    ]);
    // Heads and shells from the largest to the smallest; the cymbals are a pair.
    const radii = calls.filter((c) => c.op === "ellipse").map((c) => c.args[2]);
    const want = [];
    for (const i of [0, 1, 2, 3, 6, 4, 5]) {
      const R = g[i].r * dpr;
      if (i === 6) want.push(R, Math.max(1, 0.2 * R), R, Math.max(1, 0.2 * R));
      else want.push(R, R);
    }
    assert.equal(radii.length, want.length);
    radii.forEach((r, k) => assert.ok(near(r, want[k], 1e-9), "ellipse " + k + ": " + r + " want " + want[k]));
    const cym = calls.filter((c) => c.op === "ellipse" && near(c.args[2], g[6].r * dpr));
    assert.ok(near(cym[0].args[0], (g[6].x - 0.4 * g[6].r) * dpr) && near(cym[1].args[0], (g[6].x + 0.4 * g[6].r) * dpr),
      "left cymbal first");
    const head0 = calls.filter((c) => c.op === "ellipse")[1];
    assert.ok(near(head0.args[1], (g[0].y - g[0].dep / 2) * dpr) && near(head0.args[3], g[0].r * 0.45 * dpr));
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test("glows and ripples: no ageing on the first frame, at most 0.1 s a frame, gone in time", async () => {
  const page = await env.open({ clock: true });
  await justBeforeAFrame(page);
  await page.evaluate(() => play(36, 0.8));
  let calls = await recordFrame(page);
  const g = await page.evaluate(() => geom()[0]);
  assert.equal(await page.evaluate(() => act[0].v), 0.8, "the first frame ages nothing");
  const glow = calls.find((c) => c.op === "arc");
  assert.ok(near(glow.args[2], 69 + 10 + 14 * 0.8) && near(glow.args[0], g.x) && near(glow.args[1], g.y));
  const grad = calls.find((c) => c.op === "createRadialGradient");
  assert.deepEqual(grad.args.map((v) => +v.toFixed(6)), [g.x, g.y, 0, g.x, g.y, 69 + 10 + 14 * 0.8].map((v) => +v.toFixed(6)));
  const ripple = calls.find((c) => c.op === "stroke" && c.lineWidth === 2);
  assert.equal(ripple.strokeStyle, "rgba(255, 240, 205, 0.87)");
  const rip = calls.filter((c) => c.op === "ellipse").find((c) => near(c.args[2], 0.3 * 69));
  assert.ok(rip && near(rip.args[3], 0.3 * 69 * 0.45), "a ripple starts at 0.3 of the half width");

  // A long pause counts as 0.1 s.
  await page.clock.fastForward(5000);
  let a = await page.evaluate(() => JSON.parse(JSON.stringify(act[0])));
  assert.ok(near(a.v, 0.8 * Math.pow(0.35, 0.1), 1e-9), String(a.v));
  assert.ok(near(a.ring[0].t, 0.1, 1e-9));
  await page.clock.runFor(500);
  a = await page.evaluate(() => act[0]);
  assert.deepEqual(a.ring, [], "ripples are gone after 0.55 s");
  // A glow of full strength stops being drawn after about 4.4 s when open, 1.5 s when damped.
  await page.clock.runFor(5000);
  calls = await recordFrame(page);
  assert.ok(!calls.some((c) => c.op === "arc"), "the first glow is gone");
  await page.evaluate(() => play(36, 1));
  await page.clock.runFor(4300);
  calls = await recordFrame(page);
  assert.ok(calls.some((c) => c.op === "arc"), "still glowing at 4.3 s");
  await page.clock.runFor(150);
  calls = await recordFrame(page);
  assert.ok(!calls.some((c) => c.op === "arc"), "dark at 4.45 s");

  await page.evaluate(() => play(37, 1));
  await page.clock.runFor(1450);
  calls = await recordFrame(page);
  assert.ok(calls.some((c) => c.op === "arc"), "damped, still glowing at 1.45 s");
  await page.clock.runFor(100);
  calls = await recordFrame(page);
  assert.ok(!calls.some((c) => c.op === "arc"), "damped, dark at 1.55 s");
  await page.close();
});

test("the picture follows values from the host, also while dragging", async () => {
  const page = await stagePage();
  const s = await spot(page, 0);
  const [px, py] = await at(page, s.x, s.y);
  await page.mouse.move(px, py);
  await page.mouse.down();
  await page.mouse.move(px + 10, py);
  await h.deliver(page, h.stateMsg({ dpan0: 0.5, dtune0: -6 }));
  await nextFrames(page);
  const moved = await spot(page, 0);
  const W = await page.evaluate(() => kitPic.getBoundingClientRect().width);
  assert.ok(near(moved.x, W / 2 + 0.5 * moved.mx, 1e-4), "moved to the host's place");
  assert.ok(near(moved.y, 115 + 0.5 * moved.my));
  // The next move sets it from the press again.
  await h.clearSent(page);
  await page.mouse.move(px + 12, py);
  const sent = await h.sent(page);
  await page.mouse.up();
  assert.ok(near(sent[0].v, -1 + 12 / s.mx, 1e-3));
  await page.close();
});
