// The page document and its style sheet: every element, id and text, the key
// rules' computed styles and the two width rules.

"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");

let env;
before(async () => { env = await h.start(); });
after(async () => { await env.stop(); });

test("the six page files are plain ASCII with line-feed ends", () => {
  for (const f of ["index.html", "style.css", "bridge.js", "js/table.js", "js/core.js", "js/ui.js"]) {
    const file = path.join(h.PAGE_DIR, f);
    if (f === "js/table.js" && !fs.existsSync(file)) continue; // generated; checked once it is there
    const bytes = fs.readFileSync(file);
    const bad = bytes.findIndex((b) => b > 0x7e || b === 0x0d || (b < 0x20 && b !== 0x0a && b !== 0x09));
    assert.equal(bad, -1, f + " has a byte 0x" + (bad >= 0 ? bytes[bad].toString(16) : "") + " at " + bad);
    assert.equal(bytes[bytes.length - 1], 0x0a, f + " ends with a line feed");
  }
});

test("the page asks for its five files by relative paths and nothing else", async () => {
  const page = await env.newPage();
  const asked = [];
  page.on("request", (r) => asked.push(r.url()));
  await page.goto(env.base + "/");
  await page.close();
  const paths = asked.map((u) => {
    const url = new URL(u);
    assert.equal(url.origin, env.base, "request outside the page's own files: " + u);
    return url.pathname;
  });
  assert.deepEqual(paths.sort(), ["/", "/bridge.js", "/js/core.js", "/js/table.js", "/js/ui.js", "/style.css"]);

  const html = fs.readFileSync(path.join(h.PAGE_DIR, "index.html"), "utf8");
  const scripts = [...html.matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1]);
  assert.deepEqual(scripts, ["js/table.js", "js/core.js", "bridge.js", "js/ui.js"]);
  assert.match(html, /<link rel="stylesheet" href="style.css">/);
});

test("document head: language, character set, title, viewport, the stage's own rule", async () => {
  const page = await env.open();
  const head = await page.evaluate(() => {
    const kit = document.getElementById("kitPic");
    const cs = getComputedStyle(kit);
    return {
      lang: document.documentElement.lang,
      charset: document.characterSet,
      metaCharset: document.querySelector("meta[charset]").getAttribute("charset"),
      title: document.title,
      viewport: document.querySelector('meta[name="viewport"]').content,
      kitW: kit.getBoundingClientRect().width,
      kitParentW: kit.parentElement.getBoundingClientRect().width,
      kitH: cs.height,
      kitDisplay: cs.display
    };
  });
  assert.equal(head.lang, "en");
  assert.equal(head.metaCharset, "utf-8");
  assert.equal(head.charset, "UTF-8");
  assert.equal(head.title, "Rattlewick");
  assert.equal(head.viewport, "width=device-width, initial-scale=1");
  assert.equal(head.kitH, "230px");
  assert.equal(head.kitDisplay, "block");
  assert.ok(head.kitW > 300, "the stage fills its column");
  await page.close();
});

test("the state at load, before the interface script runs", async () => {
  const page = await env.newPage();
  await page.route("**/js/ui.js", (route) => route.fulfill({ status: 200, contentType: "text/javascript", body: "" }));
  await page.goto(env.base + "/");
  const s = await page.evaluate(() => ({
    splash: getComputedStyle(document.getElementById("splash")).display,
    help: getComputedStyle(document.getElementById("help")).display,
    flash: getComputedStyle(document.getElementById("flash")).opacity,
    flashText: document.getElementById("flash").textContent,
    midi: document.getElementById("midi").textContent,
    load: document.getElementById("load").textContent,
    counts: document.getElementById("counts").textContent,
    which: document.getElementById("which").textContent,
    ver: document.getElementById("ver").textContent,
    gHit: document.getElementById("gHit").childNodes.length,
    keys: document.getElementById("keys").childNodes.length,
    labels: document.getElementById("keylabels").childNodes.length
  }));
  assert.deepEqual(s, {
    splash: "flex", help: "none", flash: "0", flashText: "", midi: "...", load: "-", counts: "-", which: "-",
    ver: "", gHit: 0, keys: 0, labels: 0
  });
  await page.close();
});

