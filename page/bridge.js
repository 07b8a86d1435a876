// The page's only path to the editor. Page messages go out as "toPlugin"
// events; the editor's "fromPlugin" events bring the parameter state and, every
// 33 ms, a tick with the level, the sample rate, the status vector and a
// 2048-sample waveform, from which a smoothed spectrum is computed here.

var RwkAudio = (function () {
  "use strict";

  var juce = typeof window !== "undefined" ? window.__JUCE__ : undefined;
  var backend = juce && juce.backend ? juce.backend : null;

  var stateFn = null;
  var vizFn = null;
  var lvl = 0;
  var rate = 48000;
  var wave = null;
  var spec = null;

  var N = 2048;
  var BINS = N / 2;
  var re = new Float32Array(N);
  var im = new Float32Array(N);
  // Symmetric Hann window: both ends are 0.
  var win = new Float32Array(N);
  for (var i = 0; i < N; i++) win[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (N - 1));

  function emit(m) {
    if (backend) backend.emitEvent("toPlugin", m);
  }

  // In-place forward transform, unscaled: iterative radix-2, decimation in
  // time. Each stage's twiddles come from a running product of its rotation.
  function fft(xr, xi) {
    var n = xr.length;
    var j = 0;
    for (var a = 1; a < n; a++) {
      var bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (a < j) {
        var tr = xr[a]; xr[a] = xr[j]; xr[j] = tr;
        var ti = xi[a]; xi[a] = xi[j]; xi[j] = ti;
      }
    }
    for (var len = 2; len <= n; len <<= 1) {
      var half = len >> 1;
      var wr = Math.cos((-2 * Math.PI) / len);
      var wi = Math.sin((-2 * Math.PI) / len);
      for (var start = 0; start < n; start += len) {
        var ur = 1;
        var ui = 0;
        for (var b = 0; b < half; b++) {
          var k = start + b;
          var m = k + half;
          var pr = xr[m] * ur - xi[m] * ui;
          var pi = xr[m] * ui + xi[m] * ur;
          xr[m] = xr[k] - pr;
          xi[m] = xi[k] - pi;
          xr[k] = xr[k] + pr;
          xi[k] = xi[k] + pi;
          var nr = ur * wr - ui * wi;
          ui = ur * wi + ui * wr;
          ur = nr;
        }
      }
    }
  }

  // One-sided power in dB per bin, smoothed over ticks (new ticks weigh 0.4).
  // The 1e-14 keeps silence finite, at -140 dB.
  function computeSpec() {
    for (var i = 0; i < N; i++) {
      // A sample the editor did not send, or one that is not a finite number,
      // counts as silence rather than poisoning the smoothed spectrum.
      var s = i < wave.length ? wave[i] : 0;
      re[i] = (isFinite(s) ? s : 0) * win[i];
      im[i] = 0;
    }
    fft(re, im);
    if (!spec) {
      spec = new Float32Array(BINS);
      spec.fill(-120);
    }
    var scale = 4 / (N * N);
    for (var k = 0; k < BINS; k++) {
      var db = 10 * Math.log10((re[k] * re[k] + im[k] * im[k]) * scale + 1e-14);
      spec[k] = 0.6 * spec[k] + 0.4 * db;
    }
  }

  function isNum(v) {
    return typeof v === "number" && isFinite(v);
  }

  function receive(m) {
    if (!m || typeof m !== "object") return;
    if (m.t === "state") {
      if (stateFn) stateFn(m.p);
    } else if (m.t === "tick") {
      if (isNum(m.level)) lvl = m.level;
      if (isNum(m.rate) && m.rate > 0) rate = m.rate;
      if (Array.isArray(m.wave)) {
        wave = Float32Array.from(m.wave);
        computeSpec();
      }
      if (Array.isArray(m.viz) && vizFn) vizFn(Float32Array.from(m.viz));
    }
  }

  if (backend && typeof backend.addEventListener === "function") {
    backend.addEventListener("fromPlugin", receive);
  }

  return {
    native: true,
    send: function (m) {
      if (m && m.t === "p") emit({ t: "set", k: m.k, v: m.v });
      else emit(m);
    },
    start: function () {
      emit({ t: "ready" });
      return Promise.resolve();
    },
    onViz: function (f) { vizFn = f; },
    onState: function (f) { stateFn = f; },
    rate: function () { return rate; },
    level: function () { return lvl; },
    wave: function () { return wave; },
    spectrum: function () { return spec; },
    setRoom: function (wet, size) {
      emit({ t: "set", k: "wet", v: wet });
      emit({ t: "set", k: "size", v: size });
    },
    setVolume: function (v) { emit({ t: "set", k: "vol", v: v }); },
    copyText: function (txt) {
      emit({ t: "copy", text: txt });
      return Promise.resolve();
    }
  };
})();
