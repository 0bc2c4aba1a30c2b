// jQuery sound plug-in: $(anything).uiSound({play: "name"}) plays a short named sound and returns
// the same jQuery object. Every sound is made with the Web Audio API; there are no sound files.
//
// Browsers start an AudioContext only after a user gesture, so the one context is made after the
// first play call and resumed from the first pointer or key event. A failed sound is dropped
// quietly: it must never cost the caller (a toast is usually shown in the same script).
(function ($) {
  'use strict';
  if (!$ || !$.fn) return;

  const QUIET = 0.0001; // gains ramp from and to this, never from 0, so that nothing clicks
  const STALE_MS = 1500; // a sound still waiting for the context after this long is dropped
  const MASTER_GAIN = 0.4;

  // A voice: a waveform (or filtered noise) from `at` seconds for `dur` seconds, its pitch going
  // from `f` to `to` when given, its gain rising to `gain` in `attack` seconds and fading out.
  const tone = (wave, f, at, dur, gain = 0.5, extra = {}) => ({ wave, f, at, dur, gain, ...extra });
  const noise = (filter, f, at, dur, gain = 0.5, extra = {}) => ({ wave: 'noise', filter, f, at, dur, gain, ...extra });
  const seq = (wave, freqs, step, dur, gain) => freqs.map((f, i) => tone(wave, f, i * step, dur, gain));

  const SOUNDS = {
    'beat-click': [noise('highpass', 2500, 0, 0.03, 0.7), tone('sine', 1200, 0, 0.04, 0.3)],
    beep: [tone('sine', 880, 0, 0.16)],
    'bold-beep': [tone('square', 660, 0, 0.2, 0.35), tone('sine', 330, 0, 0.2, 0.5)],
    'button-beep': [tone('triangle', 1000, 0, 0.08, 0.6)],
    change: seq('sine', [523.25, 783.99], 0.09, 0.1, 0.5),
    click: [tone('triangle', 2000, 0, 0.025, 0.6, { to: 1400 })],
    connected: seq('sine', [523.25, 659.25, 783.99], 0.08, 0.12, 0.45),
    'cursor-click': [noise('bandpass', 3200, 0, 0.018, 0.9)],
    'danger-alarm': seq('sawtooth', [880, 660, 880, 660, 880, 660], 0.14, 0.13, 0.3),
    danger: [tone('square', 440, 0, 0.42, 0.35, { to: 220 })],
    device: seq('sine', [1318.5, 1046.5], 0.1, 0.12, 0.45),
    disconnected: seq('sine', [783.99, 659.25, 523.25], 0.08, 0.12, 0.45),
    'double-click': seq('triangle', [1800, 1800], 0.09, 0.03, 0.6),
    'electric-beep2': [tone('sawtooth', 1200, 0, 0.14, 0.3, { to: 1600 }), tone('square', 2400, 0.05, 0.05, 0.15)],
    error: seq('square', [220, 220], 0.18, 0.15, 0.35),
    hover: [tone('sine', 1500, 0, 0.05, 0.2, { attack: 0.01 })],
    info: seq('sine', [880, 1174.66], 0.11, 0.14, 0.45),
    keyup: [tone('triangle', 700, 0, 0.04, 0.5)],
    processing: seq('sine', [600, 800, 600, 800], 0.1, 0.07, 0.4),
    'readout-beep': seq('sine', [1000, 1000, 1000], 0.08, 0.05, 0.45),
    scanner: [tone('sawtooth', 400, 0, 0.3, 0.25, { to: 1600 }), noise('lowpass', 1200, 0, 0.3, 0.15)],
    'scifi-beap': [tone('sine', 200, 0, 0.26, 0.5, { to: 2000 })],
    slide: [tone('triangle', 900, 0, 0.2, 0.5, { to: 300 })],
    success: seq('sine', [523.25, 659.25, 783.99, 1046.5], 0.07, 0.12, 0.4),
    'system-alarm': seq('square', [1000, 800, 1000, 800], 0.12, 0.11, 0.3),
    timer: seq('triangle', [1200, 1200, 1200, 1200], 0.12, 0.03, 0.55),
    warning: seq('triangle', [440, 440], 0.2, 0.16, 0.6),
  };

  let ctx = null;
  let master = null;
  let noiseBuffer = null;

  function context() {
    if (ctx) return ctx;
    const Ctor = window.AudioContext || window.webkitAudioContext;
    if (!Ctor) return null;
    ctx = new Ctor();
    master = ctx.createGain();
    master.gain.value = MASTER_GAIN;
    master.connect(ctx.destination);
    return ctx;
  }

  // The first pointer or key event of the page lets a suspended context run.
  const UNLOCK_EVENTS = ['pointerdown', 'keydown'];
  function unlock() {
    if (!ctx) return;
    if (ctx.state === 'running') {
      for (const type of UNLOCK_EVENTS) document.removeEventListener(type, unlock, true);
      return;
    }
    ctx.resume().catch(() => {});
  }
  for (const type of UNLOCK_EVENTS) document.addEventListener(type, unlock, true);

  function whiteNoise() {
    if (!noiseBuffer) {
      noiseBuffer = ctx.createBuffer(1, Math.ceil(ctx.sampleRate * 0.5), ctx.sampleRate);
      const data = noiseBuffer.getChannelData(0);
      for (let i = 0; i < data.length; i++) data[i] = Math.random() * 2 - 1;
    }
    const source = ctx.createBufferSource();
    source.buffer = noiseBuffer;
    return source;
  }

  function voice(v, t0) {
    const start = t0 + v.at;
    const end = start + v.dur;
    const nodes = [];
    let source;
    if (v.wave === 'noise') {
      source = whiteNoise();
      const filter = ctx.createBiquadFilter();
      filter.type = v.filter;
      filter.frequency.value = v.f;
      source.connect(filter);
      nodes.push(source, filter);
    } else {
      source = ctx.createOscillator();
      source.type = v.wave;
      source.frequency.value = v.f;
      source.frequency.setValueAtTime(v.f, start);
      if (v.to) source.frequency.exponentialRampToValueAtTime(v.to, end);
      nodes.push(source);
    }
    const gain = ctx.createGain();
    const attack = Math.min(v.attack ?? 0.005, v.dur / 2);
    gain.gain.value = QUIET;
    gain.gain.setValueAtTime(QUIET, start);
    gain.gain.exponentialRampToValueAtTime(v.gain, start + attack);
    gain.gain.exponentialRampToValueAtTime(QUIET, end);
    nodes[nodes.length - 1].connect(gain);
    gain.connect(master);
    nodes.push(gain);
    // The graph of a finished sound is taken apart so that nothing piles up.
    source.onended = () => {
      for (const node of nodes) node.disconnect();
    };
    source.start(start);
    source.stop(end + 0.02);
  }

  function schedule(voices) {
    try {
      const t0 = ctx.currentTime + 0.01;
      for (const v of voices) voice(v, t0);
    } catch (err) {
      console.warn('uiSound: the sound failed', err);
    }
  }

  // Making the context opens the audio device, which can hold the page for a few hundred
  // milliseconds; so it is made after the next frame, once the toast that the same script shows
  // has been drawn. The sounds asked for until then wait for it.
  let waiting = null;
  function afterNextFrame(fn) {
    if (document.hidden) setTimeout(fn, 0);
    else requestAnimationFrame(() => setTimeout(fn, 0));
  }

  function play(name) {
    const key = String(name).trim().toLowerCase();
    if (!Object.prototype.hasOwnProperty.call(SOUNDS, key)) return;
    if (ctx) {
      start(ctx, key);
      return;
    }
    if (waiting) {
      waiting.push(key);
      return;
    }
    waiting = [key];
    afterNextFrame(() => {
      const keys = waiting;
      waiting = null;
      try {
        const audio = context();
        if (audio) for (const k of keys) start(audio, k);
      } catch (err) {
        console.warn('uiSound: the sound failed', err);
      }
    });
  }

  function start(audio, key) {
    if (audio.state === 'running') {
      schedule(SOUNDS[key]);
      return;
    }
    const asked = Date.now();
    audio.resume().then(() => {
      if (audio.state === 'running' && Date.now() - asked < STALE_MS) schedule(SOUNDS[key]);
    }).catch(() => {});
  }

  $.fn.uiSound = function (options) {
    try {
      const name = options && typeof options === 'object' ? options.play : undefined;
      if (name != null) play(name);
    } catch (err) {
      console.warn('uiSound: the sound failed', err);
    }
    return this;
  };
  $.fn.uiSound.sounds = Object.freeze(Object.keys(SOUNDS));
})(window.jQuery);