const TEXTS = [
  // selector, text content
  ["header > .logo", "Brambleward: Rattlewick"],
  ["header > .spacer", ""],
  ["header > .pill#midiPill", "MIDI"],
  ["header > button.help#helpBtn", "?"],
  ["#splash > .card > h1", "Brambleward: Rattlewick"],
  ["main > section.top > .graphs > .lbl:nth-of-type(1) > span", "40 Hz to 16 kHz"],
  ["main > section.top > .graphs > .lbl:nth-of-type(2)", "Waveform"],
  ["main > section.grid > .card:nth-child(1) > h3", "Hit"],
  ["main > section.grid > .card:nth-child(2) > h3", "Drum"],
  ["main > section.grid > .card:nth-child(3) > h3", "Room and output"],
  ["footer > .tail", "Rattlewick 1.0"],
  ["#wPitch > span", "Pitch"],
  ["#wMod > span", "Mod"],
  ["#help > .card > button.close#helpClose", "x"],
  ["#help > .card > h2", "How to play"],
  ["#help .tools > button#copy", "Copy settings"],
  ["#help .tools > button#reset", "Revert to defaults"],
  ["#help .tools > button#panic", "Panic (all off)"]
];

const TITLES = [
  ["#helpBtn", "How to play"],
  ["#helpClose", "Close"],
  ["#wPitch", "Pitch bend. Drag; it springs back."],
  ["#wMod", "Mod wheel: white keys move from the first kind of hit toward the second (damped, edge or crunched). Drag to move it."],
  ["#kitPic", "The whole kit, each instrument where it sits left to right. Click one to hit it (lower is harder, Shift " +
    "for the second kind); drag it left or right to move it in the stereo field, up or down to tune it (the middle " +
    "line is its recorded pitch)."]
];

const HELP_COLUMN_1 = [
  ["On screen", "All seven instruments are always live, each on half an octave of the keyboard (C to E, then F to B; " +
    "each is labelled). White keys play the first kind of hit, black keys the second; lower on a key is harder. You " +
    "can also click an instrument in the picture (lower is harder, Shift for the second kind)."],
  ["The stage", "The picture is the stage: each instrument stands where it sits left to right. Drag one sideways to " +
    "move it, up or down to tune it: the middle line is the pitch it was recorded at, the top 12 semitones higher, " +
    "the bottom 12 lower. A press also hits it, so you hear where it goes. Pan in Room and output moves the whole " +
    "kit; Revert to defaults (Tools) puts it all back. The wheels work like the ones on a keyboard: pitch springs " +
    "back, mod stays."]
];

const HELP_MIDI = [
  ["sp", "Half an octave per instrument, from C2: C2-E2 low drum, F2-B2 frame drum, C3-E3 middle drum, F3-B3 barrel " +
    "drum, C4-E4 tiny drum, F4-B4 very small drum, C5-E5 finger cymbals. A 49-key keyboard covers the whole kit. " +
    "Notes outside C2 to E5 are silent."],
  ["sp", "White keys play the first kind of hit and follow the mod wheel toward the second; black keys always play " +
    "the second kind (damped, edge or crunched). On the drums and cymbals the second kind is the hand on the " +
    "instrument, so the wheel also shortens the ring; on the frame drums the two are centre and edge strokes."],
  ["", "Velocity sets how hard. Pitch bend works on everything. CC120 and CC123 stop everything."]
];

