// Rattlewick's interface: the sliders, the on-screen and computer keyboards,
// the wheels, the kit stage, the displays, the help panel and its tools.
// It keeps its own copy of every parameter value, changed only through setP;
// every note goes through play; it talks to the editor only through RwkAudio.

"use strict";

// ---------------------------------------------------------------------------
// Fixed values and shared state

const IN_DAW = (function () {
  const juce = window.__JUCE__;
  const init = juce && juce.initialisationData;
  return !!(init && init.inDaw && init.inDaw[0] === true);
})();
const core = rwkCore(RWK_TABLE);
const VERSION = core.VERSION;
const P = {};

const STORE_KEY = "rattlewick-settings-v1";

function byId(id) {
  return document.getElementById(id);
}

function clamp(v, lo, hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Same length, and every element the same (NaN never is).
function sameList(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function hasParam(k) {
  return typeof k === "string" && Object.prototype.hasOwnProperty.call(core.PARAMS, k);
}

const kitPic = byId("kitPic");
const specCanvas = byId("spec");
const scopeCanvas = byId("scope");
const keysEl = byId("keys");
const keyLabelsEl = byId("keylabels");
const wPitch = byId("wPitch");
const wMod = byId("wMod");
const helpEl = byId("help");
const splashEl = byId("splash");
const flashEl = byId("flash");

// ---------------------------------------------------------------------------
// Parameter values and sliders

// Per cent, halves upward: 0.7 shows as 70%.
function pct(v) {
  return Math.round(v * 100) + "%";
}
function times(v) {
  return v.toFixed(2) + "x";
}
function semis(v) {
  return v.toFixed(1) + " st";
}
function panFmt(v) {
  if (Math.abs(v) < 0.01) return "centre";
  return (v < 0 ? "L " : "R ") + Math.round(Math.abs(v) * 100);
}
// The room's length in seconds grows with the square of the slider.
function roomSizeFmt(v) {
  return (0.4 + 2.6 * v * v).toFixed(1) + " s";
}

const GROUP_IDS = ["gHit", "gDrum", "gOut"];
const GROUPS = {
  gHit: [
    ["velCurve", "Velocity curve", pct, "How velocity maps to how hard, soft to hard."],
    ["strike", "Strike", pct, "The level of the strike against the ring."],
    ["vary", "Variation", pct,
      "How freely each hit is chosen among the fitted hits of about the right loudness, so repeated hits differ."]
  ],
  gDrum: [
    ["bendRange", "Bend range", semis, "Pitch wheel range, in semitones."],
    ["ring", "Ring time", times, null]
  ],
  gOut: [
    ["pan", "Pan", panFmt, null],
    ["wet", "Room", pct, null],
    ["size", "Room size", roomSizeFmt, null],
    ["vol", "Volume", pct, null]
  ]
};

// id -> { input, out, fmt, label }
const sliders = {};

function store() {
  try {
    window.localStorage.setItem(STORE_KEY, JSON.stringify(P));
  } catch (e) {
    // Storage may be unavailable to the page; the values live in the processor anyway.
  }
}

function setP(k, v, quiet, fromHost) {
  if (!hasParam(k)) return;
  const range = core.PARAMS[k];
  v = Number(v);
  if (Number.isNaN(v)) return;
  v = clamp(v, range[0], range[1]);
  P[k] = v;
  if (!fromHost) {
    // Only the value the user moved goes out: the other room value may have
    // changed in the processor since the page last heard of it, and sending
    // the page's copy would write over the host's change.
    if (k === "vol") RwkAudio.setVolume(v);
    else RwkAudio.send({ t: "p", k: k, v: v });
  }
  const s = sliders[k];
  if (s) {
    s.input.value = String(v);
    s.out.textContent = s.fmt(v);
  }
  if (k === "mute") wheelShow(wMod, v);
  if (!quiet) store();
}

function buildSliders() {
  for (const gid of GROUP_IDS) {
    const box = byId(gid);
    for (const [id, label, fmt, hover] of GROUPS[gid]) {
      const [lo, hi, def] = core.PARAMS[id];
      const row = document.createElement("label");
      row.className = "row";
      if (hover) row.title = hover;
      const name = document.createElement("span");
      name.textContent = label;
      const input = document.createElement("input");
      input.type = "range";
      input.min = String(lo);
      input.max = String(hi);
      input.step = String((hi - lo) / 400);
      input.value = String(def);
      input.dataset.id = id;
      const out = document.createElement("b");
      row.append(name, input, out);
      box.append(row);
      input.addEventListener("input", function () { setP(id, input.value); });
      input.addEventListener("dblclick", function () { setP(id, def); });
      sliders[id] = { input: input, out: out, fmt: fmt, label: label };
    }
  }
}

// ---------------------------------------------------------------------------
// Playing

const NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
const KLO = core.NOTE_LO;
const KHI = core.NOTE_HI;
const keyEls = {};
let mouseDown = false;
let mouseNote = -1;

// Per instrument: glow strength, whether the last hit was of the second kind,
// and the ripples still spreading from its hits.
const act = core.DRUMS.map(function () { return { v: 0, damped: false, ring: [] }; });

function isBlack(n) {
  const name = NAMES[((n % 12) + 12) % 12];
  return !!name && name.length === 2;
}

function play(n, v) {
  const i = core.drumFor(n);
  if (i < 0) return;
  RwkAudio.send({ t: "on", n: n, v: v });
  const a = act[i];
  a.v = Math.max(v, a.v);
  a.damped = isBlack(n) || P.mute > 0.5;
  a.ring.push({ t: 0, v: v });
  const key = keyEls[n];
  if (key) {
    key.classList.add("down");
    setTimeout(function () { key.classList.remove("down"); }, 120);
  }
}

// ---------------------------------------------------------------------------
// On-screen keyboard

function buildKeys() {
  let whites = 0;
  for (let n = KLO; n <= KHI; n++) if (!isBlack(n)) whites++;
  const wpc = 100 / whites;
  let wi = 0;
  for (let n = KLO; n <= KHI; n++) {
    const D = core.DRUMS[core.drumFor(n)];
    if (n === D.lo) {
      let span = 0;
      for (let m = D.lo; m <= D.hi; m++) if (!isBlack(m)) span++;
      const lab = document.createElement("div");
      lab.className = "klab";
      lab.style.left = wi * wpc + "%";
      lab.style.width = span * wpc + "%";
      lab.textContent = D.name;
      lab.title = D.name;
      keyLabelsEl.append(lab);
    }
    const key = document.createElement("div");
    key.className = "key";
    if (n === D.lo) key.classList.add("oct");
    key.dataset.n = String(n);
    if (isBlack(n)) {
      key.classList.add("black");
      key.style.left = (wi - 0.3) * wpc + "%";
      key.style.width = 0.6 * wpc + "%";
    } else {
      key.style.left = wi * wpc + "%";
      key.style.width = wpc + "%";
      if (n % 12 === 0) {
        const oct = document.createElement("i");
        oct.textContent = "C" + (Math.floor(n / 12) - 1);
        key.append(oct);
      }
      wi++;
    }
    keyEls[n] = key;
    keysEl.append(key);
  }
}

// The note under the pointer: the element there or the nearest parent with a note.
function noteAt(e) {
  let el = document.elementFromPoint(e.clientX, e.clientY);
  while (el && el !== document.body) {
    if (el.dataset && el.dataset.n !== undefined) return Number(el.dataset.n);
    el = el.parentElement;
  }
  return -1;
}

// Lower on a key is harder, measured over the whole keyboard's height.
function velAt(e) {
  const r = keysEl.getBoundingClientRect();
  return clamp((e.clientY - r.top) / r.height, 0.08, 1);
}

keysEl.addEventListener("pointerdown", function (e) {
  const n = noteAt(e);
  if (n < 0) return;
  ensureStart();
  mouseDown = true;
  try { keysEl.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
  mouseNote = n;
  play(n, velAt(e));
});
keysEl.addEventListener("pointermove", function (e) {
  if (!mouseDown) return;
  const n = noteAt(e);
  if (n >= 0 && n !== mouseNote) {
    mouseNote = n;
    play(n, velAt(e));
  }
});
function keysUp() {
  mouseDown = false;
  mouseNote = -1;
}
keysEl.addEventListener("pointerup", keysUp);
keysEl.addEventListener("pointercancel", keysUp);

// ---------------------------------------------------------------------------
// Computer keyboard (standalone only)

const KEYMAP = "awsedftgyhujkolp;";
let octave = 48;
const kdown = {};

function labelKeys() {
  for (let n = KLO; n <= KHI; n++) {
    const key = keyEls[n];
    if (!key) continue;
    let kc = key.querySelector("b.kc");
    if (!kc) {
      kc = document.createElement("b");
      kc.className = "kc";
      key.append(kc);
    }
    const pos = n - octave;
    kc.textContent = !IN_DAW && pos >= 0 && pos < KEYMAP.length ? KEYMAP[pos].toUpperCase() : "";
  }
}

document.addEventListener("keydown", function (e) {
  if (e.metaKey || e.ctrlKey || e.altKey) return;
  const k = String(e.key || "").toLowerCase();
  if (k === "escape") {
    helpEl.hidden = true;
    return;
  }
  if (IN_DAW) return;
  if (k === "z" || k === "x") {
    octave = clamp(octave + (k === "z" ? -12 : 12), 36, 60);
    labelKeys();
    return;
  }
  const pos = k.length === 1 ? KEYMAP.indexOf(k) : -1;
  if (pos < 0 || kdown[k] || e.repeat) return;
  ensureStart();
  kdown[k] = true;
  play(octave + pos, e.shiftKey ? 0.35 : 0.8);
  e.preventDefault();
});
document.addEventListener("keyup", function (e) {
  delete kdown[String(e.key || "").toLowerCase()];
});
// A key released while the page had no focus sends no keyup; without this it
// would stay marked as held and its next press would play nothing.
window.addEventListener("blur", function () {
  for (const k of Object.keys(kdown)) delete kdown[k];
});

// ---------------------------------------------------------------------------
// Wheels: pitch springs back, mod stays

let bendDrag = false;
let modHeld = false;

// p runs from 0 (bottom) to 1 (top); the 12 % thumb spans the wheel exactly.
function wheelShow(el, v) {
  el.firstChild.style.top = (1 - clamp(v, 0, 1)) * 88 + "%";
}

// 6 % of the height at each end is dead travel.
function wheelAt(el, e) {
  const r = el.getBoundingClientRect();
  return clamp(1 - (e.clientY - r.top - 0.06 * r.height) / (0.88 * r.height), 0, 1);
}

function setBend(v) {
  v = clamp(Number(v), -1, 1);
  if (Number.isNaN(v)) return;
  RwkAudio.send({ t: "bend", v: v });
  wheelShow(wPitch, (v + 1) / 2);
}

wPitch.addEventListener("pointerdown", function (e) {
  ensureStart();
  bendDrag = true;
  try { wPitch.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
  setBend(2 * wheelAt(wPitch, e) - 1);
});
wPitch.addEventListener("pointermove", function (e) {
  if (bendDrag) setBend(2 * wheelAt(wPitch, e) - 1);
});
function pitchUp() {
  if (!bendDrag) return;
  bendDrag = false;
  setBend(0);
}
wPitch.addEventListener("pointerup", pitchUp);
wPitch.addEventListener("pointercancel", pitchUp);

wMod.addEventListener("pointerdown", function (e) {
  ensureStart();
  modHeld = true;
  try { wMod.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
  setP("mute", wheelAt(wMod, e));
});
wMod.addEventListener("pointermove", function (e) {
  if (modHeld) setP("mute", wheelAt(wMod, e));
});
function modUp() {
  modHeld = false;
}
wMod.addEventListener("pointerup", modUp);
wMod.addEventListener("pointercancel", modUp);

// ---------------------------------------------------------------------------
// Kit stage

// Drawn diameter in inches and shell depth against the radius, by instrument.
const INCH = [26, 18, 10, 8, 4, 3, 4.5];
const DEPTH = [0.3, 0.26, 1.15, 1.15, 1.0, 1.0, 0];
// Heads are seen at an angle: their height is 0.45 of their width.
const TILT = 0.45;
// Large ones first, so the small ones stand in front...
const DRAW_ORDER = [0, 1, 2, 3, 6, 4, 5];
// ...and the ones in front are found first.
const HIT_ORDER = [5, 4, 6, 3, 2, 1, 0];
const STAGE_FONT = "px system-ui, sans-serif";

let spots = [];
let drag = null;

function panText(v) {
  if (Math.abs(v) < 0.02) return "centre";
  return (v < 0 ? "L " : "R ") + Math.round(Math.abs(v) * 100);
}

function pOr0(k) {
  const v = P[k];
  return typeof v === "number" ? v : 0;
}

// Each instrument's size and place in page pixels of the canvas's box. The Low
// drum's radius is 30 % of the picture's height; dpan moves an instrument to
// 6 px short of either edge, dtune by 12 semitones to hh from the top or bottom.
function geom() {
  const box = kitPic.getBoundingClientRect();
  const W = box.width;
  const H = box.height;
  const k = (0.3 * H) / (INCH[0] / 2);
  return INCH.map(function (inch, i) {
    const r = (inch / 2) * k;
    const w = core.DRUMS[i].metal ? 1.4 * r : r;
    const dep = r * DEPTH[i];
    const hh = r * TILT + dep / 2 + 6;
    const mx = W / 2 - (w + 6);
    const my = H / 2 - hh;
    const x = W / 2 + pOr0("dpan" + i) * mx;
    const y = H / 2 - (pOr0("dtune" + i) / 12) * my;
    return { i: i, r: r, w: w, dep: dep, hh: hh, mx: mx, my: my, x: x, y: y };
  });
}

// Sizes the canvas's store to its displayed box times the device pixel ratio.
function fit(canvas) {
  const d = window.devicePixelRatio || 1;
  const box = canvas.getBoundingClientRect();
  const w = Math.round(box.width * d);
  if (canvas.width !== w) {
    canvas.width = w;
    canvas.height = Math.round(box.height * d);
  }
  return d;
}

function drawCymbal(ctx, cx, hy, R, ry, d) {
  const g = ctx.createRadialGradient(cx - 0.3 * R, hy - 0.3 * ry, 0, cx, hy, R);
  g.addColorStop(0, "#fff3c4");
  g.addColorStop(0.35, "#d9a94a");
  g.addColorStop(1, "#6e4818");
  ctx.beginPath();
  ctx.ellipse(cx, hy, R, ry, 0, 0, 2 * Math.PI);
  ctx.fillStyle = g;
  ctx.fill();
  ctx.strokeStyle = "rgba(30, 18, 8, 0.6)";
  ctx.lineWidth = d;
  ctx.stroke();
  ctx.beginPath();
  ctx.ellipse(cx, hy, Math.max(1, 0.2 * R), Math.max(0.6, 0.2 * ry), 0, 0, 2 * Math.PI);
  ctx.fillStyle = "#3b2610";
  ctx.fill();
}

function drawDrum(ctx, x0, hy, R, ry, D, d) {
  const outline = "rgba(20, 12, 6, 0.7)";
  ctx.beginPath();
  ctx.moveTo(x0 - R, hy);
  ctx.lineTo(x0 - R, hy + D);
  ctx.ellipse(x0, hy + D, R, ry, 0, Math.PI, 0, true);
  ctx.lineTo(x0 + R, hy);
  ctx.closePath();
  const shell = ctx.createLinearGradient(x0 - R, 0, x0 + R, 0);
  shell.addColorStop(0, "#5b3a1e");
  shell.addColorStop(0.35, "#a87444");
  shell.addColorStop(0.6, "#8a5a32");
  shell.addColorStop(1, "#3b2512");
  ctx.fillStyle = shell;
  ctx.fill();
  ctx.strokeStyle = outline;
  ctx.lineWidth = d;
  ctx.stroke();

  const head = ctx.createRadialGradient(x0 - 0.15 * R, hy - 0.2 * ry, 0, x0, hy, R);
  head.addColorStop(0, "#f0dcb0");
  head.addColorStop(0.7, "#d4b47c");
  head.addColorStop(0.95, "#a9824a");
  head.addColorStop(1, "#5b3f22");
  ctx.beginPath();
  ctx.ellipse(x0, hy, R, ry, 0, 0, 2 * Math.PI);
  ctx.fillStyle = head;
  ctx.fill();
  ctx.strokeStyle = outline;
  ctx.lineWidth = d;
  ctx.stroke();
}

// Glows and ripples age with the frames, also on a frame that draws nothing.
function ageKit(dt) {
  for (const a of act) {
    // An open hit's glow falls to 35 % a second, a damped one's to 5 %.
    a.v = a.v * Math.pow(a.damped ? 0.05 : 0.35, dt);
    // Ripples spread past the instrument's edge and fade within 0.55 s.
    const left = [];
    for (const rp of a.ring) {
      rp.t += dt;
      if (rp.t < 0.55) left.push(rp);
    }
    a.ring = left;
  }
}

// A glow this faint is not drawn.
function glowOf(a) {
  return a.v > 0.01 ? a.v : 0;
}

function dragLabel(i) {
  const tu = Math.round(pOr0("dtune" + i));
  return core.DRUMS[i].name + "  " + panText(pOr0("dpan" + i)) + "  " + (tu > 0 ? "+" : "") + tu + " st";
}

// Everything the picture's pixels depend on: the store's size and scale, each
// instrument's place, its glow and its ripples, and the drag label.
function kitLook(d, W, H) {
  const look = [d, W, H, drag ? dragLabel(drag.i) + "@" + drag.i : ""];
  for (const s of spots) look.push(s.x, s.y, s.r, s.w, s.dep, s.hh);
  for (const a of act) {
    look.push(glowOf(a), a.ring.length);
    for (const rp of a.ring) look.push(rp.t, rp.v);
  }
  return look;
}

function paintKit(d) {
  const ctx = kitPic.getContext("2d");
  const W = kitPic.width;
  const H = kitPic.height;
  ctx.clearRect(0, 0, W, H);

  // The stereo centre and the recorded pitch.
  ctx.strokeStyle = "#2c231a";
  ctx.lineWidth = d;
  ctx.beginPath();
  ctx.moveTo(W / 2, 0);
  ctx.lineTo(W / 2, H);
  ctx.moveTo(0, H / 2);
  ctx.lineTo(W, H / 2);
  ctx.stroke();

  ctx.fillStyle = "#5a4a38";
  ctx.font = 11 * d + STAGE_FONT;
  ctx.textBaseline = "alphabetic";
  ctx.textAlign = "left";
  ctx.fillText("L", 4 * d, H - 6 * d);
  ctx.textAlign = "right";
  ctx.fillText("R", W - 4 * d, H - 6 * d);

  for (const i of DRAW_ORDER) {
    const s = spots[i];
    const a = act[i];
    const x0 = s.x * d;
    const R = s.r * d;
    const D = s.dep * d;
    const ry = R * TILT;
    const hy = s.y * d - D / 2;

    const v = glowOf(a);
    if (v > 0) {
      const gw = (s.w + 10 + 14 * v) * d;
      const glow = ctx.createRadialGradient(x0, s.y * d, 0, x0, s.y * d, gw);
      glow.addColorStop(0, "rgba(255, 225, 150, " + 0.45 * v + ")");
      glow.addColorStop(1, "rgba(255, 225, 150, 0)");
      ctx.beginPath();
      ctx.arc(x0, s.y * d, gw, 0, 2 * Math.PI);
      ctx.fillStyle = glow;
      ctx.fill();
    }

    if (core.DRUMS[i].metal) {
      drawCymbal(ctx, x0 - 0.4 * R, hy, R, ry, d);
      drawCymbal(ctx, x0 + 0.4 * R, hy, R, ry, d);
    } else {
      drawDrum(ctx, x0, hy, R, ry, D, d);
    }

    for (const rp of a.ring) {
      const u = rp.t / 0.55;
      const rr = (s.w * (0.3 + 0.7 * u) + 22 * u) * d;
      const alpha = (1 - u) * (0.35 + 0.65 * rp.v);
      ctx.beginPath();
      ctx.ellipse(x0, hy, rr, rr * TILT, 0, 0, 2 * Math.PI);
      ctx.strokeStyle = "rgba(255, 240, 205, " + alpha.toFixed(3) + ")";
      ctx.lineWidth = 2 * d;
      ctx.stroke();
    }

    if (drag && drag.i === i) {
      let ty = hy - ry - 10 * d;
      if (!(ty > 14 * d)) ty = (s.y + s.hh) * d + 14 * d;
      ctx.fillStyle = "#e8c27a";
      ctx.font = 11 * d + STAGE_FONT;
      ctx.textAlign = "center";
      ctx.textBaseline = "alphabetic";
      ctx.fillText(dragLabel(i), x0, ty);
    }
  }
}

let kitShown = null;

// The picture is drawn again only when something it shows has changed: while
// nothing sounds and nothing moves, it keeps the pixels of its last drawing.
function drawKit(dt) {
  const d = fit(kitPic);
  ageKit(dt);
  spots = geom();
  const look = kitLook(d, kitPic.width, kitPic.height);
  if (kitShown && sameList(look, kitShown)) return;
  kitShown = look;
  paintKit(d);
}

// The instrument under the pointer, the ones in front first; a tiny one still
// has a box at least 18 px square.
function spotAt(e) {
  const box = kitPic.getBoundingClientRect();
  const x = e.clientX - box.left;
  const y = e.clientY - box.top;
  for (const i of HIT_ORDER) {
    const s = spots[i];
    if (!s) continue;
    if (Math.abs(x - s.x) <= Math.max(s.w, 9) && Math.abs(y - s.y) <= Math.max(s.hh, 9)) {
      return { i: i, spot: s, x: x, y: y };
    }
  }
  return null;
}

kitPic.addEventListener("pointerdown", function (e) {
  const hit = spotAt(e);
  if (!hit) return;
  ensureStart();
  try { kitPic.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
  const D = core.DRUMS[hit.i];
  const s = hit.spot;
  // 0.55 at the drawing's centre, 1 at the bottom of its box, 0.1 at the top.
  play(e.shiftKey ? D.lo + 1 : D.lo, clamp(0.55 + (0.45 * (hit.y - s.y)) / Math.max(s.hh, 9), 0.1, 1));
  drag = {
    i: hit.i,
    x0: hit.x,
    y0: hit.y,
    p0: pOr0("dpan" + hit.i),
    t0: pOr0("dtune" + hit.i),
    moved: false
  };
});

kitPic.addEventListener("pointermove", function (e) {
  if (!drag) {
    kitPic.style.cursor = spotAt(e) ? "grab" : "default";
    return;
  }
  const box = kitPic.getBoundingClientRect();
  const x = e.clientX - box.left;
  const y = e.clientY - box.top;
  if (!drag.moved && Math.abs(x - drag.x0) < 4 && Math.abs(y - drag.y0) < 4) return;
  drag.moved = true;
  kitPic.style.cursor = "grabbing";
  const g = geom()[drag.i];
  // Pulling up raises the pitch; the full travel is the centre to the edge, or 12 semitones.
  setP("dpan" + drag.i, clamp(drag.p0 + (x - drag.x0) / g.mx, -1, 1));
  setP("dtune" + drag.i, clamp(drag.t0 - ((y - drag.y0) / g.my) * 12, -12, 12));
});

function stageUp() {
  drag = null;
  kitPic.style.cursor = "default";
}
kitPic.addEventListener("pointerup", stageUp);
kitPic.addEventListener("pointercancel", stageUp);

// ---------------------------------------------------------------------------
// Displays, help panel, tools and start-up

let viz = null;
let loadPeak = 0;
let lastT = 0;
let started = false;
let flashT = null;

function ensureStart() {
  if (started) return;
  started = true;
  RwkAudio.start().then(function () { splashEl.hidden = true; });
}

function flash(msg) {
  flashEl.textContent = msg;
  flashEl.classList.add("show");
  if (flashT !== null) clearTimeout(flashT);
  flashT = setTimeout(function () {
    flashT = null;
    flashEl.classList.remove("show");
  }, 1800);
}

function panic() {
  RwkAudio.send({ t: "panic" });
}

// A text node written again, even with the same text, is laid out and painted again.
function showText(id, text) {
  const el = byId(id);
  if (el.textContent !== text) el.textContent = text;
}

function writeStatus() {
  const slot = core.STATUS;
  showText("counts", viz[slot.hits] + " of " + core.NV + " hits");
  showText("load", Math.round(viz[slot.load] * 100) + "% (peak " + Math.round(loadPeak * 100) + "%)");
  const h = Math.trunc(viz[slot.hit]);
  const D = core.DRUMS[Math.trunc(viz[slot.drum])];
  const S = D ? core.SETS[D.set] : null;
  const H = S ? S.hits : null;
  if (H && h >= 0 && h < H.length) {
    showText("which", D.name + ", fitted hit " + (h + 1) + " of " + H.length +
      " (" + (H[h].open ? S.kind.a : S.kind.b) + ")");
  }
}

// Log frequency axis, 40 Hz at the left edge to 16 kHz at the right.
function freqX(f, W) {
  return (W * Math.log(f / 40)) / Math.log(400);
}

const GRID_HZ = [100, 200, 500, 1000, 2000, 5000, 10000];

// What a graph showed at its last drawing: the store's size and scale, the
// sample rate and a copy of the data drawn. The bridge updates the spectrum
// in place and makes a new waveform array for every tick, so the data are
// compared by value.
function graphShown() {
  return { look: null, data: null };
}

function sameGraph(shown, look, data) {
  return shown.look !== null && sameList(look, shown.look) && sameList(data, shown.data);
}

function keepGraph(shown, look, data) {
  shown.look = look;
  if (!shown.data || shown.data.length !== data.length) shown.data = new Float32Array(data.length);
  shown.data.set(data);
}

const specShown = graphShown();
const scopeShown = graphShown();

// Drawn again only once a tick has changed the spectrum (a silent one settles
// to the same values) or the store has been resized.
function drawSpec(sp) {
  const d = fit(specCanvas);
  const W = specCanvas.width;
  const H = specCanvas.height;
  const look = [d, W, H, RwkAudio.rate()];
  if (sameGraph(specShown, look, sp)) return;
  keepGraph(specShown, look, sp);
  paintSpec(sp, d, W, H);
}

function paintSpec(sp, d, W, H) {
  const ctx = specCanvas.getContext("2d");
  const binHz = RwkAudio.rate() / 2 / 1024;
  ctx.clearRect(0, 0, W, H);

  ctx.strokeStyle = "#3a2f22";
  ctx.lineWidth = d;
  ctx.beginPath();
  for (const f of GRID_HZ) {
    const x = freqX(f, W);
    ctx.moveTo(x, 0);
    ctx.lineTo(x, H);
  }
  ctx.stroke();

  // 0 dB at the top edge, -120 dB at the bottom.
  ctx.strokeStyle = "#e8c27a";
  ctx.lineWidth = 1.5 * d;
  ctx.beginPath();
  let first = true;
  for (let i = 1; i < 1024; i++) {
    const f = i * binHz;
    if (f < 40) continue;
    if (f > 16000) break;
    const x = freqX(f, W);
    const y = H * (1 - (sp[i] + 120) / 120);
    if (first) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
    first = false;
  }
  ctx.stroke();
}

// Drawn again only when a tick brings other samples or the store has been resized.
function drawScope(w) {
  const d = fit(scopeCanvas);
  const W = scopeCanvas.width;
  const H = scopeCanvas.height;
  const look = [d, W, H];
  if (sameGraph(scopeShown, look, w)) return;
  keepGraph(scopeShown, look, w);
  paintScope(w, d, W, H);
}

function paintScope(w, d, W, H) {
  const ctx = scopeCanvas.getContext("2d");
  ctx.clearRect(0, 0, W, H);
  ctx.strokeStyle = "#c9a36a";
  ctx.lineWidth = 1.5 * d;
  ctx.beginPath();
  for (let j = 0; j < 2048; j++) {
    const x = (j / 2048) * W;
    const y = H / 2 - (j < w.length ? w[j] : 0) * 0.9 * H;
    if (j === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  ctx.stroke();
}

function frame(t) {
  requestAnimationFrame(frame);
  const dt = lastT === 0 ? 0 : Math.min(0.1, (t - lastT) / 1000);
  lastT = t;
  drawKit(dt);
  if (!helpEl.hidden && viz) writeStatus();
  const sp = RwkAudio.spectrum();
  if (sp) drawSpec(sp);
  const w = RwkAudio.wave();
  if (w) drawScope(w);
}

function settingsText() {
  const lines = ["Rattlewick " + VERSION];
  for (const gid of GROUP_IDS) {
    lines.push(GROUPS[gid].map(function (row) {
      return row[1].toLowerCase() + " " + sliders[row[0]].out.textContent;
    }).join(" | "));
  }
  lines.push("MIDI none | " + RwkAudio.rate() + " Hz | load peak " + Math.round(loadPeak * 100) + "%");
  lines.push("Notes: ");
  return lines.join("\n");
}

function revertToDefaults() {
  for (const id of Object.keys(core.PARAMS)) setP(id, core.PARAMS[id][2], true, false);
  store();
  flash("Defaults restored");
}

byId("helpBtn").addEventListener("click", function () { helpEl.hidden = false; });
byId("helpClose").addEventListener("click", function () { helpEl.hidden = true; });
helpEl.addEventListener("click", function (e) {
  if (e.target === helpEl) helpEl.hidden = true;
});
byId("copy").addEventListener("click", function () {
  RwkAudio.copyText(settingsText()).then(function () { flash("Settings copied"); });
});
byId("reset").addEventListener("click", revertToDefaults);
byId("panic").addEventListener("click", panic);

wheelShow(wPitch, 0.5);

RwkAudio.onViz(function (v) {
  viz = v;
  // The peak falls by 0.1 % on every status vector.
  loadPeak = Math.max(0.999 * loadPeak, v[core.STATUS.load]);
});

buildSliders();
buildKeys();
labelKeys();
byId("ver").textContent = VERSION;

for (const id of Object.keys(core.PARAMS)) setP(id, core.PARAMS[id][2], true, true);

// Every load of the page puts the processor's tune to 0 and choke to 1,
// whatever the host had saved; the page has no control for either.
setP("tune", 0, true);
setP("choke", 1, true);

byId("midi").textContent = "from the host";
byId("midiDot").classList.add("on");

RwkAudio.onState(function (p) {
  if (!p || typeof p !== "object") return;
  for (const id of Object.keys(p)) {
    if (hasParam(id)) setP(id, p[id], true, true);
  }
});

splashEl.hidden = true;
ensureStart();

requestAnimationFrame(frame);
