/*
 * The framework's browser runtime.
 *
 * The server's first page calls uni.start(boot) with the session id, the page description, the
 * session's own state, the script queued while the page was made, and the connection-failure texts.
 * The runtime then
 *   - draws the form as a desktop-like window: title bar with the caption, client area of the given
 *     size, every control at its place (aligned controls laid out as the desktop does: alTop,
 *     alBottom, alLeft, alRight, then alClient), in tab order so that Tab walks the form as it should;
 *   - sends every click of a bound button, and every Ajax event that a client script raises through
 *     uni.ajaxEvent, as one POST to /uni/event carrying the values of all fields at that moment;
 *     one request at a time, later events wait in a queue, so the server sees them in order;
 *   - runs the script of each answer, moves the focus where the server asks (X-Uni-Focus), and shows
 *     message pages (X-Uni-Page) in place of the application;
 *   - retries a request that does not reach the server, with capped exponential back-off and jitter,
 *     and shows the connection-failure texts once the failure has lasted past a short grace period.
 *
 * Plain JavaScript without dependencies: it loads before jQuery and Bootstrap. Every class it uses
 * begins with "uni-"; every text goes into the page as textContent, never as markup.
 */
(() => {
  'use strict';

  const OPTIONS = {
    eventPath: '/uni/event',
    confirmPath: '/uni/confirm',
    // A failure shorter than this shows nothing.
    failureGraceMs: 500,
    // Retry delays: the first, doubled after each failure up to the cap; each drawn from its upper half.
    retryFirstMs: 200,
    retryCapMs: 5000,
    retryStatuses: [502, 503, 504],
    comboVisibleItems: 10,
    // A label names the field it stands beside: on the field's row, at most this far to its left,
    // or just above it, starting where the field starts.
    labelGapPx: 40,
    labelAbovePx: 12,
    labelAlignPx: 4,
  };

  // ---- small helpers

  // Makes an element with the given classes, text (as textContent) and attributes.
  function el(tag, className, text, attrs) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined && text !== null) e.textContent = text;
    if (attrs) for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    return e;
  }

  // Lower case for the letters of ASCII and of the Latin-1 supplement only, the server's rule
  // for matching a typed text to a list item (toLowerCase would fold far more, e.g. the Kelvin sign).
  function foldCase(s) {
    return String(s).replace(/[A-Z\u00C0-\u00D6\u00D8-\u00DE]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));
  }

  function px(e, box) {
    e.style.left = box.left + 'px';
    e.style.top = box.top + 'px';
    e.style.width = box.width + 'px';
    e.style.height = box.height + 'px';
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // ---- state of the page

  const page = {
    session: null,
    form: null,
    messages: {connectionError: 'Connection Error', retrying: 'Retrying...'},
    limits: null, // what the server refuses of an event: {body, texts, params, fields: {name: characters}}
    windowEl: null,
    captionEl: null,
    controls: new Map(), // name -> {desc, el, focusEl, read()}
    imageLists: new Map(), // name -> [picture URL]
    over: false, // a message page has replaced the application
    listeners: new AbortController(),
  };

  // ---- layout

  // Places the children of one parent in its client area, as the desktop does: the aligned ones
  // take their band off the remaining area in the order alTop, alBottom, alLeft, alRight, alClient;
  // the others keep their stored place.
  function layout(children, width, height) {
    const area = {left: 0, top: 0, right: width, bottom: height};
    const boxes = new Map();
    for (const c of children)
      boxes.set(c, {left: c.left || 0, top: c.top || 0, width: c.width || 0, height: c.height || 0});
    for (const align of ['alTop', 'alBottom', 'alLeft', 'alRight', 'alClient']) {
      for (const c of children) {
        if (c.align !== align) continue;
        const b = boxes.get(c);
        const w = area.right - area.left;
        const h = area.bottom - area.top;
        if (align === 'alTop') { Object.assign(b, {left: area.left, top: area.top, width: w}); area.top += b.height; }
        if (align === 'alBottom') { Object.assign(b, {left: area.left, top: area.bottom - b.height, width: w}); area.bottom -= b.height; }
        if (align === 'alLeft') { Object.assign(b, {left: area.left, top: area.top, height: h}); area.left += b.width; }
        if (align === 'alRight') { Object.assign(b, {left: area.right - b.width, top: area.top, height: h}); area.right -= b.width; }
        if (align === 'alClient') Object.assign(b, {left: area.left, top: area.top, width: w, height: h});
      }
    }
    return boxes;
  }

  // ---- names for assistive technology, from what the page description already holds

  // The words of a control's own name without its lower-case kind prefix: "btnWebsite" -> "Website".
  function nameWords(name) {
    return String(name || '').replace(/^[a-z]+(?=[A-Z])/, '')
      .replace(/([a-z])([A-Z0-9])/g, '$1 $2').replace(/([0-9])([A-Za-z])/g, '$1 $2').trim();
  }

  // The label standing beside a field in its parent: the nearest control to the field's left on its
  // row when that is a label, or else a label just above the field's left edge.
  function labelBeside(desc) {
    const parent = desc.parent || page.form.name;
    const others = (page.form.controls || []).filter((c) => c !== desc && MAKERS[c.kind] && (c.parent || page.form.name) === parent);
    const right = (c) => (c.left || 0) + (c.width || 0);
    const bottom = (c) => (c.top || 0) + (c.height || 0);
    const left = desc.left || 0;
    const top = desc.top || 0;
    let nearest = null;
    for (const c of others) {
      const onRow = (c.top || 0) < bottom(desc) && bottom(c) > top;
      if (onRow && right(c) <= left && (!nearest || right(c) > right(nearest))) nearest = c;
    }
    if (nearest && nearest.kind === 'TUniLabel' && left - right(nearest) <= OPTIONS.labelGapPx) return nearest;
    return others.find((c) => c.kind === 'TUniLabel' && Math.abs((c.left || 0) - left) <= OPTIONS.labelAlignPx &&
      top - bottom(c) >= 0 && top - bottom(c) <= OPTIONS.labelAbovePx) || null;
  }

  const labelId = (name) => 'uni-label-' + name;

  // A field's name: the label beside it, else its placeholder, else its hint, else its own name.
  function nameField(input, desc) {
    const label = labelBeside(desc);
    if (label) input.setAttribute('aria-labelledby', labelId(label.name));
    else if (!desc.emptyText) input.setAttribute('aria-label', desc.hint || nameWords(desc.name));
  }

  // ---- controls

  function makeButton(desc) {
    const button = el('button', 'uni-button', null, {type: 'button'});
    if (desc.default) button.classList.add('uni-button-default');
    const pictures = page.imageLists.get(desc.images);
    const picture = pictures && pictures[desc.imageIndex];
    if (picture) button.append(el('img', 'uni-button-picture', null, {src: picture, alt: '', draggable: 'false'}));
    if (desc.caption) button.append(el('span', 'uni-button-caption', desc.caption));
    if (desc.showHint && desc.hint) button.title = desc.hint;
    // A button that shows only a picture is named by its hint, or else by its own name.
    if (!desc.caption) button.setAttribute('aria-label', desc.hint || nameWords(desc.name));
    const bound = (desc.events && desc.events.OnClick) || (desc.modalResult && desc.modalResult !== 0);
    // A native button presses on a click, on Enter and on Space alike.
    if (bound) button.addEventListener('click', () => enqueue({c: desc.name, e: 'click'}));
    return {el: button, focusEl: button, read: null};
  }

  function makeLabel(desc) {
    return {el: el('div', 'uni-label', desc.caption || '', {id: labelId(desc.name)}), focusEl: null, read: null};
  }

  function makePanel() {
    return {el: el('div', 'uni-panel'), focusEl: null, read: null};
  }

  function makeEdit(desc) {
    const box = el('div', 'uni-edit');
    const input = el('input', 'uni-input', null, {type: 'text', autocomplete: 'off', spellcheck: 'false'});
    input.value = desc.text || '';
    if (desc.emptyText) input.placeholder = desc.emptyText;
    nameField(input, desc);
    box.append(input);
    return {el: box, focusEl: input, read: () => input.value};
  }

  function makeCheckBox(desc) {
    const label = el('label', 'uni-checkbox');
    const input = el('input', 'uni-checkbox-input', null, {type: 'checkbox'});
    input.checked = !!desc.checked;
    label.append(input, el('span', 'uni-checkbox-caption', desc.caption || ''));
    return {el: label, focusEl: input, read: () => input.checked};
  }

  function makeSpinEdit(desc) {
    const box = el('div', 'uni-spin');
    const input = el('input', 'uni-input', null, {type: 'text', inputmode: 'numeric', autocomplete: 'off', spellcheck: 'false'});
    input.value = String(desc.value ?? 0);
    const min = desc.minValue ?? 0;
    const max = desc.maxValue ?? 0;
    // The box holds whatever the user types; only the up and down steps read it as a number.
    const step = (delta) => {
      const n = parseInt(input.value, 10);
      let v = Number.isNaN(n) ? min : n + delta;
      v = Math.min(max, Math.max(min, v));
      input.value = String(v);
      input.dispatchEvent(new Event('input', {bubbles: true}));
    };
    const buttons = el('div', 'uni-spin-buttons');
    for (const [cls, delta] of [['uni-spin-up', 1], ['uni-spin-down', -1]]) {
      const b = el('div', 'uni-spin-button ' + cls, null, {'aria-hidden': 'true'});
      b.addEventListener('mousedown', (ev) => { ev.preventDefault(); input.focus(); step(delta); });
      buttons.append(b);
    }
    input.addEventListener('keydown', (ev) => {
      if (ev.key === 'ArrowUp' || ev.key === 'ArrowDown') { ev.preventDefault(); step(ev.key === 'ArrowUp' ? 1 : -1); }
    });
    input.setAttribute('role', 'spinbutton');
    nameField(input, desc);
    box.append(input, buttons);
    return {el: box, focusEl: input, read: () => input.value};
  }

  // An editable list: a text box with a trigger and a drop-down list drawn here, so that every item
  // shows, unfiltered, and a picked item becomes the text exactly as stored, trailing blanks included.
  // The focus stays in the text box; the item it points at is its active descendant.
  function makeComboBox(desc) {
    const items = desc.items || [];
    const box = el('div', 'uni-combo');
    const input = comboInput(desc, items);
    const trigger = el('div', 'uni-combo-trigger', null, {'aria-hidden': 'true'});
    box.append(input, trigger);
    const drop = dropDown(desc.name, box, input, items);

    trigger.addEventListener('mousedown', (ev) => {
      ev.preventDefault();
      input.focus();
      if (drop.isOpen()) drop.close(); else drop.open();
    });
    input.addEventListener('blur', drop.close);
    input.addEventListener('keydown', (ev) => comboKey(ev, drop, items.length));
    window.addEventListener('resize', drop.close, {signal: page.listeners.signal});
    return {el: box, focusEl: input, read: () => input.value};
  }

  const comboListId = (name) => 'uni-list-' + name;

  function comboInput(desc, items) {
    const input = el('input', 'uni-input', null, {
      type: 'text', autocomplete: 'off', spellcheck: 'false', role: 'combobox', 'aria-expanded': 'false',
      'aria-controls': comboListId(desc.name), 'aria-autocomplete': 'none',
    });
    nameField(input, desc);
    input.value = desc.itemIndex >= 0 && desc.itemIndex < items.length ? items[desc.itemIndex] : (desc.text || '');
    return input;
  }

  // The list of a combo box, in the document only while it is open; opened, it points at the item
  // equal to the text, letter case ignored.
  function dropDown(name, box, input, items) {
    const listId = comboListId(name);
    let list = null;
    let active = -1;

    const mark = (i) => {
      if (!list) return;
      const rows = list.children;
      if (active >= 0 && rows[active]) {
        rows[active].classList.remove('uni-combo-active');
        rows[active].setAttribute('aria-selected', 'false');
      }
      active = i;
      if (active >= 0 && rows[active]) {
        rows[active].classList.add('uni-combo-active');
        rows[active].setAttribute('aria-selected', 'true');
        rows[active].scrollIntoView({block: 'nearest'});
        input.setAttribute('aria-activedescendant', rows[active].id);
      } else {
        input.removeAttribute('aria-activedescendant');
      }
    };
    const close = () => {
      if (!list) return;
      list.remove();
      list = null;
      active = -1;
      input.setAttribute('aria-expanded', 'false');
      input.removeAttribute('aria-activedescendant');
    };
    const pick = (i) => {
      input.value = items[i];
      input.dispatchEvent(new Event('input', {bubbles: true}));
      close();
    };
    const row = (item, i) => {
      const r = el('div', 'uni-combo-item', item, {role: 'option', id: `${listId}-${i}`, 'aria-selected': 'false'});
      r.addEventListener('mousedown', (ev) => ev.preventDefault()); // keep the focus in the box
      r.addEventListener('click', () => pick(i));
      r.addEventListener('mousemove', () => { if (active !== i) mark(i); });
      return r;
    };
    const open = () => {
      if (list || !items.length) return;
      list = el('div', 'uni-combo-list', null, {role: 'listbox', id: listId, 'data-uni-list': name});
      const labelledBy = input.getAttribute('aria-labelledby');
      if (labelledBy) list.setAttribute('aria-labelledby', labelledBy);
      else list.setAttribute('aria-label', input.getAttribute('aria-label') || '');
      items.forEach((item, i) => list.append(row(item, i)));
      placeBelow(list, box);
      document.body.append(list);
      input.setAttribute('aria-expanded', 'true');
      const typed = foldCase(input.value);
      mark(items.findIndex((item) => foldCase(item) === typed));
    };
    return {isOpen: () => list !== null, active: () => active, open, close, mark, pick};
  }

  // The list stands in the body, where no parent clips it, just below the box and at least as wide.
  function placeBelow(list, box) {
    const r = box.getBoundingClientRect();
    list.style.left = r.left + window.scrollX + 'px';
    list.style.top = r.bottom + window.scrollY + 'px';
    list.style.minWidth = r.width + 'px';
    list.style.maxHeight = OPTIONS.comboVisibleItems * 17 + 2 + 'px';
  }

  // Closed, the arrows and F4 open the list; open, the arrows move through it, Enter picks the item
  // pointed at, and Escape, F4 and Tab close it.
  function comboKey(ev, drop, count) {
    const down = ev.key === 'ArrowDown';
    if (!drop.isOpen()) {
      if (down || ev.key === 'ArrowUp' || ev.key === 'F4') { ev.preventDefault(); drop.open(); }
      return;
    }
    const active = drop.active();
    if (down || ev.key === 'ArrowUp') {
      ev.preventDefault();
      const next = active < 0 ? (down ? 0 : count - 1) : active + (down ? 1 : -1);
      drop.mark(Math.max(0, Math.min(count - 1, next)));
    } else if (ev.key === 'Enter') {
      ev.preventDefault();
      if (active >= 0) drop.pick(active); else drop.close();
    } else if (ev.key === 'Escape' || ev.key === 'F4' || ev.key === 'Tab') {
      if (ev.key !== 'Tab') ev.preventDefault();
      drop.close();
    }
  }

  const MAKERS = {
    TUniButton: makeButton,
    TUniLabel: makeLabel,
    TUniContainerPanel: makePanel,
    TUniEdit: makeEdit,
    TUniSpinEdit: makeSpinEdit,
    TUniCheckBox: makeCheckBox,
    TUniComboBox: makeComboBox,
  };

  // ---- the form

  function buildForm(form) {
    const win = el('div', 'uni-window', null, {'data-uni': form.name, role: 'dialog', 'aria-labelledby': 'uni-window-caption'});
    win.style.left = (form.left || 0) + 'px';
    win.style.top = (form.top || 0) + 'px';
    const title = el('div', 'uni-window-title');
    page.captionEl = el('span', 'uni-window-caption', form.caption || '', {id: 'uni-window-caption'});
    title.append(page.captionEl);
    const client = el('div', 'uni-window-client');
    client.style.width = form.clientWidth + 'px';
    client.style.height = form.clientHeight + 'px';
    win.append(title, client);

    const all = form.controls || [];
    for (const c of all)
      if (c.kind === 'TUniNativeImageList') page.imageLists.set(c.name, c.images || []);
    const visual = all.filter((c) => MAKERS[c.kind]);
    const children = new Map([[form.name, []]]);
    for (const c of visual) children.set(c.name, []);
    for (const c of visual) {
      const parent = children.get(c.parent || form.name);
      if (parent) parent.push(c);
      else console.error('uni: control', c.name, 'names an unknown parent', c.parent);
    }

    // Children go into their parent in tab order, so that the document order is the focus order.
    const place = (parentName, container, width, height) => {
      const kids = children.get(parentName);
      const boxes = layout(kids, width, height);
      const ordered = kids.map((c, i) => [c, i]).sort((a, b) => (a[0].tabOrder ?? 0) - (b[0].tabOrder ?? 0) || a[1] - b[1]);
      for (const [c] of ordered) {
        const made = MAKERS[c.kind](c);
        const box = boxes.get(c);
        made.el.classList.add('uni-control');
        made.el.setAttribute('data-uni', c.name);
        px(made.el, box);
        container.append(made.el);
        page.controls.set(c.name, {desc: c, ...made});
        if (children.get(c.name).length) place(c.name, made.el, box.width, box.height);
      }
    };
    place(form.name, client, form.clientWidth, form.clientHeight);
    return win;
  }

  function setCaption(caption) {
    const text = String(caption ?? '');
    page.captionEl.textContent = text;
    document.title = text.trim() === '' ? '' : text;
  }

  // The values of every field at this moment, by control name: the server marks the fields in
  // the page description.
  function fields() {
    const f = {};
    for (const [name, c] of page.controls) if (c.desc.field && c.read) f[name] = c.read();
    return f;
  }

  // ---- events

  const queue = [];
  let sending = false;
  let sequence = 0;

  function enqueue(event) {
    if (page.over || !page.session) return;
    event.f = fields(); // the fields as they are when the event happens, not when it is sent
    queue.push(event);
    pump();
  }

  async function pump() {
    if (sending) return;
    sending = true;
    try {
      while (queue.length && !page.over) {
        const event = queue.shift();
        const body = JSON.stringify({s: page.session, n: sequence + 1, ...event});
        if (refusedHere(event, body)) continue;
        const reply = await deliver(body);
        // A refusal made before the server read the event leaves its number to the next one.
        if (reply.headers.get('X-Uni-Sequence') !== 'unused') sequence += 1;
        await answer(reply);
      }
    } finally {
      sending = false;
    }
  }

  // Characters as the server counts them: code points.
  const characters = (text) => [...text].length;

  // What the server would refuse is not sent: the user is told in the platform's alert, with the
  // focus on the field at fault once the alert closes, and the page goes on as it was.
  function refusedHere(event, body) {
    const limits = page.limits;
    if (!limits) return false;
    const refuse = (text, name) => {
      const c = name && page.controls.get(name);
      if (c && c.focusEl) c.focusEl.focus();
      uni.showError(text);
      return true;
    };
    let total = 0;
    for (const [name, value] of Object.entries(event.f || {})) {
      const most = limits.fields && limits.fields[name];
      if (!most || typeof value !== 'string') continue;
      const n = characters(value);
      if (n > most) return refuse(`This text is too long: at most ${most} characters.`, name);
      total += n;
    }
    if (total > limits.texts) return refuse(`The texts typed in the page are too long together: at most ${limits.texts} characters.`);
    let params = 0;
    for (const [k, v] of Object.entries(event.p || {})) params += characters(k) + characters(v);
    if (params > limits.params || new TextEncoder().encode(body).length > limits.body) {
      console.error(`uni: the event ${event.a || event.e} is too large to be sent`);
      return true;
    }
    return false;
  }

  // Sends one body until the server answers it; gives {status, headers, text}.
  async function deliver(body) {
    let delay = OPTIONS.retryFirstMs;
    let failure = null;
    try {
      for (;;) {
        try {
          const res = await fetch(OPTIONS.eventPath, {
            method: 'POST', headers: {'Content-Type': 'application/json'}, body,
            cache: 'no-store', credentials: 'same-origin',
          });
          if (!OPTIONS.retryStatuses.includes(res.status))
            return {status: res.status, headers: res.headers, text: await res.text()};
        } catch (e) {
          // no answer: the network failed, or the answer broke off; try again below
        }
        if (!failure) failure = setTimeout(showFailure, OPTIONS.failureGraceMs);
        await sleep(delay / 2 + Math.random() * (delay / 2));
        delay = Math.min(delay * 2, OPTIONS.retryCapMs);
      }
    } finally {
      clearTimeout(failure);
      hideFailure();
    }
  }

  function answer({status, headers, text}) {
    const pageKind = headers.get('X-Uni-Page');
    if (pageKind) return showPage(text);
    if (status < 200 || status >= 300) {
      console.error(`uni: the server refused the event (${status}): ${text}`);
      return;
    }
    const focus = headers.get('X-Uni-Focus');
    if (focus) {
      const c = page.controls.get(focus);
      if (c && c.focusEl) c.focusEl.focus();
    }
    run(text);
  }

  // Runs script text from the server with `this` the window, as the page's scripts expect.
  function run(text) {
    if (!text || !text.trim()) return;
    try {
      new Function(text).call(window);
    } catch (e) {
      console.error('uni: the script of the answer failed:', e);
    }
  }

  // A message page ends the application: it takes the document's place and nothing more is sent.
  function showPage(html) {
    page.over = true;
    queue.length = 0;
    page.listeners.abort();
    document.open();
    document.write(html);
    document.close();
  }

  // ---- connection failure

  let failureEl = null;
  let failureInert = []; // what the overlay made inert, to be given back when it goes

  function showFailure() {
    if (failureEl || page.over) return;
    failureEl = el('div', 'uni-failure', null, {role: 'alert'});
    const box = el('div', 'uni-failure-box');
    box.append(el('div', 'uni-spinner'),
      el('div', 'uni-failure-error', page.messages.connectionError),
      el('div', 'uni-failure-retry', page.messages.retrying));
    failureEl.append(box);
    // Nothing behind the overlay takes input while it shows: its events would queue up unseen.
    failureInert = [...document.body.children].filter((e) => !e.inert);
    for (const e of failureInert) e.inert = true;
    document.body.append(failureEl);
  }

  function hideFailure() {
    if (failureEl) failureEl.remove();
    failureEl = null;
    for (const e of failureInert) e.inert = false;
    failureInert = [];
  }

  // ---- message boxes

  let modalCount = 0;

  function messageBox(title, text, kind) {
    const previous = document.activeElement;
    const mask = el('div', 'uni-modal-mask');
    const box = el('div', 'uni-msgbox' + (kind ? ' uni-msgbox-' + kind : ''), null, {role: 'alertdialog', 'aria-modal': 'true'});
    const head = el('div', 'uni-window-title');
    head.append(el('span', 'uni-window-caption', title));
    // Line breaks of every kind show as line breaks; the text stays text.
    const body = el('div', 'uni-msgbox-text', String(text ?? '').replace(/\r\n?/g, '\n'));
    const foot = el('div', 'uni-msgbox-buttons');
    const ok = el('button', 'uni-button uni-button-default uni-msgbox-ok', null, {type: 'button'});
    ok.append(el('span', 'uni-button-caption', 'OK'));
    foot.append(ok);
    box.append(head, body, foot);
    mask.append(box);

    const close = () => {
      mask.remove();
      modalCount -= 1;
      if (modalCount === 0 && page.windowEl) page.windowEl.inert = false;
      if (previous && previous.isConnected && typeof previous.focus === 'function') previous.focus();
    };
    ok.addEventListener('click', close);
    box.addEventListener('keydown', (ev) => {
      if (ev.key === 'Escape') { ev.preventDefault(); close(); }
      if (ev.key === 'Tab') { ev.preventDefault(); ok.focus(); } // the box keeps the focus while open
    });
    modalCount += 1;
    if (page.windowEl) page.windowEl.inert = true;
    document.body.append(mask);
    ok.focus();
  }

  // ---- the calls the page offers

  const uni = {
    start(boot) {
      page.session = boot.session;
      // The page is taken up by a browser: its session now counts as a visitor's. Nothing waits
      // for the answer; should it be lost, the first event says the same. The empty answer is
      // read all the same: a body left unread ends its request as aborted.
      fetch(OPTIONS.confirmPath, {method: 'POST', body: page.session, keepalive: true})
        .then((r) => r.text())
        .catch(() => {});
      page.form = boot.form;
      if (boot.messages) Object.assign(page.messages, boot.messages);
      if (boot.limits) page.limits = boot.limits;
      document.body.classList.add('uni-body');
      page.windowEl = buildForm(boot.form);
      document.body.append(page.windowEl);
      setCaption(boot.state && 'caption' in boot.state ? boot.state.caption : boot.form.caption);
      run(boot.script);
    },
    ajaxEvent(name, params) {
      const p = {};
      for (const [k, v] of Object.entries(params || {})) p[k] = String(v ?? '');
      enqueue({c: page.form ? page.form.name : '', e: 'ajax', a: String(name), p});
    },
    showMessage(title, text) {
      messageBox(String(title ?? ''), text);
    },
    showError(text) {
      messageBox('Error', text, 'error');
    },
  };

  window.uni = uni;
})();

// The head's files that failed to load (an unreachable host, a failed integrity check). Errors of
// elements do not bubble, so they are caught on their way down; /uni/fallback.js, placed after a
// public file, asks here whether that file came.
(() => {
  'use strict';
  const failed = new WeakSet();
  window.addEventListener('error', (e) => {
    if (e.target instanceof HTMLScriptElement || e.target instanceof HTMLLinkElement) failed.add(e.target);
  }, true);
  window.uni.loadFailed = (element) => failed.has(element);
})();