test("every element, id, class and text of the document", async () => {
  const page = await env.open();
  const got = await page.evaluate(([texts, titles]) => {
    const q = (s) => document.querySelector(s);
    const out = { texts: {}, titles: {} };
    for (const [s] of texts) out.texts[s] = q(s) ? q(s).textContent : null;
    for (const [s] of titles) out.titles[s] = q(s) ? q(s).title : null;
    const pill = q("#midiPill");
    out.pillFirst = pill.firstChild.nodeName + "." + pill.firstChild.classList[0] + "#" + pill.firstChild.id;
    out.header = [...q("header").children].map((e) => e.nodeName + "." + e.className);
    out.lbl1 = q(".graphs > .lbl").childNodes[0].textContent.trim();
    out.graphs = [...q(".graphs").children].map((e) => e.nodeName + (e.id ? "#" + e.id : "." + e.className));
    out.top = [...q("section.top").children].map((e) => e.nodeName + (e.id ? "#" + e.id : "." + e.className));
    out.cards = [...q("section.grid").children].map((c) => c.className + ">" + [...c.children].map((e) => e.nodeName + (e.id ? "#" + e.id : "")).join(","));
    out.footer = [...q("footer").children].map((e) => e.className);
    out.tailHasVer = !!q(".tail > #ver");
    out.wheels = [...q(".wheels").children].map((w) => {
      const first = w.childNodes[0];
      return w.className + "#" + w.id + ":" + first.nodeName + "(" + first.childNodes.length + ")," + w.childNodes[1].nodeName;
    });
    out.kb = [...q(".kb").children].map((e) => e.id);
    out.flash = q("body > #flash") ? q("#flash").textContent : null;
    out.helpHidden = q("#help").hidden;
    out.cols = [...q("#help .cols").children].map((c) => [...c.children].map((e) => e.nodeName + (e.className ? "." + e.className : "")).join(","));
    const col1 = q("#help .cols").children[0];
    out.col1 = [...col1.querySelectorAll("h4")].map((h4) => [h4.textContent, h4.nextElementSibling.textContent]);
    const col2 = q("#help .cols").children[1];
    out.midi = [col2.querySelector("h4").textContent, [...col2.querySelectorAll("p")].map((p) => [p.className, p.textContent])];
    const col3 = q("#help .cols").children[2];
    out.col3h = [...col3.querySelectorAll("h4")].map((e) => e.textContent);
    out.info = col3.querySelector("p").innerHTML;
    return out;
  }, [TEXTS, TITLES]);

  for (const [s, text] of TEXTS) assert.equal(got.texts[s], text, s);
  for (const [s, title] of TITLES) assert.equal(got.titles[s], title, s);
  assert.equal(got.pillFirst, "SPAN.dot#midiDot");
  assert.deepEqual(got.header, ["DIV.logo", "DIV.spacer", "DIV.pill", "BUTTON.help"]);
  assert.equal(got.lbl1, "Spectrum");
  assert.deepEqual(got.top, ["CANVAS#kitPic", "DIV.graphs"]);
  assert.deepEqual(got.graphs, ["DIV.lbl", "CANVAS#spec", "DIV.lbl", "CANVAS#scope"]);
  assert.deepEqual(got.cards, ["card>H3,DIV#gHit", "card>H3,DIV#gDrum", "card>H3,DIV#gOut"]);
  assert.deepEqual(got.footer, ["tail", "wheels", "kb"]);
  assert.ok(got.tailHasVer);
  assert.deepEqual(got.wheels, ["wheel#wPitch:I(0),SPAN", "wheel#wMod:I(0),SPAN"]);
  assert.deepEqual(got.kb, ["keylabels", "keys"]);
  assert.equal(got.flash, "");
  assert.equal(got.helpHidden, true);
  assert.deepEqual(got.cols, [
    "H4,P,H4,P,H4,P",
    "H4,P.sp,P.sp,P",
    "H4,P,H4,DIV.tools"
  ]);
  assert.deepEqual(got.col1.slice(0, 2), HELP_COLUMN_1);
  assert.equal(got.col1[2][0], "Settings");
  const settings = got.col1[2][1];
  const lead = "Hover over a slider's name for what it does. Double-click a slider to reset it. ";
  assert.ok(settings.startsWith(lead), settings);
  const more = settings.slice(lead.length);
  assert.match(more, /^[A-Z][^.]*recorded[^.]*\.$/, "one more sentence, on what is recorded");
  assert.match(more, /modes/);
  assert.match(more, /noise/);
  assert.deepEqual(got.midi, ["MIDI", HELP_MIDI]);
  assert.deepEqual(got.col3h, ["Info", "Tools"]);
  assert.equal(got.info, 'MIDI: <span id="midi">from the host</span><br>Audio load: <span id="load">-</span><br>' +
    'Ringing: <span id="counts">-</span><br>Last hit: <span id="which">-</span>');
  assert.deepEqual(page.errors, []);
  await page.close();
});

