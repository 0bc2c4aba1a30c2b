// Many toasts at once, as after a burst of quick clicks: the newest stands at the container's edge,
// the oldest that do not fit the window are out of sight whole, and they come back as room frees.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {artifactsDir, field, startApp} from './fixture.mjs';
import {drainEvents, installSpies, settled} from './notify-helpers.mjs';
import {EDGE, clickAndSettle, pick} from './buttons-helpers.mjs';

let app;
before(async () => {
  app = await startApp();
  fs.mkdirSync(artifactsDir, {recursive: true});
});
after(async () => { await app?.close(); });

// Every toast in the order it came, with its box and whether a person sees it: the element at its
// centre is the toast, and the whole box lies inside the window.
const crowd = (page) => page.evaluate(() => [...document.querySelectorAll('.toast-container > *')].map((node) => {
  const r = node.getBoundingClientRect();
  const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
  const hit = inside && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return {top: Math.round(r.top), bottom: Math.round(r.bottom), seen: Boolean(hit && node.contains(hit))};
}));

// Presses the page's Info button `count` times from the keyboard (toasts may cover it), as quickly
// as the runtime takes the clicks, and waits until every answer has run.
async function pressInfo(page, count) {
  await field(page, 'btnInfo').focus();
  for (let i = 0; i < count; i++) await page.keyboard.press('Enter');
  await drainEvents(page);
  await settled(page);
}

// What a crowd must look like: the seen toasts are the newest ones, the newest at the edge, each
// older one further from it, and every other toast is drawn nowhere in the window.
function checkCrowd(shown, {top, height, name}) {
  const seen = shown.filter((t) => t.seen);
  assert.ok(seen.length > 0, `${name}: no toast seen`);
  assert.deepEqual(shown.map((t) => t.seen), shown.map((_, i) => i >= shown.length - seen.length),
    `${name}: the seen toasts are not the newest ones`);
  const newestFirst = [...seen].reverse();
  if (top) {
    assert.equal(newestFirst[0].top, EDGE, `${name}: the newest is not at the top edge`);
    for (let i = 1; i < newestFirst.length; i++) assert.ok(newestFirst[i].top > newestFirst[i - 1].bottom, `${name}: order`);
  } else {
    assert.equal(newestFirst[0].bottom, height - EDGE, `${name}: the newest is not at the bottom edge`);
    for (let i = 1; i < newestFirst.length; i++) assert.ok(newestFirst[i].bottom < newestFirst[i - 1].top, `${name}: order`);
  }
  return seen.length;
}

