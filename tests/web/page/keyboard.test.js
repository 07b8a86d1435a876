// The on-screen keyboard, play, the computer keyboard and the two wheels.

"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

let env;
before(async () => { env = await h.start(); });
after(async () => { await env.stop(); });

async function keyBox(page, n) {
  return h.boxOf(page, '.key[data-n="' + n + '"]');
}

function notes(sent) {
  return sent.filter((m) => m.t === "on").map((m) => m.n);
}

test("the keyboard: 41 keys, 24 white, positions, instrument labels, C2 to C5", async () => {
  const page = await env.open();
  const k = await page.evaluate(() => {
    const keys = [...document.querySelectorAll("#keys > .key")];
    return {
      keys: keys.map((e) => [Number(e.dataset.n), e.className, e.style.left, e.style.width,
        e.querySelector("i") ? e.querySelector("i").textContent : null]),
      labels: [...document.querySelectorAll("#keylabels > .klab")].map((e) => [e.textContent, e.title, e.style.left, e.style.width])
    };
  });
  assert.equal(k.keys.length, 41);
  assert.deepEqual(k.keys.map((x) => x[0]), Array.from({ length: 41 }, (_, i) => 36 + i));
  const BLACK = [1, 3, 6, 8, 10];
  const wpc = 100 / 24;
  let wi = 0;
  const LOS = [36, 41, 48, 53, 60, 65, 72];
  for (const [n, cls, left, width, oct] of k.keys) {
    const black = BLACK.includes(n % 12);
    const want = ["key"];
    if (LOS.includes(n)) want.push("oct");
    if (black) want.push("black");
    assert.deepEqual(cls.split(" ").sort(), want.sort(), "classes of " + n);
    const l = parseFloat(left);
    const w = parseFloat(width);
    if (black) {
      assert.ok(Math.abs(l - (wi - 0.3) * wpc) < 1e-4 && Math.abs(w - 0.6 * wpc) < 1e-4, "black key " + n);
    } else {
      assert.ok(Math.abs(l - wi * wpc) < 1e-4 && Math.abs(w - wpc) < 1e-4, "white key " + n);
      wi++;
    }
    assert.equal(oct, n % 12 === 0 ? "C" + (n / 12 - 1) : null, "octave name of " + n);
  }
  assert.equal(wi, 24);

  const NAMES = ["Low drum", "Frame drum", "Middle drum", "Barrel drum", "Tiny drum", "Very small drum", "Finger cymbals"];
  const SPANS = [3, 4, 3, 4, 3, 4, 3];
  let at = 0;
  assert.equal(k.labels.length, 7);
  k.labels.forEach(([text, title, left, width], i) => {
    assert.equal(text, NAMES[i]);
    assert.equal(title, NAMES[i]);
    assert.ok(Math.abs(parseFloat(left) - at * wpc) < 1e-4, "label " + i + " left");
    assert.ok(Math.abs(parseFloat(width) - SPANS[i] * wpc) < 1e-4, "label " + i + " width");
    at += SPANS[i];
  });
  await page.close();
});

test("velocity follows the pointer's height over the whole keyboard", async () => {
  const page = await env.open();
  const keys = await h.boxOf(page, "#keys");
  const white = await keyBox(page, 60);
  const black = await keyBox(page, 61);
  const cases = [
    // note, x, y, velocity
    [60, white.x + white.width / 2, keys.y + 0.5, 0.08],
    [60, white.x + white.width / 2, keys.y + keys.height - 0.5, (keys.height - 0.5) / keys.height],
    [60, white.x + white.width / 2, keys.y + keys.height * 0.5, 0.5],
    [61, black.x + black.width / 2, black.y + black.height - 0.5, (black.height - 0.5) / keys.height],
    [61, black.x + black.width / 2, keys.y + 2, 0.08]
  ];
  for (const [n, x, y, v] of cases) {
    await h.clearSent(page);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
    const s = await h.sent(page);
    assert.equal(s.length, 1);
    assert.equal(s[0].n, n);
    assert.ok(Math.abs(s[0].v - v) < 1e-6, n + " at " + y + ": " + s[0].v + " want " + v);
  }
  assert.ok(Math.abs(black.height / keys.height - 0.6) < 0.005, "a black key ends at 0.6");
  await page.close();
});