function style(page, selector, props, pseudo) {
  return page.evaluate(([s, ps, pe]) => {
    const cs = getComputedStyle(document.querySelector(s), pe || null);
    const o = {};
    for (const p of ps) o[p] = cs.getPropertyValue(p);
    return o;
  }, [selector, props, pseudo]);
}

test("computed styles of the key rules", async () => {
  const page = await env.open();
  await page.evaluate(() => { document.getElementById("help").hidden = false; });

  const cases = [
    ["body", { "margin-top": "0px", "background-color": "rgb(23, 18, 13)", color: "rgb(233, 220, 198)", "font-size": "15px",
      "font-family": 'Georgia, "Iowan Old Style", serif', "line-height": "21px" }],
    ["#keys", { "box-sizing": "border-box" }],
    ["header", { display: "flex", "align-items": "center", gap: "14px", "padding-top": "12px", "padding-bottom": "12px",
      "padding-left": "20px", "padding-right": "64px", "border-bottom": "1px solid rgb(58, 47, 34)",
      "background-color": "rgb(29, 22, 16)", position: "relative" }],
    [".logo", { "font-size": "26px", "letter-spacing": "2px", color: "rgb(232, 194, 122)" }],
    [".spacer", { "flex-grow": "1" }],
    [".pill", { "font-family": "system-ui, sans-serif", "font-size": "13px", "line-height": "13px", display: "flex", gap: "6px",
      color: "rgb(160, 140, 110)" }],
    ["#midiDot", { width: "9px", height: "9px", "border-radius": "50%", "background-color": "rgb(159, 210, 138)" }],
    ["#copy", { "font-family": "system-ui, sans-serif", "font-size": "13px", "background-color": "rgb(42, 33, 24)",
      border: "1px solid rgb(74, 60, 44)", "border-radius": "6px", "padding-top": "7px", "padding-left": "11px", cursor: "pointer" }],
    ["#helpBtn", { position: "absolute", top: "0px", right: "0px", width: "44px", "padding-top": "0px", "border-radius": "0px",
      "border-left": "1px solid rgb(58, 47, 34)", "border-top-width": "0px", "border-right-width": "0px",
      "background-color": "rgb(36, 27, 19)", "font-size": "17px", "font-weight": "600", color: "rgb(201, 163, 106)" }],
    ["main", { "padding-top": "16px", "padding-left": "20px", "padding-bottom": "0px", display: "flex", "flex-direction": "column", gap: "14px" }],
    [".grid > .card", { "background-color": "rgb(32, 25, 19)", border: "1px solid rgb(58, 47, 34)", "border-radius": "10px",
      "padding-top": "12px", "padding-left": "14px" }],
    [".card h3", { "margin-top": "2px", "margin-bottom": "10px", "font-size": "12px", "text-transform": "uppercase",
      "letter-spacing": "1px", color: "rgb(160, 140, 110)" }],
    [".top", { display: "grid", "column-gap": "24px", "align-items": "center" }],
    [".graphs", { "padding-top": "12px", "padding-left": "4px", "min-width": "0px" }],
    [".lbl", { "text-transform": "uppercase", "letter-spacing": "1px", display: "flex", gap: "10px", "margin-bottom": "6px" }],
    [".lbl span", { "text-transform": "none", "letter-spacing": "normal", color: "rgb(125, 106, 80)" }],
    ["#spec", { height: "120px", display: "block" }],
    ["#scope", { height: "70px", display: "block" }],
    [".row", { display: "grid", "column-gap": "8px", "font-size": "13px", color: "rgb(205, 187, 156)", "margin-top": "5px" }],
    [".row b", { "white-space": "nowrap", "font-weight": "500", color: "rgb(232, 194, 122)", "text-align": "right", "font-size": "12px" }],
    [".row input", { "accent-color": "rgb(201, 163, 106)" }],
    ["footer", { display: "grid", "align-items": "end", "padding-top": "14px", "padding-bottom": "20px", "column-gap": "14px" }],
    [".tail", { "font-size": "11px", "line-height": "17.6px", color: "rgb(90, 74, 56)" }],
    [".wheels", { display: "flex", gap: "12px", height: "150px" }],
    ["#wMod", { position: "relative", width: "36px", height: "128px", "border-radius": "8px", cursor: "ns-resize", "touch-action": "none",
      "box-shadow": "rgb(18, 14, 10) 0px 8px 10px 0px inset, rgb(18, 14, 10) 0px -8px 10px 0px inset" }],
    ["#wMod > i", { position: "absolute", left: "3px", right: "3px", "border-radius": "3px", "pointer-events": "none" }],
    ["#wMod > span", { "text-align": "center", "font-size": "11px", color: "rgb(138, 118, 88)" }],
    ["#keylabels", { position: "relative", height: "18px" }],
    [".klab", { position: "absolute", "white-space": "nowrap", "text-overflow": "ellipsis", overflow: "hidden",
      "border-left": "1px solid rgb(58, 47, 34)", "font-size": "11px" }],
    ["#keys", { position: "relative", height: "130px", "touch-action": "none", "user-select": "none" }],
    ['.key[data-n="36"]', { position: "absolute", height: "130px", "background-color": "rgb(234, 220, 194)",
      "border-bottom-left-radius": "6px", "border-top-left-radius": "0px", "border-left-color": "rgb(138, 106, 58)" }],
    ['.key[data-n="37"]', { height: "78px", "background-color": "rgb(42, 33, 24)", "border-top-color": "rgb(18, 14, 10)", "z-index": "2" }],
    ['.key[data-n="36"] > i', { bottom: "6px", "text-align": "center", "font-size": "11px", color: "rgb(107, 90, 68)" }],
    ['.key[data-n="48"] > .kc', { bottom: "22px", "font-weight": "600", color: "rgb(138, 106, 58)", "pointer-events": "none" }],
    ['.key[data-n="49"] > .kc', { bottom: "6px", color: "rgb(201, 163, 106)" }],
    ["#flash", { position: "fixed", bottom: "170px", "background-color": "rgb(107, 78, 38)", color: "rgb(255, 246, 224)",
      "padding-top": "8px", "padding-left": "14px", "border-radius": "8px", opacity: "0", "transition-duration": "0.3s",
      "transition-property": "opacity", "pointer-events": "none", "z-index": "30" }],
    ["#help", { position: "fixed", display: "flex", "background-color": "rgba(15, 11, 8, 0.8)", "z-index": "15" }],
    ["#splash", { position: "fixed", "background-color": "rgba(15, 11, 8, 0.88)", "z-index": "20" }],
    ["#help > .card", { position: "relative", "overflow-y": "auto", "padding-top": "22px", "padding-left": "30px", "padding-bottom": "26px" }],
    [".cols", { display: "grid", "column-gap": "34px", "row-gap": "0px" }],
    [".tools", { display: "flex", "flex-direction": "column", "align-items": "flex-start", gap: "8px", "margin-top": "4px" }],
    ["#help h2", { "margin-top": "0px", "margin-bottom": "6px", "font-weight": "400", "font-size": "22px", color: "rgb(232, 194, 122)" }],
    ["#help h4", { "margin-top": "16px", "margin-bottom": "4px", "font-size": "12px", "font-weight": "600", "text-transform": "uppercase" }],
    ["#help p", { "margin-top": "0px", "margin-bottom": "0px", "font-size": "14px", "line-height": "21px", color: "rgb(205, 187, 156)" }],
    ["#help p.sp", { "margin-bottom": "8px" }],
    ["#helpClose", { position: "absolute", top: "12px", right: "12px", width: "28px", height: "28px", "padding-top": "0px" }],
    ["#splash h1", { "margin-top": "0px", "margin-bottom": "18px", "font-size": "34px", "font-weight": "400", "letter-spacing": "2px" }]
  ];
  for (const [sel, want] of cases) {
    const got = await style(page, sel, Object.keys(want));
    assert.deepEqual(got, want, sel);
  }

  const mark = await style(page, "#wPitch", ["content", "height", "left", "right", "background-color", "pointer-events"], "::after");
  assert.deepEqual(mark, { content: '""', height: "1px", left: "-5px", right: "-5px", "background-color": "rgb(107, 90, 68)", "pointer-events": "none" });
  const modMark = await style(page, "#wMod", ["content"], "::after");
  assert.equal(modMark.content, "none");

  // The version block sits in its 200 px column; the wheel names hang 6 px under the wheels.
  const geo = await page.evaluate(() => {
    const r = (s) => document.querySelector(s).getBoundingClientRect();
    const hdr = r("header");
    const btn = r("#helpBtn");
    return {
      helpBtnH: btn.height, headerH: document.querySelector("header").clientHeight, helpBtnTop: btn.top - hdr.top,
      helpBtnRight: hdr.right - btn.right,
      thumbH: r("#wMod > i").height, wheelInner: document.getElementById("wMod").clientHeight,
      tailW: r(".tail").width, stripes: getComputedStyle(document.getElementById("wMod")).backgroundImage
    };
  });
  assert.equal(Math.round(geo.helpBtnH), geo.headerH, "the help button is as high as the header (above its border)");
  assert.equal(geo.helpBtnTop, 0);
  assert.equal(geo.helpBtnRight, 0);
  assert.ok(Math.abs(geo.thumbH - 0.12 * geo.wheelInner) < 0.02, String(geo.thumbH));
  assert.equal(geo.tailW, 196);
  assert.match(geo.stripes, /repeating-linear-gradient\(to top, rgb\(42, 33, 24\) 0px, rgb\(42, 33, 24\) 5px, rgb\(35, 27, 20\) 5px, rgb\(35, 27, 20\) 7px\)/);

  // Hovered: buttons show a lighter border; the help button keeps its own.
  await page.hover("#copy");
  assert.equal((await style(page, "#copy", ["border-top-color"]))["border-top-color"], "rgb(138, 112, 80)");
  await page.evaluate(() => { document.getElementById("help").hidden = true; });
  await page.hover("#helpBtn");
  assert.deepEqual(await style(page, "#helpBtn", ["background-color", "color", "border-left-color"]),
    { "background-color": "rgb(47, 36, 24)", color: "rgb(232, 194, 122)", "border-left-color": "rgb(58, 47, 34)" });

  // Lit keys and the flash with its class.
  await page.evaluate(() => {
    document.querySelector('.key[data-n="36"]').classList.add("down");
    document.querySelector('.key[data-n="37"]').classList.add("down");
    document.getElementById("flash").classList.add("show");
  });
  assert.equal((await style(page, '.key[data-n="36"]', ["background-color"]))["background-color"], "rgb(232, 194, 122)");
  assert.equal((await style(page, '.key[data-n="37"]', ["background-color"]))["background-color"], "rgb(138, 106, 58)");
  // It fades in over 0.3 s; the deadline only guards against a hang, since a
  // busy machine may take far longer.
  await page.waitForFunction(() => getComputedStyle(document.getElementById("flash")).opacity === "1", null, { timeout: 120000 });
  await page.close();
});

