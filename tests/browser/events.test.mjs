// Events between the page and the server: what the server makes of the fields, the order and
// capture of events, failures of the connection, the end of a session.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';
import {clickAndAnswer, control, field, nextAnswer, postEvent, sessionOf, startApp} from './fixture.mjs';
import {SERVER_TITLE, START_FIELDS} from './page-values.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.close(); });

const CONTAINER_REMOVAL = '$(".toast-container" ).detach();';
const containerCall = (delay, autoHide, position) => `initNotify ("${delay}", "${autoHide}","", "", "${position}");`;

// Fills the fields of a page from an object of control names and values.
async function fill(page, values) {
  for (const [name, value] of Object.entries(values)) {
    if (typeof value === 'boolean') await field(page, name).setChecked(value);
    else await field(page, name).fill(value);
  }
}

describe('the server reads the fields as the page sent them', () => {
  test('the start values: "init Notify", "With Badges", "Hear" and "Custom Toast" hand them on', async () => {
    const page = await app.newPage();
    const cases = [
      {button: 'UniButton9', script: CONTAINER_REMOVAL + containerCall('5000', 'true', 'TopRight')},
      {button: 'UniButton11', script: CONTAINER_REMOVAL + 'initNotifyBadge ("5000","true","","","New","bg-info","TopRight");'},
      {button: 'UniButton10', script: '$(this).uiSound({play: "bold-beep"});'},
    ];
    for (const {button, script} of cases) {
      const answer = await clickAndAnswer(page, button);
      assert.equal(answer.status, 200, button);
      assert.equal(answer.text, script, button);
    }
    // An empty title and message are sent and read as empty, never as their empty texts.
    const custom = await clickAndAnswer(page, 'UniButton12');
    assert.deepEqual([custom.request.f.edTitle, custom.request.f.edMsg], ['', '']);
    assert.match(custom.text, /^initNotify \("8000", "true", "", "", "TopRight"\);notifyWithTicket\("","","tolvenar\.png","\{[0-9A-F-]{36}\}"\);\$\(this\)\.uiSound\(\{play: "bold-beep"\}\);$/);
    await page.close();
  });

  test('the position list: ItemIndex counts blanks and ignores letter case', async () => {
    const page = await app.newPage();
    const cases = [
      {typed: 'TopRight', position: null},
      {typed: 'topright ', position: 'TopRight'},
      {typed: 'BOTTOMLEFT', position: 'BottomLeft'},
      {typed: 'CenterTop ', position: null},
      {typed: '', position: null},
      {typed: 'TopRight ', position: 'TopRight'},
    ];
    for (const {typed, position} of cases) {
      await fill(page, {cbPosition: typed});
      const answer = await clickAndAnswer(page, 'UniButton9');
      assert.equal(answer.request.f.cbPosition, typed, 'sent as typed');
      if (position) {
        assert.equal(answer.text, CONTAINER_REMOVAL + containerCall('5000', 'true', position), JSON.stringify(typed));
        assert.equal(answer.headers['x-uni-focus'], undefined);
      } else {
        assert.match(answer.text, /^notify\("error",/, JSON.stringify(typed));
        assert.doesNotMatch(answer.text, /initNotify/);
        assert.equal(answer.headers['x-uni-focus'], 'cbPosition', JSON.stringify(typed));
        await page.waitForFunction(() => document.activeElement?.closest('[data-uni]')?.dataset.uni === 'cbPosition');
      }
    }
    await page.close();
  });

  test('the spin edit is clamped to 1000..60000 and reads no number as 1000', async () => {
    const page = await app.newPage();
    const cases = [
      {typed: '70000', read: '60000'},
      {typed: '10', read: '1000'},
      {typed: 'abc', read: '1000'},
      {typed: '60000', read: '60000'},
      {typed: '1000', read: '1000'},
      {typed: '2500', read: '2500'},
      {typed: '-5', read: '1000'},
    ];
    for (const {typed, read} of cases) {
      await fill(page, {edDelay: typed, cbAutoHide: false});
      const answer = await clickAndAnswer(page, 'UniButton9');
      assert.equal(answer.request.f.edDelay, typed, 'sent as typed');
      assert.equal(answer.text, CONTAINER_REMOVAL + containerCall(read, 'false', 'TopRight'), typed);
    }
    await page.close();
  });
});

describe('the runtime sends events one at a time, with the fields of their moment', () => {
  test('events that come while one is on its way wait, each with the fields as they were when it came', async () => {
    const page = await app.newPage();
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    let inFlight = 0;
    let most = 0;
    let arrived = 0;
    let firstArrived;
    const first = new Promise((resolve) => { firstArrived = resolve; });
    await page.route('**/uni/event', async (route) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      arrived += 1;
      if (arrived === 1) { firstArrived(); await held; }
      const response = await route.fetch();
      inFlight -= 1;
      await route.fulfill({response});
    });

    await control(page, 'btnInfo').click();
    await first;
    await fill(page, {edTitle: 'x'});
    await control(page, 'btnSuccess').click();
    await fill(page, {edTitle: 'y', cbAutoHide: false});
    await control(page, 'btnWarning').click();
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(arrived, 1, 'nothing more is sent while the first event is on its way');

    const last = page.waitForResponse((r) => r.url().endsWith('/uni/event') && JSON.parse(r.request().postData()).n === 3);
    release();
    assert.equal((await last).status(), 200);
    assert.equal(most, 1);
    assert.deepEqual(page.events.map((e) => [e.n, e.c, e.f.edTitle, e.f.cbAutoHide]),
      [[1, 'btnInfo', '', true], [2, 'btnSuccess', 'x', true], [3, 'btnWarning', 'y', false]]);
    await page.close();
  });

  test('a script raises an Ajax event on the form; the ticket comes back in a message box', async () => {
    const page = await app.newPage();
    const ticket = '{T-1}\r\nsecond "line" \\ <b>';
    const answer = nextAnswer(page);
    await page.evaluate((t) => window.uni.ajaxEvent('CallBackNotify', {ticket: t}), ticket);
    const {request, status} = await answer;
    assert.deepEqual([request.c, request.e, request.a, request.p], ['MainForm', 'ajax', 'CallBackNotify', {ticket}]);
    assert.deepEqual(request.f, START_FIELDS);
    assert.equal(status, 200);
    const box = page.locator('.uni-msgbox');
    await box.waitFor();
    assert.equal(await box.locator('.uni-window-caption').textContent(), SERVER_TITLE);
    assert.equal(await box.locator('.uni-msgbox-text').textContent(), '{T-1}\nsecond "line" \\ <b>');
    await page.close();
  });

  test('a refused event is not sent again, and the next event goes on', async () => {
    const page = await app.newPage();
    let refused = 0;
    await page.route('**/uni/event', async (route) => {
      const response = await route.fetch();
      if (JSON.parse(route.request().postData()).n === 1) {
        refused += 1;
        return route.fulfill({status: 400, contentType: 'text/plain', body: 'refused'});
      }
      return route.fulfill({response});
    });
    const firstAnswer = nextAnswer(page);
    await control(page, 'btnInfo').click();
    assert.equal((await firstAnswer).status, 400);
    const second = await clickAndAnswer(page, 'btnSuccess');
    assert.equal(second.status, 200);
    assert.deepEqual(page.events.map((e) => [e.n, e.c]), [[1, 'btnInfo'], [2, 'btnSuccess']]);
    assert.equal(refused, 1);
    await page.close();
  });
});