test("a glide plays each key it enters once; release sends nothing", async () => {
  const page = await env.open();
  const keys = await h.boxOf(page, "#keys");
  const start = await keyBox(page, 36);
  const end = await keyBox(page, 43);
  const y = keys.y + keys.height * 0.85; // below the black keys
  await h.clearSent(page);
  await page.mouse.move(start.x + 3, y);
  await page.mouse.down();
  await page.mouse.move(start.x + 6, y, { steps: 3 }); // moves inside one key
  await page.mouse.move(end.x + end.width / 2, y, { steps: 60 });
  await page.mouse.move(end.x + end.width / 2 + 2, y, { steps: 3 });
  await page.mouse.up();
  assert.deepEqual(notes(await h.sent(page)), [36, 38, 40, 41, 43]);

  // Over the black keys' zone, the glide takes them in too.
  const yb = keys.y + keys.height * 0.3;
  await h.clearSent(page);
  await page.mouse.move(start.x + 3, yb);
  await page.mouse.down();
  await page.mouse.move(end.x + end.width / 2, yb, { steps: 80 });
  await page.mouse.up();
  assert.deepEqual(notes(await h.sent(page, true)), [36, 37, 38, 39, 40, 41, 42, 43]);

  // Moving after the release plays nothing.
  await page.mouse.move(start.x + 3, yb, { steps: 20 });
  assert.deepEqual(await h.sent(page), []);
  await page.close();
});

test("play: silent outside the kit, lights the key for 120 ms, feeds the stage", async () => {
  const page = await env.open({ clock: true });
  await h.clearSent(page);
  const r = await page.evaluate(() => {
    const acts0 = JSON.stringify(act);
    play(35, 1);
    play(77, 1);
    const silent = JSON.stringify(act) === acts0 && document.querySelectorAll(".key.down").length === 0;
    play(72, 0.5);
    play(72, 0.3);
    return { silent: silent, act6: JSON.parse(JSON.stringify(act[6])), down: [...document.querySelectorAll(".key.down")].map((e) => e.dataset.n) };
  });
  assert.equal(r.silent, true);
  assert.deepEqual(r.act6, { v: 0.5, damped: false, ring: [{ t: 0, v: 0.5 }, { t: 0, v: 0.3 }] });
  assert.deepEqual(r.down, ["72"]);
  assert.deepEqual(await h.sent(page), [{ t: "on", n: 72, v: 0.5 }, { t: "on", n: 72, v: 0.3 }]);
  await page.clock.runFor(119);
  assert.equal(await page.evaluate(() => document.querySelector('.key[data-n="72"]').classList.contains("down")), true);
  await page.clock.runFor(2);
  assert.equal(await page.evaluate(() => document.querySelector('.key[data-n="72"]').classList.contains("down")), false);

  // The second kind: a black key, or a white key with the mod wheel past half way.
  const damped = await page.evaluate(() => {
    const out = [];
    play(42, 0.5); out.push(act[1].damped);
    play(41, 0.5); out.push(act[1].damped);
    setP("mute", 0.6, true, true);
    play(41, 0.5); out.push(act[1].damped);
    setP("mute", 0.5, true, true);
    play(41, 0.5); out.push(act[1].damped);
    return out;
  });
  assert.deepEqual(damped, [true, false, true, false]);
  await page.close();
});

test("computer keys in the standalone: the row, octaves, Shift, repeats and unknown keys", async () => {
  const page = await env.open({ inDaw: false });
  await h.clearSent(page);
  for (const c of "awsedftgyhujkolp;") await page.keyboard.press(c);
  const row = await h.sent(page, true);
  assert.deepEqual(notes(row), Array.from({ length: 17 }, (_, i) => 48 + i));
  assert.ok(row.every((m) => m.v === 0.8));

  const letters = async () => page.evaluate(() => {
    const o = {};
    for (const b of document.querySelectorAll(".kc")) if (b.textContent) o[b.parentElement.dataset.n] = b.textContent;
    return o;
  });
  const at = (oct) => Object.fromEntries([..."AWSEDFTGYHUJKOLP;"].map((c, i) => [String(oct + i), c]));
  assert.deepEqual(await letters(), at(48));
  assert.equal(await page.evaluate(() => document.querySelectorAll(".key > b.kc").length), 41);

  await page.keyboard.press("z");
  await page.keyboard.press("a");
  await page.keyboard.press("z"); // stays at 36
  await page.keyboard.press("a");
  assert.deepEqual(await letters(), at(36));
  for (let i = 0; i < 3; i++) await page.keyboard.press("x"); // up to 60 and no further
  await page.keyboard.press(";");
  await page.keyboard.press("Shift+A");
  assert.deepEqual(await letters(), at(60));
  assert.deepEqual(await h.sent(page, true), [
    { t: "on", n: 36, v: 0.8 }, { t: "on", n: 36, v: 0.8 }, { t: "on", n: 76, v: 0.8 }, { t: "on", n: 60, v: 0.35 }
  ]);

  // Held keys give one hit; their repeats and unknown keys give none.
  await page.keyboard.down("s");
  await page.keyboard.down("s");
  await page.keyboard.down("s");
  await page.keyboard.up("s");
  await page.keyboard.down("s");
  await page.keyboard.up("s");
  for (const k of ["q", "Shift+Semicolon", "Enter", "F1", "1", "Space", "Control+a", "Alt+a", "Meta+a", "ArrowLeft"]) {
    await page.keyboard.press(k);
  }
  assert.deepEqual(notes(await h.sent(page, true)), [62, 62]);
  assert.equal(await page.evaluate(() => octave), 60);

  // A key still held when the page loses focus plays again on its next press.
  await page.keyboard.down("d");
  await page.evaluate(() => window.dispatchEvent(new Event("blur")));
  await page.keyboard.up("d");
  await page.evaluate(() => { kdown.d = true; window.dispatchEvent(new Event("blur")); });
  await page.keyboard.press("d");
  assert.deepEqual(notes(await h.sent(page, true)), [64, 64]);

  // Escape closes the help panel.
  await page.click("#helpBtn");
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.getElementById("help").hidden), true);
  await page.close();
});

