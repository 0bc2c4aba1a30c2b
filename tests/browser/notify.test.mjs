// The toast scripts in the real page: notify, notifyWithTicket, initNotify, initNotifyBadge, the
// removal of the container, the ticket callback and the sound plug-in. The scripts are called the
// way the server's answers call them (page.evaluate runs the same texts).
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {artifactsDir, startApp, field} from './fixture.mjs';
import {
  BOOTSTRAP_OWNED, BRAND_NAMES, ICON_NAMES, SOUND_NAMES, drainEvents, installSpies, readToasts, settled,
  tickets, toastTitled,
} from './notify-helpers.mjs';

let app;
before(async () => {
  app = await startApp();
  fs.mkdirSync(artifactsDir, {recursive: true});
});
after(async () => { await app?.close(); });

async function openPage({reducedMotion = 'no-preference'} = {}) {
  const page = await app.newPage({
    init: async (p) => {
      await p.emulateMedia({reducedMotion});
      await p.addInitScript(installSpies);
    },
  });
  return page;
}

const shot = (page, name) => page.screenshot({path: path.join(artifactsDir, `notify-${name}.png`)});
const removeAll = (page) => page.evaluate('$(".toast-container" ).detach();');
const pendingTimers = (page) => page.evaluate(() => [...window.__timers.values()]);

