// What a person meets on the first load: every caption whole in the font this machine offers (a
// fresh Linux machine has DejaVu Sans, wider than the font the form was laid out for), a page
// icon instead of a failed request, and a first sound that does not hold back its toast.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';
import {control, startApp} from './fixture.mjs';
import {installSpies, readToasts} from './notify-helpers.mjs';
import {soundOf} from './buttons-helpers.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.close(); });

describe('the first load', () => {
  test('no caption is cut: every element that holds caption text is as wide as its text', async () => {
    const page = await app.newPage();
    await page.evaluate(() => document.fonts.ready);
    const cut = await page.evaluate(() => {
      const holders = [...document.querySelectorAll('.uni-window, .uni-window *')]
        .filter((e) => [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()));
      // The text's element and every element up to its control must hold it.
      const boxes = new Set();
      for (const e of holders)
        for (let b = e; b; b = b.parentElement) {
          boxes.add(b);
          if (b.matches('[data-uni], .uni-window-title')) break;
        }
      return [...boxes].filter((b) => b.scrollWidth > b.clientWidth)
        .map((b) => `${b.dataset.uni || b.className} "${b.textContent}": ${b.scrollWidth} > ${b.clientWidth}`);
    });
    assert.deepEqual(cut, []);
    // Among them the captions that DejaVu Sans cuts.
    for (const name of ['UniButton2', 'UniButton5', 'UniButton11']) assert.ok(await control(page, name).isVisible());
    await page.close();
  });

  test('the page icon is answered: no request of the load fails', async () => {
    const failed = [];
    const page = await app.newPage({
      init: (p) => {
        p.on('response', (r) => { if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`); });
        p.on('requestfailed', (r) => { if (new URL(r.url()).hostname === '127.0.0.1') failed.push(`failed ${r.url()}`); });
      },
    });
    const icon = await page.evaluate(async () => {
      const link = document.querySelector('link[rel~="icon"]');
      const res = await fetch(link.href);
      const image = new Image();
      image.src = link.href;
      await image.decode();
      return {status: res.status, type: res.headers.get('content-type'), width: image.naturalWidth};
    });
    assert.deepEqual(icon, {status: 200, type: 'image/svg+xml', width: 16});
    assert.deepEqual(failed, []);
    await page.close();
  });

  test('the first sound starts after its toast has been drawn, and still plays', async () => {
    const page = await app.newPage({
      init: async (p) => {
        await p.addInitScript(installSpies);
        // Frames counted from the start; the frame in which the first toast appeared, and the one
        // in which the first audio context was made (opening the device holds the page).
        await p.addInitScript(() => {
          window.__frame = 0;
          const tick = () => { window.__frame += 1; requestAnimationFrame(tick); };
          requestAnimationFrame(tick);
          window.__toastFrame = null;
          new MutationObserver(() => {
            if (window.__toastFrame === null && document.querySelector('.toast-container > *')) window.__toastFrame = window.__frame;
          }).observe(document, {childList: true, subtree: true});
          window.__contextFrame = null;
          const Spied = window.AudioContext;
          window.AudioContext = class extends Spied {
            constructor(...args) {
              if (window.__contextFrame === null) window.__contextFrame = window.__frame;
              super(...args);
            }
          };
        });
      },
    });
    await control(page, 'btnInfo').click();
    assert.ok((await soundOf(page, 0)).length > 0, 'the info sound started');
    assert.ok((await readToasts(page))[0].seen);
    const {toastFrame, contextFrame} = await page.evaluate(() => ({toastFrame: window.__toastFrame, contextFrame: window.__contextFrame}));
    assert.ok(toastFrame !== null && contextFrame > toastFrame, `toast in frame ${toastFrame}, context made in frame ${contextFrame}`);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