async function layoutAt(width, height) {
  const page = await env.open({ viewport: { width: width, height: height } });
  await page.evaluate(() => { document.getElementById("help").hidden = false; });
  const r = await page.evaluate(() => {
    const box = (e) => { const b = e.getBoundingClientRect(); return { l: b.left, t: b.top, r: b.right, b: b.bottom, w: b.width }; };
    const cols = [...document.querySelectorAll("#help .cols > div")].map(box);
    return {
      tail: getComputedStyle(document.querySelector(".tail")).display,
      tailBox: box(document.querySelector(".tail")),
      kit: box(document.getElementById("kitPic")),
      graphs: box(document.querySelector(".graphs")),
      footerCols: getComputedStyle(document.querySelector("footer")).gridTemplateColumns.split(" ").length,
      topCols: getComputedStyle(document.querySelector(".top")).gridTemplateColumns.split(" ").length,
      cols: cols,
      card: box(document.querySelector("#help > .card"))
    };
  });
  await page.close();
  return r;
}

test("width rule at 1000 px: the stage above the graphs and no version block", async () => {
  const wide = await layoutAt(1001, 700);
  assert.equal(wide.tail, "block");
  assert.equal(wide.tailBox.l, 22, "the version block at the left of the footer");
  assert.equal(wide.topCols, 2);
  assert.equal(wide.footerCols, 3);
  assert.ok(wide.graphs.l >= wide.kit.r + 24 - 0.01, "graphs beside the stage");

  const narrow = await layoutAt(1000, 700);
  assert.equal(narrow.tail, "none");
  assert.equal(narrow.topCols, 1);
  assert.equal(narrow.footerCols, 2);
  assert.ok(narrow.graphs.t >= narrow.kit.b, "graphs below the stage");
  assert.equal(narrow.kit.w, 1000 - 40, "the stage takes the full width");
  assert.equal(narrow.graphs.w, 1000 - 40);
});

