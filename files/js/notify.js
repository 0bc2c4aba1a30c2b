// Toast notifications: notify, notifyWithTicket, initNotify and initNotifyBadge.
//
// This file loads in the page's head, before jQuery and before the body exists, so it needs no
// library and touches the document only once the body is there. Every text that reaches a toast
// is set with textContent. Our classes carry the prefix "ntf-" because Bootstrap owns .toast,
// .show, .hide, .fade, .badge and .close; the container alone keeps the class "toast-container",
// which the server's removal call selects.
(function () {
  'use strict';

  // ---- options and defaults, in one place ----
  const DEFAULTS = Object.freeze({
    delay: 8000, // ms a toast stays when it hides by itself
    autoHide: true,
    redirectUrl: '', // opened when the user acts on a toast; the page leaves it empty
    picture: '', // the container's picture; accepted and kept, the page leaves it empty
    position: 'top-right',
    badgeText: '',
    badgeClasses: [],
  });
  const POSITIONS = {
    topleft: 'top-left',
    topright: 'top-right',
    bottomleft: 'bottom-left',
    bottomright: 'bottom-right',
    centerbottom: 'center-bottom',
    centertop: 'center-top',
  };
  const KINDS = ['info', 'warning', 'success', 'error', 'other'];
  const ASSERTIVE_KINDS = ['warning', 'error']; // read out at once; the rest waits its turn
  // A custom toast's picture is a bare file name, served from the client files' image folder.
  const IMAGE_FOLDER = '/files/images/';
  // Longer than the exit animation: removes a leaving toast whose animationend never comes.
  const LEAVE_FALLBACK_MS = 700;
  const MAX_TIMER_MS = 2147483647; // setTimeout's limit
  const SVG_NS = 'http://www.w3.org/2000/svg';

  // Pictures of our own, drawn here so that they need no file. Each is an SVG of 32x32 units.
  const EMBEDDED = {
    spinner:
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" class="ntf-spin">' +
      '<circle cx="16" cy="16" r="12" fill="none" stroke="#dee2e6" stroke-width="4"/>' +
      '<path d="M16 4a12 12 0 0 1 12 12" fill="none" stroke="#007bff" stroke-width="4" stroke-linecap="round"/></svg>',
    malefemale:
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" fill="none" stroke-width="2.6" stroke-linecap="round">' +
      '<circle cx="10.5" cy="11" r="6" stroke="#d81b60"/><path d="M10.5 17v12M6.5 24h8" stroke="#d81b60"/>' +
      '<circle cx="20.5" cy="20" r="6" stroke="#1e88e5"/><path d="M24.8 15.7 30 10.5M25 10.5h5v5" stroke="#1e88e5"/></svg>',
    unigui:
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">' +
      '<rect x="1" y="1" width="30" height="30" rx="7" fill="#0d47a1"/>' +
      '<path d="M9 8v9a7 7 0 0 0 14 0V8" fill="none" stroke="#fff" stroke-width="4" stroke-linecap="round"/>' +
      '<circle cx="25" cy="25" r="3" fill="#ffb300"/></svg>',
    avatarsquered:
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">' +
      '<rect width="32" height="32" rx="4" fill="#7e57c2"/>' +
      '<path d="M4 32c0-7 5.4-11 12-11s12 4 12 11z" fill="#ffca28"/>' +
      '<circle cx="16" cy="13" r="6.5" fill="#ffe0b2"/><path d="M9.5 12a6.5 6 0 0 1 13 0c-3-2-9-2-13 0z" fill="#4e342e"/></svg>',
    iconfontdw:
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">' +
      '<rect x="1" y="1" width="30" height="30" rx="6" fill="#263238"/>' +
      '<path d="M7 24 12.5 8h3L21 24h-3.4l-1.2-3.8h-4.8L10.4 24zm5.1-6.6h3.4L13.8 12z" fill="#fff"/>' +
      '<path d="m24 6 1.1 2.3 2.5.4-1.8 1.8.4 2.5-2.2-1.2-2.2 1.2.4-2.5-1.8-1.8 2.5-.4z" fill="#ffd54f"/></svg>',
  };
  // Words of an icon key that are no name: style prefixes and the motion modifiers.
  const STYLE_WORDS = ['fa', 'fas', 'far', 'fab', 'fa-solid', 'fa-regular', 'fa-brands'];
  const SPIN_WORDS = ['fa-spin', 'fa-pulse'];

  const has = (obj, key) => obj != null && Object.prototype.hasOwnProperty.call(obj, key);
  const text = (value) => (value == null ? '' : String(value));

  let settings = { ...DEFAULTS };
  let container = null;
  const live = { polite: null, assertive: null };
  const toasts = new Set(); // every toast shown and not yet finished
  // Toasts stand in the document in the order they came; each new one takes a lower flex order so
  // that the container draws the newest first, with nothing else to touch or measure.
  let shownCount = 0;
  // Where the focus was before it came into the toasts: it goes back there when a toast holding the
  // focus is gone.
  let focusBefore = null;

  // ---- small helpers ----
  function el(tag, className, content) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (content !== undefined) node.textContent = content;
    return node;
  }

  function whenBody(fn) {
    if (document.body) fn();
    else document.addEventListener('DOMContentLoaded', fn, { once: true });
  }

  function parseDelay(value) {
    const ms = Number(text(value).trim());
    return Number.isFinite(ms) && ms > 0 ? Math.min(ms, MAX_TIMER_MS) : DEFAULTS.delay;
  }

  function parseAutoHide(value) {
    if (typeof value === 'boolean') return value;
    return !['false', '0', 'no', 'off'].includes(text(value).trim().toLowerCase());
  }

  function parsePosition(value) {
    const key = text(value).replace(/\s+/g, '').toLowerCase();
    return has(POSITIONS, key) ? POSITIONS[key] : DEFAULTS.position;
  }

  // Only plain class words pass, so a value cannot smuggle in anything but classes.
  function parseClasses(value) {
    return text(value).split(/\s+/).filter((w) => /^[A-Za-z0-9_-]+$/.test(w));
  }

  // Addresses that open on a toast: absolute http(s) or below this site; nothing else.
  function safeUrl(value) {
    const url = text(value).trim();
    if (!url) return '';
    try {
      const parsed = new URL(url, document.baseURI);
      return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : '';
    } catch (_) {
      return '';
    }
  }

  // ---- live regions: present and empty from page load, outside the container ----
  function liveRegion(kind) {
    const polite = !ASSERTIVE_KINDS.includes(kind);
    const name = polite ? 'polite' : 'assertive';
    if (!live[name] || !live[name].isConnected) {
      const region = el('div', `ntf-live ntf-live-${name}`);
      region.setAttribute('aria-live', name);
      region.setAttribute('aria-atomic', 'false');
      region.setAttribute('role', polite ? 'status' : 'alert');
      document.body.appendChild(region);
      live[name] = region;
    }
    return live[name];
  }

  function announce(kind, title, message) {
    const line = [title, message].filter((s) => s.trim() !== '').join('. ');
    if (!line) return null;
    const item = el('p', null, line);
    liveRegion(kind).appendChild(item);
    return item;
  }

  // ---- the container ----
  function applyPosition(node) {
    for (const cls of [...node.classList]) if (cls.startsWith('ntf-pos-')) node.classList.remove(cls);
    node.classList.add(`ntf-pos-${settings.position}`);
  }

  // The current container, made anew (with the latest settings) when there is none in the page:
  // at first use, or after the server's removal call has detached it.
  function currentContainer() {
    if (container && container.isConnected) return container;
    if (container) disposeContainer(container);
    container = el('div', 'toast-container ntf-container');
    container.setAttribute('role', 'region');
    container.setAttribute('aria-label', 'Notifications');
    applyPosition(container);
    document.body.appendChild(container);
    watchRemoval();
    return container;
  }

  // A detached container takes its toasts with it; their timers and listeners end here, and the
  // nodes are taken out so that a container put back later holds no dead toasts.
  function disposeContainer(node) {
    for (const toast of [...toasts]) if (toast.container === node) finish(toast);
  }

  // jQuery's detach takes the container out of the body; its toasts are finished as it goes.
  let observer = null;
  function watchRemoval() {
    if (observer || typeof MutationObserver !== 'function') return;
    observer = new MutationObserver(() => {
      for (const toast of [...toasts]) if (!toast.container.isConnected) finish(toast);
    });
    observer.observe(document.body, { childList: true });
  }

  function configure(next) {
    settings = { ...DEFAULTS, ...next };
    whenBody(() => {
      if (container && container.isConnected) applyPosition(container);
      else currentContainer();
    });
  }

  // ---- symbols ----
  function svgIcon(icon, name) {
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', icon.viewBox);
    svg.setAttribute('class', `ntf-icon ntf-icon-${name}`);
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', icon.path);
    path.setAttribute('fill', 'currentColor');
    svg.appendChild(path);
    return svg;
  }

  function embeddedPicture(name) {
    const doc = new DOMParser().parseFromString(EMBEDDED[name], 'image/svg+xml');
    const svg = document.importNode(doc.documentElement, true);
    svg.classList.add('ntf-picture', `ntf-picture-${name}`);
    return svg;
  }

  function iconFromSet(key) {
    const set = window.toastIcons;
    let name = '';
    let spin = false;
    for (const word of key.toLowerCase().split(/\s+/)) {
      if (SPIN_WORDS.includes(word)) spin = true;
      else if (!STYLE_WORDS.includes(word) && !name) name = word.replace(/^fa-/, '');
    }
    if (!name || !has(set, name)) return null;
    const svg = svgIcon(set[name], name);
    if (spin) svg.classList.add('ntf-spin');
    return svg;
  }

  // What a notify key draws: its kind (look and live region) and its symbol, if any.
  function resolveKey(rawKey) {
    const key = text(rawKey).trim();
    const lower = key.toLowerCase();
    if (KINDS.includes(lower)) {
      const set = window.toastIcons;
      return { kind: lower, symbol: has(set, lower) ? svgIcon(set[lower], lower) : null };
    }
    if (has(EMBEDDED, lower)) return { kind: 'picture', symbol: embeddedPicture(lower) };
    const icon = key ? iconFromSet(key) : null;
    return { kind: icon ? 'icon' : 'plain', symbol: icon };
  }

  function pictureFor(rawName) {
    const name = text(rawName).trim();
    if (!name) return null;
    const lower = name.toLowerCase();
    if (has(EMBEDDED, lower)) return embeddedPicture(lower);
    let src;
    if (/^[^/\\:?#]+$/.test(name)) src = IMAGE_FOLDER + encodeURIComponent(name);
    else src = safeUrl(name);
    if (!src) return null;
    const img = el('img', 'ntf-picture');
    img.alt = '';
    img.decoding = 'async';
    img.src = src;
    return img;
  }

  // ---- one toast ----
  function build({ kind, symbol, title, message, ticket }) {
    const own = settings;
    const node = el('div', `ntf-toast ntf-kind-${kind}`);
    node.style.order = String(-++shownCount);
    node.tabIndex = 0;
    node.setAttribute('role', 'group');
    node.setAttribute('aria-label', title.trim() || 'Notification');
    if (symbol) node.appendChild(symbolHolder(symbol));
    const { body, close } = toastBody(title, message, own);
    node.appendChild(body);

    const toast = toastState(node, ticket, own);
    if (toast.ticket || toast.redirectUrl) node.classList.add('ntf-actionable');
    if (toast.autoHide) {
      toast.bar = timeBar(own.delay);
      node.appendChild(toast.bar);
    }
    listen(toast, close);

    toasts.add(toast);
    toast.container.appendChild(node);
    watchSight(toast);
    toast.announcement = announce(kind, title, message);
    resume(toast);
  }

  // The symbol only adorns: the title and the message say what the toast says.
  function symbolHolder(symbol) {
    symbol.setAttribute('aria-hidden', 'true');
    symbol.setAttribute('focusable', 'false');
    const holder = el('div', 'ntf-symbol');
    holder.appendChild(symbol);
    return holder;
  }

  // The head (title, the settings' badge, the close button) over the message.
  function toastBody(title, message, own) {
    const body = el('div', 'ntf-body');
    const head = el('div', 'ntf-head');
    head.appendChild(el('strong', 'ntf-title', title));
    if (own.badgeText) {
      const badge = el('span', 'ntf-badge', own.badgeText);
      badge.classList.add(...own.badgeClasses);
      head.appendChild(badge);
    }
    const close = el('button', 'ntf-close', '\u00d7');
    close.type = 'button';
    close.setAttribute('aria-label', 'Close');
    head.appendChild(close);
    body.appendChild(head);
    body.appendChild(el('div', 'ntf-message', message));
    return { body, close };
  }

  // A toast keeps the settings it was shown with: later set-up calls do not change it.
  function toastState(node, ticket, own) {
    return {
      node,
      container: currentContainer(),
      ticket,
      redirectUrl: safeUrl(own.redirectUrl),
      autoHide: own.autoHide,
      delay: own.delay,
      bar: null, // the time bar, when the toast hides by itself
      remaining: own.delay,
      deadline: 0,
      timer: 0,
      leaveTimer: 0,
      hovered: false,
      focused: false,
      closing: false,
      finished: false,
      listeners: new AbortController(),
      announcement: null,
    };
  }

  function timeBar(delay) {
    const bar = el('div', 'ntf-timebar');
    bar.style.animationDuration = `${delay}ms`;
    return bar;
  }

  // The pointer or the focus on a toast holds its time; a click or Enter acts on it; its close
  // button or Escape dismisses it.
  function listen(toast, close) {
    const node = toast.node;
    const signal = toast.listeners.signal;
    node.addEventListener('pointerenter', () => { toast.hovered = true; pause(toast); }, { signal });
    node.addEventListener('pointerleave', () => { toast.hovered = false; resume(toast); }, { signal });
    node.addEventListener('focusin', (e) => {
      const from = e.relatedTarget;
      if (!(from instanceof Element && from.closest('.ntf-toast'))) focusBefore = from;
      toast.focused = true;
      pause(toast);
    }, { signal });
    node.addEventListener('focusout', (e) => {
      const to = e.relatedTarget;
      // The browser takes the focus away just before it takes a focused toast out of the page; such
      // a toast still owes the focus back, so the state is read once the removal is done.
      queueMicrotask(() => {
        if (!node.isConnected) return;
        toast.focused = node.contains(to);
        resume(toast);
      });
    }, { signal });
    close.addEventListener('click', (e) => { e.stopPropagation(); dismiss(toast); }, { signal });
    node.addEventListener('click', (e) => {
      if (!close.contains(e.target)) act(toast);
    }, { signal });
    node.addEventListener('keydown', (e) => {
      if (e.target !== node) return;
      if (e.key === 'Enter') { e.preventDefault(); act(toast); }
      else if (e.key === 'Escape') { e.preventDefault(); dismiss(toast); }
    }, { signal });
  }

  // ---- its time ----
  function resume(toast) {
    if (!toast.autoHide || toast.closing || toast.timer || toast.hovered || toast.focused) return;
    toast.node.classList.remove('ntf-paused');
    toast.deadline = Date.now() + toast.remaining;
    toast.timer = setTimeout(() => { toast.timer = 0; dismiss(toast); }, toast.remaining);
  }

  function pause(toast) {
    if (!toast.autoHide || toast.closing) return;
    toast.node.classList.add('ntf-paused');
    if (!toast.timer) return;
    clearTimeout(toast.timer);
    toast.timer = 0;
    toast.remaining = Math.max(0, toast.deadline - Date.now());
  }

  // ---- out of sight ----
  // A running animation costs the browser work at every frame it draws, for every toast, seen or
  // not. So the toasts out of sight (the oldest, wrapped out of the window) keep none running, and a
  // new toast costs the same however many stand before it. The browser tells which toasts are out of
  // sight as it draws them; nothing here measures one.
  const toastOf = new WeakMap(); // node -> toast
  let sight = null;

  function watchSight(toast) {
    if (typeof IntersectionObserver !== 'function') return;
    if (!sight) sight = new IntersectionObserver(onSight);
    toastOf.set(toast.node, toast);
    sight.observe(toast.node);
  }

  function onSight(entries) {
    for (const entry of entries) {
      const toast = toastOf.get(entry.target);
      if (!toast || toast.finished) continue;
      const unseen = !entry.isIntersecting;
      if (unseen === toast.node.classList.contains('ntf-unseen')) continue;
      if (!unseen) syncTimeBar(toast);
      toast.node.classList.toggle('ntf-unseen', unseen);
    }
  }

  // A time bar that comes back into sight starts again where the toast's time stands.
  function syncTimeBar(toast) {
    if (!toast.bar) return;
    const left = toast.timer ? Math.max(0, toast.deadline - Date.now()) : toast.remaining;
    toast.bar.style.animationDelay = `${left - toast.delay}ms`;
  }

  // ---- the user's act: sends the ticket once, then the toast goes ----
  function act(toast) {
    if (toast.closing || (!toast.ticket && !toast.redirectUrl)) return;
    if (toast.ticket) {
      try {
        if (window.uni && typeof window.uni.ajaxEvent === 'function') {
          window.uni.ajaxEvent('CallBackNotify', { ticket: toast.ticket });
        } else {
          console.warn('notify: no page runtime to send the ticket to');
        }
      } catch (err) {
        console.error('notify: sending the ticket failed', err);
      }
    }
    if (toast.redirectUrl) window.open(toast.redirectUrl, '_blank', 'noopener');
    dismiss(toast);
  }

  // ---- leaving: the exit animation, then the node goes; never waits on the animation alone ----
  function dismiss(toast) {
    if (toast.closing) return;
    toast.closing = true;
    clearTimeout(toast.timer);
    toast.timer = 0;
    const node = toast.node;
    node.classList.remove('ntf-paused');
    node.classList.add('ntf-leaving');
    node.addEventListener('animationend', (e) => {
      if (e.target === node) finish(toast);
    }, { signal: toast.listeners.signal });
    toast.leaveTimer = setTimeout(() => finish(toast), LEAVE_FALLBACK_MS);
    // With reduced motion there is no exit animation at all.
    if (getComputedStyle(node).animationName === 'none') finish(toast);
  }

  function finish(toast) {
    if (toast.finished) return;
    toast.finished = true;
    toast.closing = true;
    clearTimeout(toast.timer);
    clearTimeout(toast.leaveTimer);
    toast.listeners.abort();
    if (sight) sight.unobserve(toast.node);
    const active = document.activeElement;
    const hadFocus = toast.node.contains(active) || (toast.focused && (!active || active === document.body));
    toast.node.remove();
    if (hadFocus) returnFocus();
    if (toast.announcement) toast.announcement.remove();
    toasts.delete(toast);
  }

  function returnFocus() {
    const target = focusBefore;
    focusBefore = null;
    if (target && target.isConnected && typeof target.focus === 'function') target.focus({ preventScroll: true });
  }

  // ---- the page's calls ----
  // A call made before the body exists is drawn once it does, with the icon set loaded by then.
  function notify(key, title, message) {
    const [t, m] = [text(title), text(message)];
    whenBody(() => build({ ...resolveKey(key), title: t, message: m, ticket: '' }));
  }

  function notifyWithTicket(title, message, picture, ticket) {
    const [t, m, p, k] = [text(title), text(message), text(picture), text(ticket)];
    whenBody(() => build({ kind: 'custom', symbol: pictureFor(p), title: t, message: m, ticket: k }));
  }

  // The settings both set-up calls share, as the script reads them.
  function containerSettings(delay, autoHide, redirectUrl, picture, position) {
    return {
      delay: parseDelay(delay),
      autoHide: parseAutoHide(autoHide),
      redirectUrl: text(redirectUrl),
      picture: text(picture),
      position: parsePosition(position),
    };
  }

  function initNotify(delay, autoHide, redirectUrl, picture, position) {
    configure(containerSettings(delay, autoHide, redirectUrl, picture, position));
  }

  function initNotifyBadge(delay, autoHide, redirectUrl, picture, badgeText, badgeClass, position) {
    configure({
      ...containerSettings(delay, autoHide, redirectUrl, picture, position),
      badgeText: text(badgeText),
      badgeClasses: parseClasses(badgeClass),
    });
  }

  window.notify = notify;
  window.notifyWithTicket = notifyWithTicket;
  window.initNotify = initNotify;
  window.initNotifyBadge = initNotifyBadge;

  whenBody(() => {
    liveRegion('info');
    liveRegion('error');
  });
})();