describe('when the server cannot be reached', () => {
  test('a lasting failure shows the connection texts; the same request is retried until it gets through once', async () => {
    const page = await app.newPage();
    const attempts = [];
    await page.route('**/uni/event', async (route) => {
      attempts.push(route.request().postData());
      if (attempts.length <= 4) return route.abort('connectionrefused');
      // The fifth attempt comes after more than a second of failures: by now the texts show.
      if (attempts.length === 5) await page.locator('.uni-failure').waitFor({timeout: 15000});
      return route.continue();
    });
    const answer = nextAnswer(page);
    await control(page, 'btnInfo').click();
    await page.locator('.uni-failure').waitFor({timeout: 15000});
    assert.equal(await page.locator('.uni-failure-error').textContent(), 'Connection Error');
    assert.equal(await page.locator('.uni-failure-retry').textContent(), 'Retrying...');
    assert.equal((await answer).status, 200);
    await page.locator('.uni-failure').waitFor({state: 'detached'});

    assert.equal(attempts.length, 5);
    assert.equal(new Set(attempts).size, 1, 'every attempt carries the same body');
    // The server ran the event once: the next one follows it in order.
    const next = await clickAndAnswer(page, 'btnSuccess');
    assert.deepEqual([next.request.n, next.status], [2, 200]);
    assert.equal(attempts.length, 6);
    await page.close();
  });

  test('nothing behind the failure overlay takes keyboard input while it shows; all of it does again once it goes', async () => {
    const page = await app.newPage();
    let failing = true;
    await page.route('**/uni/event', (route) => (failing ? route.abort('connectionrefused') : route.continue()));
    await field(page, 'btnInfo').focus();
    await page.keyboard.press('Enter');
    await page.locator('.uni-failure').waitFor({timeout: 15000});
    // The keyboard tries the button that had the focus, and moves on to others.
    for (const key of ['Enter', ' ', 'Tab', 'Enter', 'Tab', ' ']) await page.keyboard.press(key);
    const reachable = await page.evaluate(() => {
      const a = document.activeElement;
      return a && a !== document.body && !a.closest('.uni-failure') ? a.outerHTML : null;
    });
    assert.equal(reachable, null, 'an element behind the overlay holds the focus');
    failing = false;
    await page.locator('.uni-failure').waitFor({state: 'detached', timeout: 15000});
    await page.waitForTimeout(300);
    // Attempts of the one event only, however often it was retried.
    assert.deepEqual([...new Set(page.events.map((e) => `${e.n} ${e.c}`))], ['1 btnInfo'],
      'the keys behind the overlay sent events');

    const answer = nextAnswer(page);
    await field(page, 'btnSuccess').focus();
    await page.keyboard.press('Enter');
    assert.equal((await answer).request.c, 'btnSuccess');
    await page.close();
  });

  test('a brief failure shows nothing', async () => {
    // The page's clock is ours here, so the grace period cannot run out while the retry is on its way.
    const page = await app.newPage({
      init: async (p) => {
        await p.clock.install();
        await p.addInitScript(() => {
          window.failureShown = false;
          new MutationObserver(() => {
            if (document.querySelector('.uni-failure')) window.failureShown = true;
          }).observe(document, {childList: true, subtree: true});
        });
      },
    });
    let attempts = 0;
    await page.route('**/uni/event', (route) => (++attempts === 1 ? route.abort('connectionrefused') : route.continue()));
    const answer = nextAnswer(page);
    await control(page, 'btnInfo').click();
    // Step the clock until the retry has gone out; the retry waits at most the first delay (200 ms).
    for (let steps = 0; attempts < 2 && steps < 40; steps++) await page.clock.runFor(50);
    assert.equal(attempts, 2);
    assert.equal((await answer).status, 200);
    await page.clock.runFor(5000);
    assert.equal(await page.evaluate(() => window.failureShown), false);
    assert.equal(attempts, 2);
    await page.close();
  });
});

