// The page without internet: the public hosts of Bootstrap and jQuery blocked, as on a machine
// that runs the program offline; and, with them reachable, nothing of the local copies fetched.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';
import {control, field, startApp} from './fixture.mjs';
import {installSpies, readToasts} from './notify-helpers.mjs';
import {EDGE, clickAndSettle, pick, soundOf, toastBoxes, viewport} from './buttons-helpers.mjs';
import {PUBLIC_COPIES} from '../../tools/public-copies.mjs';

const PUBLIC = new Set(Object.keys(PUBLIC_COPIES));
const isMirror = (url) => new URL(url).pathname.startsWith('/files/mirror/');

// A page that records its console errors and every address it requested.
async function openPage(app) {
  return app.newPage({
    init: async (p) => {
      p.consoleErrors = [];
      p.requested = [];
      p.on('console', (m) => { if (m.type() === 'error') p.consoleErrors.push({text: m.text(), url: m.location().url}); });
      p.on('request', (r) => p.requested.push(r.url()));
      await p.addInitScript(installSpies);
    },
  });
}

describe('with the public hosts blocked', () => {
  let app;
  before(async () => { app = await startApp({publicHosts: 'blocked'}); });
  after(async () => { await app?.close(); });

  test('the local copies stand in: positions, auto-hide off, badges, a sound and Remove All work, without error', async () => {
    const page = await openPage(app);
    // Loaded once each, in the public files' place, before the start-up script ran.
    assert.deepEqual(page.requested.filter(isMirror).map((u) => new URL(u).pathname).sort(),
      [...PUBLIC].map((u) => `/files/mirror/${u.slice('https://'.length)}`).sort());
    assert.deepEqual(await page.evaluate(() => [jQuery.fn.jquery, typeof jQuery.fn.modal,
      getComputedStyle(document.documentElement).getPropertyValue('--blue').trim()]), ['3.3.1', 'function', '#007bff']);

    await pick(page, 'cbPosition', 2);
    await field(page, 'cbAutoHide').uncheck();
    await clickAndSettle(page, 'UniButton9');
    await clickAndSettle(page, 'UniButton11');
    const sounds = await page.evaluate(() => window.__audio.starts.length);
    await clickAndSettle(page, 'btnWarning');
    assert.ok((await soundOf(page, sounds)).length > 0, 'the warning sound started');

    const [toast] = await readToasts(page);
    assert.ok(toast.seen);
    assert.equal(toast.badge?.text, 'New');
    const [box] = await toastBoxes(page);
    assert.equal(box.left, EDGE, 'at the bottom left');
    assert.equal(box.bottom, (await viewport(page)).height - EDGE, 'at the bottom left');
    assert.equal(await page.locator('.ntf-timebar').count(), 0, 'no time runs on it');

    await clickAndSettle(page, 'btnDeleteAllNotify');
    assert.equal(await page.locator('.toast-container').count(), 0);

    assert.deepEqual(page.errors, []);
    // The browser reports the public files it could not get; nothing else is an error.
    assert.deepEqual(page.consoleErrors.filter((e) => !PUBLIC.has(e.url)), []);
    await page.close();
  });
});

describe('with the public hosts reachable', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app?.close(); });

  test('no local copy is fetched', async () => {
    const page = await openPage(app);
    await clickAndSettle(page, 'btnInfo');
    assert.ok((await readToasts(page))[0].seen);
    assert.deepEqual(page.requested.filter((u) => PUBLIC.has(u)).sort(), [...PUBLIC].sort());
    assert.deepEqual(page.requested.filter(isMirror), []);
    assert.deepEqual(page.consoleErrors, []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