test("width rule at 900 px: the help panel's sections stack", async () => {
  const wide = await layoutAt(901, 640);
  assert.equal(wide.cols[0].t, wide.cols[1].t);
  assert.equal(wide.cols[1].t, wide.cols[2].t);
  assert.ok(wide.cols[1].l > wide.cols[0].r);
  assert.equal(wide.tail, "none", "the 1000 px rule still holds");

  const narrow = await layoutAt(900, 640);
  assert.ok(narrow.cols[1].t >= narrow.cols[0].b);
  assert.ok(narrow.cols[2].t >= narrow.cols[1].b);
  assert.equal(narrow.cols[0].l, narrow.cols[1].l);
  assert.ok(Math.abs(narrow.card.w - 0.94 * 900) < 0.5, "the card is 94% of the window");
});

test("the help card scrolls inside the panel when the window is lower than the card", async () => {
  const page = await env.open({ viewport: { width: 900, height: 640 } });
  await page.click("#helpBtn");
  const c = await page.evaluate(() => {
    const card = document.querySelector("#help > .card");
    return { h: card.getBoundingClientRect().height, sh: card.scrollHeight, ch: card.clientHeight,
      pageScroll: document.scrollingElement.scrollHeight };
  });
  assert.ok(c.sh > c.ch, "the card's content is taller than the card");
  assert.ok(c.h <= 0.92 * 640 + 0.5);
  await page.close();
});