test("computer keys in a plug-in host: no letters, no notes, Escape still closes help", async () => {
  const page = await env.open({ inDaw: true });
  await h.clearSent(page);
  const shown = await page.evaluate(() => [...document.querySelectorAll(".kc")].map((b) => b.textContent).join(""));
  assert.equal(shown, "");
  for (const k of ["a", "w", ";", "z", "x", "Shift+A"]) await page.keyboard.press(k);
  assert.deepEqual(await h.sent(page), []);
  assert.equal(await page.evaluate(() => octave), 48);
  await page.click("#helpBtn");
  assert.equal(await page.evaluate(() => document.getElementById("help").hidden), false);
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.getElementById("help").hidden), true);
  await page.close();
});

test("the pitch wheel: dead travel, bends on press and move, springs back on release", async () => {
  const page = await env.open();
  const w = await h.boxOf(page, "#wPitch");
  const cx = w.x + w.width / 2;
  const yAt = (p) => w.y + 0.06 * w.height + (1 - p) * 0.88 * w.height;
  const thumb = () => page.evaluate(() => parseFloat(document.querySelector("#wPitch > i").style.top));
  assert.equal(await thumb(), 44);

  await h.clearSent(page);
  await page.mouse.move(cx, w.y + 0.02 * w.height); // in the dead travel at the top
  await page.mouse.down();
  assert.equal(await thumb(), 0);
  await page.mouse.move(cx, yAt(0.75));
  await page.mouse.move(cx, w.y + w.height + 40); // beyond the bottom: held, clamped
  assert.equal(await thumb(), 88);
  await page.mouse.up();
  assert.equal(await thumb(), 44);
  const s = await h.sent(page, true);
  assert.equal(s.length, 4);
  assert.ok(s.every((m) => m.t === "bend" && Object.keys(m).length === 2));
  assert.equal(s[0].v, 1);
  assert.ok(Math.abs(s[1].v - 0.5) < 1e-4, String(s[1].v));
  assert.deepEqual(s.slice(2), [{ t: "bend", v: -1 }, { t: "bend", v: 0 }]);

  // Released at the middle it still sends 0; a release without a press sends nothing.
  await page.mouse.move(cx, yAt(0.5));
  await page.mouse.down();
  await page.mouse.up();
  assert.deepEqual(await h.sent(page, true), [{ t: "bend", v: 0 }, { t: "bend", v: 0 }]);
  const keys = await h.boxOf(page, "#keys");
  await page.mouse.move(keys.x - 40, keys.y - 60);
  await page.mouse.down();
  await page.mouse.move(cx, yAt(0.5), { steps: 4 });
  await page.mouse.up();
  assert.deepEqual(await h.sent(page), []);
  await page.close();
});

test("the mod wheel sends mute, stays where it is left and follows the host", async () => {
  const page = await env.open();
  const w = await h.boxOf(page, "#wMod");
  const cx = w.x + w.width / 2;
  const yAt = (p) => w.y + 0.06 * w.height + (1 - p) * 0.88 * w.height;
  const thumb = () => page.evaluate(() => parseFloat(document.querySelector("#wMod > i").style.top));
  await h.clearSent(page);
  await page.mouse.move(cx, yAt(0.25));
  await page.mouse.down();
  await page.mouse.move(cx, yAt(0.5));
  await page.mouse.up();
  await page.mouse.move(cx, yAt(0.9)); // not held: nothing
  const s = await h.sent(page, true);
  assert.equal(s.length, 2);
  assert.ok(s.every((m) => m.t === "set" && m.k === "mute"));
  assert.ok(Math.abs(s[0].v - 0.25) < 1e-4 && Math.abs(s[1].v - 0.5) < 1e-4, JSON.stringify(s));
  assert.ok(Math.abs((await thumb()) - (1 - s[1].v) * 88) < 1e-6, "stays where it was left");
  assert.equal(await page.evaluate(() => window.__rwk.stores), 2);

  await h.deliver(page, h.stateMsg({ mute: 1 }));
  assert.equal(await thumb(), 0);
  await h.deliver(page, h.stateMsg({ mute: 0 }));
  assert.equal(await thumb(), 88);
  assert.deepEqual(await h.sent(page), []);
  await page.close();
});