describe('many toasts', () => {
  const cases = [
    // item: the position's place in the page's list
    {width: 1366, height: 768, position: 'TopRight', item: 1, top: true},
    {width: 1366, height: 768, position: 'BottomLeft', item: 2, top: false},
    {width: 800, height: 600, position: 'CenterTop', item: 5, top: true},
    {width: 800, height: 600, position: 'BottomRight', item: 3, top: false},
  ];

  for (const c of cases) {
    const name = `${c.width}x${c.height} ${c.position}`;
    test(`${name}: the newest stay in sight, the oldest come back as room frees`, async () => {
      const page = await app.newPage({init: async (p) => {
        await p.setViewportSize({width: c.width, height: c.height});
        await p.addInitScript(installSpies);
      }});
      await pick(page, 'cbPosition', c.item);
      await field(page, 'cbAutoHide').uncheck();
      await clickAndSettle(page, 'UniButton9');

      await pressInfo(page, 20);
      if (c.width === 1366) await page.screenshot({path: path.join(artifactsDir, `many-toasts-20-${c.position}.png`)});
      await pressInfo(page, 30);
      const shown = await crowd(page);
      assert.equal(shown.length, 50);
      const fit = checkCrowd(shown, {...c, name});
      assert.ok(fit < 50, `${name}: all 50 fit, nothing to hide`);

      // Closing the three newest brings three of the hidden ones back.
      const before = await page.evaluate(() => [...document.querySelectorAll('.toast-container > *')].length);
      for (let i = 0; i < 3; i++) {
        await page.locator('.toast-container > *').nth(before - 1 - i).focus();
        await page.keyboard.press('Escape');
      }
      await page.waitForFunction((n) => document.querySelectorAll('.toast-container > *').length === n, before - 3);
      await settled(page);
      const after = await crowd(page);
      assert.equal(checkCrowd(after, {...c, name: `${name} after closing`}), fit);
      await page.close();
    });
  }

  // A running animation costs the browser work at every frame it draws, seen or not: with the oldest
  // toasts out of sight still running theirs, every click grew dearer with the toasts shown.
  test('only the toasts in sight run animations; a time bar back in sight stands where its time does', async () => {
    const DELAY = 600000;
    const page = await app.newPage({init: (p) => p.addInitScript(installSpies)});
    await page.evaluate((d) => initNotify(String(d), 'true', '', '', 'TopRight'), DELAY);
    // Spinners too: their turning never ends by itself.
    const shownAt = await page.evaluate(() => {
      for (let i = 0; i < 30; i++) notify(i % 3 ? 'info' : 'spinner', `old ${i}`, '');
      return Date.now();
    });
    await settled(page);
    // Each toast as a person sees it (the crowd above), with its running animations and how far its
    // time bar stands, in ms of the delay.
    const look = () => page.evaluate((d) => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => {
      resolve([...document.querySelectorAll('.toast-container > *')].map((node) => {
        const r = node.getBoundingClientRect();
        const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
        const hit = inside && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        const running = node.getAnimations({subtree: true}).filter((a) => a.playState === 'running');
        const bar = running.find((a) => a.animationName === 'ntf-time');
        return {
          title: node.querySelector('.ntf-title').textContent,
          seen: Boolean(hit && node.contains(hit)),
          running: running.map((a) => a.animationName),
          bar: bar ? bar.effect.getComputedTiming().progress * d : null,
        };
      }));
    }, 0))), DELAY);
    // The browser tells what is out of sight a frame or two after drawing it.
    const lookSettled = async (done) => {
      let seen = await look();
      for (let i = 0; i < 30 && !done(seen); i++) seen = await look();
      return seen;
    };
    const first = await lookSettled((all) => all.every((t) => t.seen || !t.running.length));
    const hidden = first.filter((t) => !t.seen);
    assert.ok(hidden.length > 0 && hidden.length < 30, `${hidden.length} of 30 toasts out of sight`);
    assert.deepEqual(hidden.filter((t) => t.running.length), [], 'toasts out of sight run animations');
    for (const t of first.filter((x) => x.seen)) assert.ok(t.bar !== null, `${t.title}: its time bar stands still`);

    await page.waitForTimeout(1500);
    const before = first.length;
    for (let i = 0; i < 3; i++) {
      await page.locator('.toast-container > *').nth(before - 1 - i).focus();
      await page.keyboard.press('Escape');
    }
    await page.waitForFunction((n) => document.querySelectorAll('.toast-container > *').length === n, before - 3);
    await settled(page);
    const after = await lookSettled((all) => all.every((t) => !t.seen || t.bar !== null));
    const now = await page.evaluate(() => Date.now());
    const back = after.filter((t) => t.seen && hidden.some((h) => h.title === t.title));
    assert.ok(back.length > 0, 'no toast came back into sight');
    for (const t of back) {
      assert.ok(t.bar !== null, `${t.title}: its time bar stands still`);
      assert.ok(t.bar >= 1500 && t.bar <= now - shownAt + 100, `${t.title}: its time bar stands at ${t.bar} ms, not ${now - shownAt}`);
    }
    await page.close();
  });

  test('a toast drawn among many costs no more than the first: the container is laid out by style alone', async () => {
    const page = await app.newPage({init: (p) => p.addInitScript(installSpies)});
    await page.evaluate(() => initNotify('600000', 'false', '', '', 'TopRight'));
    await page.evaluate(() => { for (let i = 0; i < 30; i++) notify('info', `old ${i}`, ''); });
    // Any read of a toast's layout during a new toast's drawing would go through one of these.
    const reads = await page.evaluate(() => {
      let count = 0;
      const counted = (proto, key) => {
        const real = Object.getOwnPropertyDescriptor(proto, key);
        Object.defineProperty(proto, key, {...real, [real.get ? 'get' : 'value']: function (...a) {
          if (this.closest && this.closest('.toast-container')) count += 1;
          return (real.get || real.value).apply(this, a);
        }});
      };
      counted(Element.prototype, 'getBoundingClientRect');
      counted(HTMLElement.prototype, 'offsetHeight');
      counted(HTMLElement.prototype, 'offsetTop');
      counted(Element.prototype, 'scrollHeight');
      notify('info', 'new', '');
      return count;
    });
    assert.equal(reads, 0);
    await page.close();
  });
});

