// Helpers of the toast tests: spies installed before the page's scripts run, and readers of what
// the toasts show.

// Lists of the page, as the page's lists hold them once trimmed.
export const ICON_NAMES = [
  'at', 'badge-check', 'ban', 'bell', 'cloud-download-alt', 'cloud-upload-alt', 'do-not-enter',
  'download', 'envelope', 'gem', 'gift', 'heart', 'inbox-in', 'inbox-out', 'lightbulb-on', 'lock-alt',
  'lock-open-alt', 'map-marker-alt', 'medal', 'music', 'podcast', 'power-off', 'quote-left', 'save',
  'shield-check', 'spinner fa-spin', 'star', 'thumbs-down', 'thumbs-up', 'trophy-alt',
];
export const BRAND_NAMES = [
  'facebook', 'github', 'instagram', 'linkedin', 'paypal', 'skype', 'twitter', 'wikipedia', 'youtube', 'X',
];
export const SOUND_NAMES = [
  'beat-click', 'beep', 'bold-beep', 'button-beep', 'change', 'click', 'connected', 'cursor-click',
  'danger-alarm', 'danger', 'device', 'disconnected', 'double-click', 'electric-beep2', 'error', 'hover',
  'info', 'keyup', 'processing', 'readout-beep', 'scanner', 'scifi-beap', 'slide', 'success',
  'system-alarm', 'timer', 'warning',
];
export const BOOTSTRAP_OWNED = ['toast', 'toast-header', 'toast-body', 'show', 'hide', 'fade', 'badge', 'close'];

// Runs in the page before any of its scripts (page.addInitScript). It records:
// - window.__timers: the timeouts still pending (id -> delay), so a test can see what is left behind;
// - window.__audio: the AudioContexts made, every source started (with its waveform and pitch), and
//   the number of nodes disconnected.
export function installSpies() {
  const pending = new Map();
  const setT = window.setTimeout;
  const clearT = window.clearTimeout;
  window.setTimeout = function (fn, ms, ...args) {
    const id = setT.call(window, (...a) => {
      pending.delete(id);
      if (typeof fn === 'function') fn(...a);
    }, ms, ...args);
    pending.set(id, Number(ms) || 0);
    return id;
  };
  window.clearTimeout = function (id) {
    pending.delete(id);
    return clearT.call(window, id);
  };
  window.__timers = pending;

  const audio = {contexts: [], starts: [], disconnects: 0};
  window.__audio = audio;
  const Real = window.AudioContext;
  if (Real) {
    window.AudioContext = class extends Real {
      constructor(...args) {
        super(...args);
        audio.contexts.push(this);
      }
    };
    // Buffer sources have a start of their own, so both are watched.
    for (const proto of [AudioScheduledSourceNode.prototype, AudioBufferSourceNode.prototype]) {
      const start = proto.start;
      proto.start = function (...args) {
        if (!this.__counted) {
          this.__counted = true;
          audio.starts.push({
            kind: this instanceof OscillatorNode ? this.type : 'buffer',
            frequency: this instanceof OscillatorNode ? this.frequency.value : 0,
            at: (args[0] ?? 0) - this.context.currentTime,
          });
        }
        return start.apply(this, args);
      };
    }
    const disconnect = AudioNode.prototype.disconnect;
    AudioNode.prototype.disconnect = function (...args) {
      audio.disconnects += 1;
      return disconnect.apply(this, args);
    };
  }
}

// Waits until no toast enters or leaves by animation any more (the time bar runs on).
export async function settled(page) {
  await page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => a.animationName !== 'ntf-time' && a.animationName !== 'ntf-spin')
    .map((a) => a.finished.catch(() => {}))));
}

// What the toasts in the page show, in the order they stand.
export function readToasts(page) {
  return page.evaluate(() => [...document.querySelectorAll('.toast-container > *')].map((node) => {
    const r = node.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const symbol = node.querySelector('.ntf-symbol > *');
    const badge = node.querySelector('.ntf-badge');
    return {
      title: node.querySelector('.ntf-title')?.textContent,
      message: node.querySelector('.ntf-message')?.textContent,
      classes: node.className,
      // Seen: the element at the toast's centre belongs to it (nothing covers it, it is not hidden).
      seen: r.width > 0 && r.height > 0 && node.contains(hit) && getComputedStyle(node).opacity === '1',
      accent: getComputedStyle(node).borderLeftColor,
      symbol: symbol && {
        tag: symbol.tagName.toLowerCase(),
        drawing: symbol.querySelector('path')?.getAttribute('d') || '',
        parts: symbol.querySelectorAll('*').length,
        spin: getComputedStyle(symbol).animationName,
        src: symbol.tagName === 'IMG' ? new URL(symbol.src).pathname : '',
        loaded: symbol.tagName === 'IMG' ? symbol.complete && symbol.naturalWidth : 0,
      },
      badge: badge && {text: badge.textContent, classes: badge.className, background: getComputedStyle(badge).backgroundColor},
      elements: [...node.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()),
    };
  }));
}

// The toast whose title is given, as a locator.
export function toastTitled(page, title) {
  return page.locator('.toast-container > *').filter({has: page.locator('.ntf-title', {hasText: title})});
}

// Raises an event after everything sent so far and waits for its answer: the runtime sends one
// event at a time, in order, so every event raised before has been sent and answered by then.
export async function drainEvents(page) {
  const answer = page.waitForResponse((r) => r.request().method() === 'POST' &&
    new URL(r.url()).pathname === '/uni/event' && JSON.parse(r.request().postData()).a === 'NotifyTestMark');
  await page.evaluate(() => window.uni.ajaxEvent('NotifyTestMark', {}));
  await answer;
}

export const tickets = (page) =>
  page.events.filter((e) => e.e === 'ajax' && e.a === 'CallBackNotify').map((e) => e.p);