describe('the end of a session', () => {
  test('Close ends the session with the terminate page; a later event of that session gets the invalid-session page', async () => {
    const page = await app.newPage();
    const session = await sessionOf(page);
    const answer = await clickAndAnswer(page, 'Close');
    assert.deepEqual([answer.request.c, answer.request.e], ['Close', 'click']);
    assert.equal(answer.headers['x-uni-page'], 'terminate');
    assert.match(answer.headers['content-type'], /^text\/html/);
    await page.waitForFunction(() => document.body?.textContent.includes('Web session terminated.'));
    assert.equal(await page.locator('.uni-window').count(), 0, 'the application is gone');

    const later = await postEvent(app.server, {s: session, n: 2, c: 'btnInfo', e: 'click', f: START_FIELDS});
    assert.equal(later.headers['x-uni-page'], 'invalid-session');
    assert.match(later.text, /Invalid session or session Timeout\./);
    await page.close();
  });

  test('a page whose session has ended shows the invalid-session page at its next click', async () => {
    const page = await app.newPage();
    const session = await sessionOf(page);
    const ended = await postEvent(app.server, {s: session, n: 1, c: 'Close', e: 'click', f: START_FIELDS});
    assert.equal(ended.headers['x-uni-page'], 'terminate');

    const answer = await clickAndAnswer(page, 'btnInfo');
    assert.equal(answer.headers['x-uni-page'], 'invalid-session');
    await page.waitForFunction(() => document.body?.textContent.includes('Invalid session or session Timeout.'));
    assert.equal(await page.locator('.uni-window').count(), 0);
    await page.close();
  });
});
