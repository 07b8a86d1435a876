// Shared set-up of the browser tests: a local server that serves the six page
// files under the paths the web view requests, Debian's Chromium driven by
// playwright-core, and a stand-in for the web view's backend object that
// records every "toPlugin" event and can deliver "fromPlugin" events.

"use strict";

const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { chromium } = require("playwright-core");

const REPO = path.resolve(__dirname, "..", "..", "..");
const PAGE_DIR = path.join(REPO, "page");
const FIXTURES = path.join(__dirname, "fixtures");
const ARTIFACTS = process.env.RWK_ARTIFACTS || path.join(REPO, "build", "artifacts");

// Served path -> [file, MIME type], as the editor's resource provider serves them.
function pageFiles() {
  const table = path.join(PAGE_DIR, "js", "table.js");
  return {
    "/": [path.join(PAGE_DIR, "index.html"), "text/html"],
    "/style.css": [path.join(PAGE_DIR, "style.css"), "text/css"],
    "/bridge.js": [path.join(PAGE_DIR, "bridge.js"), "text/javascript"],
    // The generated table when it is there; else a stand-in with the same sets.
    "/js/table.js": [fs.existsSync(table) ? table : path.join(FIXTURES, "table.js"), "text/javascript"],
    "/js/core.js": [path.join(PAGE_DIR, "js", "core.js"), "text/javascript"],
    "/js/ui.js": [path.join(PAGE_DIR, "js", "ui.js"), "text/javascript"]
  };
}

// A document holding nothing but the bridge, for testing it on its own.
const BRIDGE_ONLY = '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>' +
  '<script src="/bridge.js"></script></body></html>';

function startServer() {
  const files = pageFiles();
  const server = http.createServer((req, res) => {
    const url = req.url.split("?")[0];
    if (url === "/__bridge") {
      res.writeHead(200, { "Content-Type": "text/html" });
      res.end(BRIDGE_ONLY);
      return;
    }
    const entry = files[url];
    if (!entry) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": entry[1], "Cache-Control": "no-store" });
    res.end(fs.readFileSync(entry[0]));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-quic",
  "--no-first-run",
  "--disable-component-update",
  "--disable-sync"
];

// Runs in the page before any of its scripts.
function fakeBackend(opts) {
  const rec = { sent: [], listeners: [], stores: 0, canvas: null };
  window.__rwk = rec;
  const juce = {
    backend: {
      addEventListener(id, fn) {
        rec.listeners.push([id, fn]);
        return [id, rec.listeners.length - 1];
      },
      removeEventListener() {},
      // The web view sends the object as JSON; record what would arrive.
      emitEvent(id, obj) {
        rec.sent.push({ id: id, payload: JSON.parse(JSON.stringify(obj)) });
      },
      emitByBackend(id, json) {
        for (const [eid, fn] of rec.listeners) if (eid === id) fn(JSON.parse(json));
      }
    }
  };
  if (opts.inDaw !== undefined) juce.initialisationData = { inDaw: [opts.inDaw] };
  window.__JUCE__ = juce;
  window.__rwkDeliver = (msg) => juce.backend.emitByBackend("fromPlugin", JSON.stringify(msg));

  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) {
    if (k === "rattlewick-settings-v1") rec.stores++;
    return setItem.call(this, k, v);
  };

  if (opts.dpr) Object.defineProperty(window, "devicePixelRatio", { get: () => opts.dpr });

  // Canvas calls, recorded per canvas id while rec.canvas is an array.
  const C = CanvasRenderingContext2D.prototype;
  for (const name of ["moveTo", "lineTo", "ellipse", "arc", "fillText", "clearRect", "stroke", "fill",
    "createRadialGradient", "createLinearGradient"]) {
    const orig = C[name];
    C[name] = function (...args) {
      if (rec.canvas) {
        rec.canvas.push({
          c: this.canvas.id, op: name, args: args, lineWidth: this.lineWidth, font: this.font,
          strokeStyle: typeof this.strokeStyle === "string" ? this.strokeStyle : "gradient",
          fillStyle: typeof this.fillStyle === "string" ? this.fillStyle : "gradient",
          textAlign: this.textAlign
        });
      }
      return orig.apply(this, args);
    };
  }
}

async function start() {
  const server = await startServer();
  const base = "http://127.0.0.1:" + server.address().port;
  // Playwright starts the browser on a fresh, empty --user-data-dir of its own
  // and removes it when the browser closes.
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS
  });

  const env = {
    base: base,
    browser: browser,

    // A page in a context of its own (its own storage and clock), closed with it.
    async newPage(viewport) {
      const context = await browser.newContext({ viewport: viewport || { width: 1280, height: 700 } });
      const page = await context.newPage();
      const close = page.close.bind(page);
      page.close = async () => { await close(); await context.close(); };
      return page;
    },

    // Opens the page with the fake backend; start-up has sent "ready" when it returns.
    async open(opts = {}) {
      const page = await env.newPage(opts.viewport);
      page.errors = [];
      page.on("pageerror", (e) => page.errors.push(String(e)));
      await page.addInitScript(fakeBackend, { inDaw: opts.inDaw, dpr: opts.dpr });
      if (opts.clock) {
        // Time stands still from the start; tests move it on.
        await page.clock.install({ time: 1000000 });
        await page.clock.pauseAt(2000000);
      }
      await page.goto(base + (opts.bridgeOnly ? "/__bridge" : "/"));
      // The page's scripts run while it loads, so start-up has finished by now.
      if (!opts.bridgeOnly && !(await page.evaluate(() => window.__rwk.sent.some((e) => e.payload.t === "ready")))) {
        throw new Error("the page did not start: " + page.errors.join("; "));
      }
      return page;
    },

    async stop() {
      await browser.close();
      server.close();
    }
  };
  return env;
}

