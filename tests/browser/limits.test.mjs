// Texts beyond what the server keeps: the runtime does not send them, tells the user in the
// platform's alert, and the page goes on; a refusal that leaves its sequence number unused hands
// that number to the next event.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';
import {clickAndAnswer, control, field, startApp} from './fixture.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.close(); });

const FIELD_LIMIT = 1024;
const TEXTS_LIMIT = 2048;

async function alertText(page) {
  const box = page.locator('.uni-msgbox-error');
  await box.waitFor();
  const text = await box.locator('.uni-msgbox-text').textContent();
  await box.locator('.uni-msgbox-ok').click();
  await box.waitFor({state: 'detached'});
  return text;
}

describe('texts beyond their limits', () => {
  test('a long paste is not sent: the alert says so, and a normal click then works', async () => {
    const page = await app.newPage();
    const cases = [
      {name: 'a pasted page of text', fill: {edMsg: 'x'.repeat(70000)},
        alert: `This text is too long: at most ${FIELD_LIMIT} characters.`, focus: 'edMsg'},
      {name: 'one character too many, counted as a person counts them', fill: {edTitle: '😀'.repeat(FIELD_LIMIT + 1)},
        alert: `This text is too long: at most ${FIELD_LIMIT} characters.`, focus: 'edTitle'},
      {name: 'texts each within their limit, too long together',
        fill: {edMsg: 'm'.repeat(FIELD_LIMIT), edTitle: 't'.repeat(FIELD_LIMIT), cbUrl: 'u'.repeat(TEXTS_LIMIT - 2 * FIELD_LIMIT + 1)},
        alert: `The texts typed in the page are too long together: at most ${TEXTS_LIMIT} characters.`},
    ];
    let sent = 0;
    for (const c of cases) {
      for (const [name, value] of Object.entries(c.fill)) await field(page, name).fill(value);
      await control(page, 'UniButton12').click();
      assert.equal(await alertText(page), c.alert, c.name);
      if (c.focus) assert.equal(await page.evaluate(() => document.activeElement.closest('[data-uni]')?.dataset.uni), c.focus, c.name);
      assert.equal(page.events.length, sent, `${c.name}: nothing was sent`);
      for (const name of Object.keys(c.fill)) await field(page, name).fill(name === 'cbUrl' ? 'https://www.tolvenar.com/' : '');
      // The same number goes to the next event, which works.
      await field(page, 'edMsg').fill('é😀 at its limit'.padEnd(FIELD_LIMIT, '.'));
      const custom = await clickAndAnswer(page, 'UniButton12');
      sent += 1;
      assert.equal(custom.status, 200, c.name);
      assert.equal(custom.request.n, sent, c.name);
      assert.ok(custom.text.includes('é😀 at its limit'), c.name);
      const info = await clickAndAnswer(page, 'btnInfo');
      sent += 1;
      assert.equal(info.status, 200, c.name);
      assert.equal(info.request.n, sent, c.name);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a refusal that leaves its number unused gives it to the next event; one that used it does not', async () => {
    const page = await app.newPage();
    // An unused number never reached the session; a used one did, and was answered there.
    const refusals = [
      {status: 413, used: false},
      {status: 400, used: false},
      {status: 400, used: true},
    ];
    for (const r of refusals) {
      let refuseNext = true;
      await page.unroute('**/uni/event');
      await page.route('**/uni/event', async (route) => {
        if (!refuseNext) return route.continue();
        refuseNext = false;
        if (r.used) await route.fetch();
        return route.fulfill({status: r.status, contentType: 'text/plain', body: 'refused',
          headers: r.used ? {} : {'x-uni-sequence': 'unused'}});
      });
      const refused = await clickAndAnswer(page, 'btnInfo');
      assert.equal(refused.status, r.status);
      const ok = await clickAndAnswer(page, 'btnSuccess');
      assert.equal(ok.status, 200, JSON.stringify(r));
      assert.equal(ok.request.n, refused.request.n + (r.used ? 1 : 0), JSON.stringify(r));
    }
    await page.close();
  });
});