test("the flash message stays above the open help panel", async () => {
  // The page's clock stands still, so the flash is still shown however long the checks take.
  const page = await env.open({ clock: true });
  await page.click("#helpBtn");
  await page.click("#reset");
  const z = await page.evaluate(() => {
    const f = getComputedStyle(document.getElementById("flash"));
    const hp = getComputedStyle(document.getElementById("help"));
    return { flash: Number(f.zIndex), help: Number(hp.zIndex), fpos: f.position, hpos: hp.position,
      text: document.getElementById("flash").textContent, cls: document.getElementById("flash").className };
  });
  assert.ok(z.flash > z.help);
  assert.equal(z.fpos, "fixed");
  assert.equal(z.hpos, "fixed");
  assert.equal(z.text, "Defaults restored");
  assert.equal(z.cls, "show");
  await page.close();
});

test("labels and card headings show in capitals, the range span keeps its case", async () => {
  const page = await env.open();
  const shown = await page.evaluate(() => {
    const pick = (s) => document.querySelector(s).innerText;
    return [pick(".graphs > .lbl"), pick(".graphs > .lbl:nth-of-type(2)"), pick(".grid .card h3")];
  });
  assert.match(shown[0], /^SPECTRUM\s*40 Hz to 16 kHz$/);
  assert.equal(shown[1], "WAVEFORM");
  assert.equal(shown[2], "HIT");
  await page.close();
});