// The payloads of every "toPlugin" event so far (and, with clear, forget them).
async function sent(page, clear) {
  return page.evaluate((c) => {
    const all = window.__rwk.sent.slice();
    if (c) window.__rwk.sent.length = 0;
    for (const e of all) if (e.id !== "toPlugin") throw new Error("event sent as " + e.id);
    return all.map((e) => e.payload);
  }, !!clear);
}

async function clearSent(page) {
  await page.evaluate(() => { window.__rwk.sent.length = 0; });
}

// Waits for n animation frames of the page's own (not a stood-still) clock.
async function frames(page, n) {
  await page.evaluate((count) => new Promise((resolve) => {
    let left = count;
    const next = () => (--left < 0 ? resolve() : requestAnimationFrame(next));
    next();
  }), n);
}

async function deliver(page, msg) {
  await page.evaluate((m) => window.__rwkDeliver(m), msg);
}

const PARAM_DEFAULTS = [
  ["mute", 0], ["velCurve", 0.5], ["tune", 0], ["bendRange", 2], ["ring", 1], ["choke", 1], ["vary", 0.5],
  ["strike", 1], ["pan", 0], ["dpan0", 0], ["dpan1", -0.17], ["dpan2", -0.45], ["dpan3", 0.46], ["dpan4", 0.1],
  ["dpan5", 0.17], ["dpan6", -0.13], ["dtune0", 0], ["dtune1", 0], ["dtune2", 0], ["dtune3", 0], ["dtune4", 0],
  ["dtune5", 0], ["dtune6", 0], ["vol", 0.7], ["wet", 0.25], ["size", 0.3]
];

// A "state" message as the editor writes it: 26 single-precision values widened.
function stateMsg(changes = {}) {
  const p = {};
  for (const [id, def] of PARAM_DEFAULTS) p[id] = Math.fround(id in changes ? changes[id] : def);
  return { t: "state", p: p };
}

function tickMsg({ level = 0, rate = 48000, viz, wave } = {}) {
  const m = { t: "tick", level: level, rate: rate };
  if (viz) m.viz = viz.map(Math.fround);
  if (wave) m.wave = Array.from(wave, Math.fround);
  return m;
}

// How often each canvas was drawn in a list of recorded calls: every drawing
// of a display starts by clearing its whole canvas.
function drawings(calls) {
  const n = { kitPic: 0, spec: 0, scope: 0 };
  for (const c of calls) if (c.op === "clearRect") n[c.c]++;
  return n;
}

// Page coordinates of a point given relative to an element's box.
async function boxOf(page, selector) {
  return page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  }, selector);
}

function artifactsDir() {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return ARTIFACTS;
}

module.exports = {
  REPO, PAGE_DIR, start, sent, clearSent, deliver, frames, stateMsg, tickMsg, boxOf, artifactsDir, PARAM_DEFAULTS,
  drawings
};