describe('notify keys', () => {
  const cases = [
    // key, what the toast shows beside its text
    {key: 'info', symbol: 'svg', accent: 'rgb(23, 162, 184)'},
    {key: 'warning', symbol: 'svg', accent: 'rgb(255, 193, 7)'},
    {key: 'success', symbol: 'svg', accent: 'rgb(40, 167, 69)'},
    {key: 'error', symbol: 'svg', accent: 'rgb(220, 53, 69)'},
    {key: 'other', symbol: 'svg', accent: 'rgb(108, 117, 125)'},
    {key: 'at', symbol: 'svg'},
    {key: 'lock-alt', symbol: 'svg'},
    {key: 'facebook', symbol: 'svg'},
    {key: 'X', symbol: 'svg'},
    {key: 'spinner', symbol: 'picture'},
    {key: 'malefemale', symbol: 'picture'},
    {key: 'unigui', symbol: 'picture'},
    {key: 'avatarsquered', symbol: 'picture'},
    {key: 'iconfontdw', symbol: 'picture'},
    {key: 'spinner fa-spin', symbol: 'svg', spin: true},
    {key: 'no-such-icon', symbol: null},
    {key: '', symbol: null},
  ];

  test('every kind of key draws a visible toast with its symbol', async () => {
    const page = await openPage();
    await page.evaluate(() => initNotify('600000', 'false', '', '', 'TopLeft'));
    for (const c of cases) {
      await page.evaluate((k) => { $('.toast-container').detach(); notify(k, `Title ${k}`, `Message ${k}`); }, c.key);
      await settled(page);
      const [t, more] = await readToasts(page);
      const name = `key "${c.key}"`;
      assert.equal(more, undefined, `${name}: more than one toast`);
      assert.equal(t.title, `Title ${c.key}`, name);
      assert.equal(t.message, `Message ${c.key}`, name);
      assert.ok(t.seen, `${name}: the toast is not visible`);
      if (c.accent) assert.equal(t.accent, c.accent, `${name}: colour`);
      if (c.symbol === null) {
        assert.equal(t.symbol, null, name);
      } else {
        assert.ok(t.symbol, `${name}: no symbol`);
        assert.equal(t.symbol.tag, 'svg', name);
        if (c.symbol === 'svg') assert.match(t.symbol.drawing, /^M/, `${name}: no drawing`);
        else assert.ok(t.symbol.parts >= 2, `${name}: empty picture`);
      }
      assert.equal(t.symbol?.spin === 'ntf-spin', Boolean(c.spin || c.key === 'spinner'), `${name}: spinning`);
    }
    // A look at them together (the viewport holds about seven).
    await page.evaluate((keys) => { $('.toast-container').detach(); for (const k of keys) notify(k, `Title ${k}`, 'Message'); },
      ['info', 'warning', 'success', 'error', 'spinner fa-spin', 'X', 'malefemale']);
    await settled(page);
    await shot(page, 'keys');
    // Bootstrap hides .toast until .show and styles .badge and .close: none of them on our nodes.
    const owned = await page.evaluate((names) =>
      [...document.querySelectorAll('.toast-container, .toast-container *')]
        .flatMap((e) => names.filter((n) => e.classList.contains(n))), BOOTSTRAP_OWNED);
    assert.deepEqual(owned, []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the page\'s own call texts work, trailing comma included', async () => {
    const page = await openPage();
    await page.evaluate(`notify("info","This is the Info BOX","I should lear CSS, HTML and JS to success in uniGUI", );
      notify("spinner fa-spin","Title of the message!","This is a sample message! Lorem ipsum!");
      notify("info","info     Message","This is a sample info    ");`);
    await settled(page);
    const shown = await readToasts(page);
    assert.deepEqual(shown.map((t) => [t.title, t.message]), [
      ['This is the Info BOX', 'I should lear CSS, HTML and JS to success in uniGUI'],
      ['Title of the message!', 'This is a sample message! Lorem ipsum!'],
      ['info     Message', 'This is a sample info    '],
    ]);
    assert.ok(shown.every((t) => t.seen && t.symbol));
    await page.close();
  });

  test('every name of the icon and brand lists has a drawing of its own', async () => {
    const page = await openPage();
    await page.evaluate(() => initNotify('600000', 'false', '', '', 'TopLeft'));
    const drawings = new Map();
    for (const name of [...ICON_NAMES, ...BRAND_NAMES]) {
      await page.evaluate((k) => { $('.toast-container').detach(); notify(k, k, ''); }, name);
      const [t] = await readToasts(page);
      assert.match(t.symbol?.drawing ?? '', /^M/, `"${name}" draws nothing`);
      drawings.set(name, t.symbol.drawing);
    }
    // Two names may share a stand-in (the free set has one inbox), but no more than that.
    assert.ok(new Set(drawings.values()).size >= drawings.size - 1, 'names drawn alike');
    assert.notEqual(drawings.get('twitter'), drawings.get('X'));
    await page.close();
  });

  test('titles, messages and badge texts are shown as text, never as markup', async () => {
    const page = await openPage();
    const markup = '<b>bold</b><img src=x onerror="window.__hit=1">';
    await page.evaluate((m) => {
      initNotifyBadge('600000', 'false', '', '', m, 'bg-info', 'TopRight');
      notify('info', m, m);
      notifyWithTicket(m, m, 'tolvenar.png', '');
    }, markup);
    await settled(page);
    for (const t of await readToasts(page)) {
      assert.equal(t.title, markup);
      assert.equal(t.message, markup);
      assert.equal(t.badge.text, markup);
      assert.ok(!t.elements.includes('b'), 'markup became an element');
    }
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    await page.close();
  });
});

describe('the container', () => {
  const EDGE = 40; // px: the container keeps a small margin to the edges it sits at
  const positions = {
    TopLeft: (r, v) => r.left <= EDGE && r.top <= EDGE,
    TopRight: (r, v) => v.width - r.right <= EDGE && r.top <= EDGE,
    BottomLeft: (r, v) => r.left <= EDGE && v.height - r.bottom <= EDGE,
    BottomRight: (r, v) => v.width - r.right <= EDGE && v.height - r.bottom <= EDGE,
    CenterBottom: (r, v) => Math.abs((r.left + r.right) / 2 - v.width / 2) <= 2 && v.height - r.bottom <= EDGE,
    CenterTop: (r, v) => Math.abs((r.left + r.right) / 2 - v.width / 2) <= 2 && r.top <= EDGE,
  };
  const setups = {
    initNotify: (p) => `initNotify ("8000", "true","", "", "${p}");`,
    initNotifyBadge: (p) => `initNotifyBadge ("8000","true","","","New","bg-info","${p}");`,
  };

  test('each position puts the container at its corner or edge', async () => {
    const page = await openPage();
    for (const [setupName, setup] of Object.entries(setups)) {
      for (const [position, fits] of Object.entries(positions)) {
        await page.evaluate(`$(".toast-container" ).detach();${setup(position)}
          notify("info","${position}","first"); notify("success","${position}","second");`);
        await settled(page);
        const {rect, viewport, count} = await page.evaluate(() => {
          const c = document.querySelectorAll('.toast-container');
          return {
            rect: c[0].getBoundingClientRect().toJSON(),
            viewport: {width: document.documentElement.clientWidth, height: document.documentElement.clientHeight},
            count: c.length,
          };
        });
        assert.equal(count, 1, `${setupName} ${position}: containers`);
        assert.ok(fits(rect, viewport), `${setupName} ${position}: container at ${JSON.stringify(rect)}`);
        if (setupName === 'initNotify') await shot(page, `position-${position}`);
      }
    }
    await page.close();
  });

  test('the container lets the pointer through, its toasts do not', async () => {
    const page = await openPage();
    await page.evaluate(() => { notify('info', 'one', ''); notify('info', 'two', ''); });
    await settled(page);
    const hits = await page.evaluate(() => {
      // a: the upper toast, b: the lower one
      const [a, b] = [...document.querySelectorAll('.toast-container > *')]
        .sort((x, y) => x.getBoundingClientRect().top - y.getBoundingClientRect().top);
      const ra = a.getBoundingClientRect();
      const rb = b.getBoundingClientRect();
      const x = ra.left + ra.width / 2;
      const inGap = document.elementFromPoint(x, (ra.bottom + rb.top) / 2);
      const onToast = document.elementFromPoint(x, ra.top + ra.height / 2);
      return {gapIsContainer: Boolean(inGap?.closest('.toast-container')), toastHit: a.contains(onToast), gap: rb.top - ra.bottom};
    });
    assert.ok(hits.gap > 0, 'no gap between the toasts to test');
    assert.equal(hits.gapIsContainer, false);
    assert.equal(hits.toastHit, true);
    await page.close();
  });

  test('toasts stand above the page\'s message box', async () => {
    const page = await openPage();
    await page.evaluate(() => { uni.showMessage('Title', 'A message box'); notify('warning', 'over the box', ''); });
    await settled(page);
    const [t] = await readToasts(page);
    assert.ok(t.seen, 'the toast is covered');
    await page.close();
  });

  test('the badge shows its text with its class, and a setup without badge drops it', async () => {
    const page = await openPage();
    const badges = [
      ['bg-info', 'rgb(23, 162, 184)'], ['bg-danger', 'rgb(220, 53, 69)'],
      ['bg-warning', 'rgb(255, 193, 7)'], ['bg-success', 'rgb(40, 167, 69)'],
    ];
    for (const [cls, background] of badges) {
      await page.evaluate(`initNotifyBadge ("8000","true","","","New ${cls}","${cls}","TopRight");
        notify("info","badge ${cls}","");`);
      await settled(page);
      const t = (await readToasts(page)).at(-1);
      assert.equal(t.badge?.text, `New ${cls}`, cls);
      assert.ok(t.badge.classes.split(' ').includes(cls), cls);
      assert.equal(t.badge.background, background, cls);
    }
    await shot(page, 'badges');
    await page.evaluate(`initNotify ("8000", "true","", "", "TopRight"); notify("info","no badge","");`);
    assert.equal((await readToasts(page)).at(-1).badge, null);
    await page.close();
  });

  test('a further setup while the container stands governs the toasts that follow', async () => {
    const page = await openPage();
    await page.evaluate(`initNotify ("600000", "false","", "", "TopRight"); notify("info","before","");
      initNotifyBadge ("600000","false","","","Hot","bg-danger","BottomLeft"); notify("info","after","");`);
    await settled(page);
    const shown = await readToasts(page);
    assert.deepEqual(shown.map((t) => [t.title, t.badge?.text ?? null]), [['before', null], ['after', 'Hot']]);
    const rect = await page.evaluate(() => document.querySelector('.toast-container').getBoundingClientRect().toJSON());
    assert.ok(rect.left <= 40, 'the container did not move to the left');
    await page.close();
  });

  test('a toast before any setup shows with the defaults: top right, 8000 ms, hiding by itself', async () => {
    const page = await openPage();
    // A page with the same head as the application's but no start-up call: notify runs first,
    // even before the body exists.
    const head = await page.evaluate(() => [...document.head.querySelectorAll('link[rel=stylesheet], script[src]')]
      .filter((e) => !/\/uni\//.test(e.href || e.src)).map((e) => e.outerHTML).join('\n'));
    const early = head.replace(/(<script[^>]*notify\.js[^>]*><\/script>)/,
      '$1<script>notify("info","early","before the body");</script>');
    assert.notEqual(early, head, 'the page has no notify.js');
    const blank = `${app.server.origin}/files/notify-blank.html`;
    await page.route(blank, (route) => route.fulfill({contentType: 'text/html',
      body: `<!DOCTYPE html><html><head><meta charset="utf-8">${early}</head><body></body></html>`}));
    await page.goto(blank);
    await page.locator('.ntf-title', {hasText: 'early'}).waitFor();
    await settled(page);
    const [t] = await readToasts(page);
    assert.ok(t.seen && t.symbol, 'the early toast is not drawn with its symbol');
    const rect = await page.evaluate(() => document.querySelector('.toast-container').getBoundingClientRect().toJSON());
    const width = await page.evaluate(() => document.documentElement.clientWidth);
    assert.ok(width - rect.right <= 40 && rect.top <= 40, `not at the top right: ${JSON.stringify(rect)}`);
    assert.ok((await pendingTimers(page)).includes(8000), 'no 8000 ms timer');
    await page.close();
  });
});

describe('hiding and removal', () => {
  test('auto-hide removes a toast after the delay; "false" keeps it', async () => {
    const page = await openPage();
    await page.evaluate(`initNotify ("200", "false","", "", "TopRight"); notify("info","stays","");
      initNotify ("200", "true","", "", "TopRight"); notify("info","goes","");`);
    // "stays" was shown before "goes", with the same delay: once "goes" has gone, its time is over too.
    await toastTitled(page, 'goes').waitFor({state: 'detached'});
    assert.deepEqual((await readToasts(page)).map((t) => t.title), ['stays']);
    await page.close();
  });

  for (const how of ['pointer', 'focus']) {
    test(`the timer waits while the ${how} is on the toast, and runs on after`, async () => {
      // Without motion the toast stands still at once, so the pointer reaches it well within the delay.
      const page = await openPage({reducedMotion: 'reduce'});
      await field(page, 'edTitle').focus();
      // The witness has the same delay and comes with the held toast: once it has gone, the held
      // toast's time is over. It comes last, so that it stands above the held one from the start.
      await page.evaluate(`initNotify ("1500", "true","", "", "TopRight"); notify("info","held","");
        notify("info","witness","");`);
      const held = toastTitled(page, 'held');
      if (how === 'pointer') await held.hover();
      else await held.focus();
      await toastTitled(page, 'witness').waitFor({state: 'detached'});
      assert.equal(await held.count(), 1, 'the held toast went while held');
      if (how === 'pointer') await page.mouse.move(5, 590);
      else await field(page, 'edTitle').focus();
      await held.waitFor({state: 'detached'});
      await page.close();
    });
  }

  test('showing and hiding toasts never moves the focus', async () => {
    const page = await openPage();
    await field(page, 'edTitle').focus();
    await page.evaluate(`initNotify ("200", "true","", "", "TopRight");
      notify("error","one",""); notifyWithTicket("two","","tolvenar.png","T-1");`);
    await settled(page);
    const focusedName = () => page.evaluate(() => document.activeElement?.closest('[data-uni]')?.dataset.uni);
    assert.equal(await focusedName(), 'edTitle');
    await page.locator('.toast-container > *').first().waitFor({state: 'detached'});
    await page.locator('.toast-container > *').first().waitFor({state: 'detached'});
    assert.equal(await focusedName(), 'edTitle');
    await page.close();
  });

  for (const reducedMotion of ['no-preference', 'reduce']) {
    test(`the close control removes the toast and all it holds (${reducedMotion} motion)`, async () => {
      const page = await openPage({reducedMotion});
      const baseline = await pendingTimers(page);
      await page.evaluate(`initNotify ("60000", "true","", "", "TopRight"); notifyWithTicket("closing","","","T-2");`);
      await page.locator('.ntf-close').click();
      await toastTitled(page, 'closing').waitFor({state: 'detached'});
      assert.deepEqual(await pendingTimers(page), baseline, 'timers left behind');
      assert.equal(await page.evaluate(() => document.querySelector('.ntf-live-polite').childElementCount), 0);
      await drainEvents(page);
      assert.deepEqual(tickets(page), [], 'the close control sent the ticket');
      await page.close();
    });
  }

  test('removal takes the container and every toast; the next toast gets a new container', async () => {
    const page = await openPage();
    const baseline = await pendingTimers(page);
    await page.evaluate(`initNotifyBadge ("60000","true","","","Hot","bg-danger","BottomLeft");
      notify("info","a",""); notify("error","b",""); notifyWithTicket("c","","mirvo_young.png","T-3");
      initNotify ("60000", "false","", "", "CenterBottom"); notify("success","d","");`);
    await settled(page);
    assert.equal((await readToasts(page)).length, 4);
    await removeAll(page);
    const left = await page.evaluate(() => ({
      containers: document.querySelectorAll('.toast-container').length,
      toasts: document.querySelectorAll('.ntf-toast').length,
      live: [...document.querySelectorAll('.ntf-live')].map((r) => r.childElementCount),
    }));
    assert.deepEqual(left, {containers: 0, toasts: 0, live: [0, 0]});
    assert.deepEqual(await pendingTimers(page), baseline, 'timers left behind');

    // The latest settings were CenterBottom without a badge, auto-hide off.
    await page.evaluate('notify("info","after removal","");');
    await settled(page);
    const [t] = await readToasts(page);
    assert.ok(t.seen);
    assert.equal(t.badge, null);
    const rect = await page.evaluate(() => document.querySelector('.toast-container').getBoundingClientRect().toJSON());
    const vw = await page.evaluate(() => document.documentElement.clientWidth);
    assert.ok(Math.abs((rect.left + rect.right) / 2 - vw / 2) <= 2, 'the new container is not centred');
    assert.ok(!(await pendingTimers(page)).includes(60000), 'auto-hide should be off');
    await drainEvents(page);
    assert.deepEqual(tickets(page), [], 'the removal sent a ticket');
    await page.close();
  });

  test('the bridge\'s removal and setup in one script leave one fresh container', async () => {
    const page = await openPage();
    await page.evaluate('notify("info","old","");');
    await page.evaluate(`$(".toast-container" ).detach();initNotify ("5000", "true","", "", "TopLeft");`);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.toast-container')].map((c) => c.childElementCount)), [0]);
    await page.close();
  });
});

describe('the ticket callback', () => {
  const cases = [
    {name: 'a GUID, by click', ticket: '{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}', act: 'click'},
    {name: 'quote, backslash and line break, by click', ticket: 'say "hi"\\ \nback', act: 'click'},
    {name: 'a GUID, by Enter', ticket: '{FFFFFFFF-0000-1111-2222-333333333333}', act: 'enter'},
    {name: 'a double click is one act', ticket: 'T-double', act: 'dblclick'},
  ];

  test('acting on a ticketed toast sends CallBackNotify once, with the ticket unchanged', async () => {
    const page = await openPage();
    for (const c of cases) {
      page.events.length = 0;
      await page.evaluate((t) => notifyWithTicket('ticket toast', '', 'tolvenar.png', t), c.ticket);
      const toast = toastTitled(page, 'ticket toast');
      if (c.act === 'click') await toast.click();
      if (c.act === 'dblclick') await toast.dblclick();
      if (c.act === 'enter') { await toast.focus(); await page.keyboard.press('Enter'); }
      await toast.waitFor({state: 'detached'});
      await drainEvents(page);
      assert.deepEqual(tickets(page), [{ticket: c.ticket}], c.name);
    }
    await page.close();
  });

  test('no ticket goes without a deliberate act', async () => {
    const page = await openPage();
    await page.evaluate(`initNotify ("150", "true","", "", "TopRight");
      notifyWithTicket("auto-hidden","","tolvenar.png","T-auto");
      initNotify ("60000", "true","", "", "TopRight");
      notifyWithTicket("closed","","tolvenar.png","T-close");
      notifyWithTicket("empty ticket","","tolvenar.png","");
      notifyWithTicket("removed","","tolvenar.png","T-removed");`);
    await toastTitled(page, 'auto-hidden').waitFor({state: 'detached'});
    await toastTitled(page, 'closed').locator('.ntf-close').click();
    await toastTitled(page, 'empty ticket').click();
    await removeAll(page);
    await drainEvents(page);
    assert.deepEqual(tickets(page), []);
    await page.close();
  });

  test('the pictures of the page\'s list are served and drawn', async () => {
    const page = await openPage();
    for (const name of ['tolvenar.png', 'avatar-mirvo.png', 'mirvo_young.png']) {
      await page.evaluate((n) => notifyWithTicket(n, '', n, ''), name);
    }
    await page.evaluate(() => Promise.all([...document.querySelectorAll('.ntf-symbol img')].map((i) => i.decode())));
    await settled(page);
    await shot(page, 'pictures');
    const shown = await readToasts(page);
    assert.deepEqual(shown.map((t) => [t.symbol?.src, t.symbol?.loaded]), [
      ['/files/images/tolvenar.png', 64], ['/files/images/avatar-mirvo.png', 64], ['/files/images/mirvo_young.png', 64],
    ]);
    await page.close();
  });
});

describe('screen readers', () => {
  test('two empty live regions from page load; a toast is read out once, in the region of its kind', async () => {
    const page = await openPage();
    const regions = () => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[aria-live]')]
      .map((r) => [r.getAttribute('aria-live'), r.textContent])));
    assert.deepEqual(await regions(), {polite: '', assertive: ''});
    const cases = [['info', 'polite'], ['success', 'polite'], ['at', 'polite'], ['warning', 'assertive'], ['error', 'assertive']];
    for (const [key, region] of cases) {
      await removeAll(page);
      await page.evaluate((k) => notify(k, `read ${k}`, 'now'), key);
      const read = await regions();
      assert.match(read[region], new RegExp(`read ${key}`), `${key} not in the ${region} region`);
      const other = region === 'polite' ? 'assertive' : 'polite';
      assert.doesNotMatch(read[other], new RegExp(`read ${key}`), `${key} read twice`);
    }
    const announcing = await page.evaluate(() =>
      document.querySelectorAll('.toast-container [role=alert], .toast-container [role=status], .toast-container [aria-live]').length);
    assert.equal(announcing, 0);
    await page.close();
  });
});

describe('sounds', () => {
  test('each name of the sound list starts a sound of its own; unknown names play nothing', async () => {
    const page = await openPage();
    // The context may start suspended for a moment; the names are compared once it runs.
    await page.evaluate(() => $(window).uiSound({play: 'beep'}));
    await page.waitForFunction(() => window.__audio.contexts[0]?.state === 'running');
    const played = await page.evaluate((names) => {
      const signatures = {};
      for (const name of names) {
        const from = window.__audio.starts.length;
        const $w = $(window);
        if ($w.uiSound({play: name}) !== $w) throw new Error(`${name}: not the same jQuery object`);
        signatures[name] = JSON.stringify(window.__audio.starts.slice(from)
          .map((s) => [s.kind, Math.round(s.frequency), Math.round(s.at * 100)]));
      }
      return signatures;
    }, SOUND_NAMES);
    for (const name of SOUND_NAMES) assert.notEqual(played[name], '[]', `${name} started nothing`);
    const alike = SOUND_NAMES.filter((n, i) => SOUND_NAMES.findIndex((m) => played[m] === played[n]) !== i);
    assert.deepEqual(alike, [], 'sounds that are the same');

    const unknown = await page.evaluate(() => {
      const from = window.__audio.starts.length;
      for (const name of ['bell', '', ' ', 'constructor', '__proto__', 'toString']) $(window).uiSound({play: name});
      $(window).uiSound();
      $(window).uiSound('beep');
      return window.__audio.starts.length - from;
    });
    assert.equal(unknown, 0);
    assert.equal(await page.evaluate(() => window.__audio.contexts.length), 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the page\'s call plays; finished sounds are taken apart', async () => {
    const page = await openPage();
    await page.evaluate('$(this).uiSound({play: "bold-beep"});');
    await page.waitForFunction(() => window.__audio.starts.length > 0 && window.__audio.disconnects > 0);
    await page.close();
  });

  test('a suspended context is resumed by the first key or pointer event', async () => {
    const page = await openPage();
    await page.evaluate(() => $(window).uiSound({play: 'beep'}));
    // The context is made a frame after the first call.
    await page.waitForFunction(() => window.__audio.contexts.length > 0);
    await page.evaluate(() => window.__audio.contexts[0].suspend());
    assert.equal(await page.evaluate(() => window.__audio.contexts[0].state), 'suspended');
    await page.keyboard.press('Shift');
    await page.waitForFunction(() => window.__audio.contexts[0].state === 'running');
    await page.close();
  });

  test('a failing sound costs neither the caller nor the toast shown with it', async () => {
    const page = await openPage();
    const result = await page.evaluate(() => {
      OscillatorNode.prototype.start = () => { throw new Error('no audio device'); };
      const $w = $(window);
      const same = $w.uiSound({play: 'error'}) === $w;
      notify('error', 'shown anyway', '');
      return same;
    });
    assert.equal(result, true);
    await toastTitled(page, 'shown anyway').waitFor();
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
