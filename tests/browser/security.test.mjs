// The page under its own content security policy: every kind of toast, the sound plug-in, the
// message box, the ticket's way back and the terminate page work without one violation.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {clickAndSettle, pick} from './buttons-helpers.mjs';
import {control, field, nextAnswer, startApp} from './fixture.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.close(); });

// Records every policy violation of the page, the document that a message page writes included.
async function watchPolicy(page) {
  page.violations = [];
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) page.violations.push(`console: ${m.text()}`);
  });
  await page.exposeBinding('__violation', (_source, v) => page.violations.push(v));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__violation(`${e.violatedDirective}: ${e.blockedURI} (${e.sourceFile}:${e.lineNumber})`);
    });
  });
}

describe('the page under its content security policy', () => {
  test('every toast kind, the sound, the message box, the ticket and the terminate page run without a violation', async () => {
    const page = await app.newPage({init: watchPolicy});
    const header = (await page.request.get(app.server.origin + '/')).headers()['content-security-policy'];
    assert.match(header, /frame-ancestors 'self'/);

    for (const name of ['btnInfo', 'btnSuccess', 'btnWarning', 'btnError', 'UniButton1', 'UniButton2', 'UniButton3',
      'UniButton4', 'UniButton5', 'UniButton6', 'UniButton7', 'UniButton8', 'UniButton10', 'UniButton9']) {
      await clickAndSettle(page, name);
    }
    await pick(page, 'cbBadgeType', 1);
    await clickAndSettle(page, 'UniButton11');
    // The custom toast with each picture of its list, the last one carrying a ticket back.
    for (let i = 0; i < 3; i++) {
      await pick(page, 'cbImg', i);
      await clickAndSettle(page, 'UniButton12');
    }
    await field(page, 'cbCalback').check();
    await clickAndSettle(page, 'UniButton12');
    await page.locator('.ntf-symbol img').last().evaluate((img) => img.decode().catch(() => {}));
    const answer = nextAnswer(page);
    await page.locator('.toast-container .ntf-toast.ntf-actionable').last().click();
    assert.equal((await answer).request.a, 'CallBackNotify');
    const box = page.locator('.uni-msgbox');
    await box.waitFor();
    await box.getByText('OK').click();
    assert.deepEqual(page.errors, []);
    assert.deepEqual(page.violations, []);

    // The terminate page takes the document's place, under the same policy.
    const closed = nextAnswer(page);
    await control(page, 'Close').click();
    assert.equal((await closed).headers['x-uni-page'], 'terminate');
    await page.locator('h3', {hasText: 'Web session terminated.'}).waitFor();
    await page.waitForTimeout(200);
    assert.deepEqual(page.violations, []);
    await page.close();
  });

  test('a script the server did not mark is refused, and the refusal is seen', async () => {
    const page = await app.newPage({init: watchPolicy});
    const ran = await page.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'window.__injected = true;';
      document.body.append(s);
      return window.__injected === true;
    });
    assert.equal(ran, false);
    await page.waitForFunction(() => true);
    for (let i = 0; i < 50 && !page.violations.length; i++) await page.waitForTimeout(20);
    assert.ok(page.violations.some((v) => v.startsWith('script-src')), JSON.stringify(page.violations));
    await page.close();
  });

  test('a page of another origin cannot frame it', async () => {
    const page = await app.newPage({init: watchPolicy});
    const other = `http://localhost:${app.server.port}/files/framing.html`;
    await page.route(other, (route) => route.fulfill({contentType: 'text/html',
      body: `<!DOCTYPE html><iframe src="${app.server.origin}/"></iframe>`}));
    await page.goto(other);
    await page.waitForTimeout(500);
    const frame = page.frames().find((f) => f !== page.mainFrame());
    const framed = frame ? await frame.evaluate(() => !!document.querySelector('.uni-window')).catch(() => false) : false;
    assert.equal(framed, false, 'the page stood inside another origin\'s frame');
    await page.close();
  });
});
