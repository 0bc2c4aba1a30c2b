// The demonstration page in the browser: how the form stands, its start values, the lists, the
// spin edit, the hint, the keyboard, the message box.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {artifactsDir, control, field, nextAnswer, repoRoot, startApp} from './fixture.mjs';
import {SERVER_TITLE, START_FIELDS} from './page-values.mjs';

const form = JSON.parse(fs.readFileSync(path.join(repoRoot, 'page', 'MainForm.json'), 'utf8'));
let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.close(); });

// The name of the control that holds the focus.
const focused = (page) => page.evaluate(() => document.activeElement?.closest('[data-uni]')?.dataset.uni ?? null);

describe('the form', () => {
  test('stands as a window with the server title and every control at its stored place and size', async () => {
    const page = await app.newPage();
    assert.equal(await page.locator('.uni-window-caption').first().textContent(), SERVER_TITLE);
    // The title element keeps both blanks; document.title would collapse them.
    assert.equal(await page.evaluate(() => document.querySelector('title').textContent), SERVER_TITLE);

    const client = await page.locator('.uni-window-client').boundingBox();
    assert.deepEqual([client.width, client.height], [905, 491]);
    // The outside files came through their integrity checks, and nothing failed on the way.
    assert.deepEqual(await page.evaluate(() => [window.jQuery?.fn.jquery, typeof window.jQuery?.fn.modal]), ['3.3.1', 'function']);
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--primary').trim()), '#007bff');
    assert.deepEqual(page.errors, []);
    const title = await page.locator('.uni-window-title').first().boundingBox();
    assert.ok(title.height >= 16 && title.y + title.height <= client.y, 'a title bar above the client area');

    // Expected boxes relative to the client area: the stored places, nested in their parents.
    const byName = new Map(form.controls.map((c) => [c.name, c]));
    const origin = (c) => {
      if (c.parent === form.name) return {x: 0, y: 0};
      const p = byName.get(c.parent);
      const o = origin(p);
      return {x: o.x + p.left, y: o.y + p.top};
    };
    const visual = form.controls.filter((c) => c.kind !== 'TUniNativeImageList');
    assert.equal(visual.length, 48);
    for (const c of visual) {
      const box = await control(page, c.name).boundingBox();
      assert.ok(box, `${c.name} is shown`);
      const o = origin(c);
      const shown = [box.x - client.x, box.y - client.y, box.width, box.height].map(Math.round);
      // A label grows to its text where that is wider than in the designer's font; never narrower.
      const width = c.kind === 'TUniLabel' ? Math.max(c.width, shown[2]) : c.width;
      assert.deepEqual(shown, [o.x + c.left, o.y + c.top, width, c.height], c.name);
    }
    await page.close();
  });

  test('the bottom bar lies along the bottom, Close on its right, the link buttons on its left', async () => {
    const page = await app.newPage();
    const client = await page.locator('.uni-window-client').boundingBox();
    const bar = await control(page, 'UniContainerPanel1').boundingBox();
    const close = await control(page, 'Close').boundingBox();
    const links = await control(page, 'UniContainerPanel2').boundingBox();
    assert.equal(bar.y + bar.height, client.y + client.height);
    assert.equal(bar.width, client.width);
    assert.equal(close.x + close.width, client.x + client.width);
    assert.equal(links.x, client.x);
    assert.deepEqual([close.height, links.height], [bar.height, bar.height]);
    await page.close();
  });

  test('a new page holds the start values, and the first click sends them all', async () => {
    const page = await app.newPage();
    for (const [name, value] of Object.entries(START_FIELDS)) {
      const input = field(page, name);
      if (typeof value === 'boolean') assert.equal(await input.isChecked(), value, name);
      else assert.equal(await input.inputValue(), value, name);
    }
    assert.equal(await field(page, 'edTitle').getAttribute('placeholder'), 'Title');
    assert.equal(await field(page, 'edMsg').getAttribute('placeholder'), 'Message');

    const answer = nextAnswer(page);
    await control(page, 'btnInfo').click();
    const {request} = await answer;
    assert.equal(request.n, 1);
    assert.deepEqual([request.c, request.e], ['btnInfo', 'click']);
    assert.equal(typeof request.s, 'string');
    assert.deepEqual(request.f, START_FIELDS);
    await page.close();
  });

  test('shows labels, captions and check box captions as stored, blanks included', async () => {
    const page = await app.newPage();
    for (const c of form.controls.filter((c) => c.caption !== undefined && c.kind !== 'TUniButton')) {
      assert.equal(await control(page, c.name).textContent(), c.caption, c.name);
    }
    for (const c of form.controls.filter((c) => c.kind === 'TUniButton')) {
      assert.equal(await control(page, c.name).textContent(), c.caption, c.name);
    }
    fs.mkdirSync(artifactsDir, {recursive: true});
    await page.screenshot({path: path.join(artifactsDir, 'page.png')});
    await page.close();
  });
});

describe('lists', () => {
  const pickCases = [
    {list: 'cbPosition', index: 1},
    {list: 'cbFonteAwesomeIcon', index: 25},
    {list: 'cbTandsBrands', index: 9},
    {list: 'cbSounds', index: 26},
  ];
  test('picking an item with the pointer makes the text that item exactly, trailing blanks included', async () => {
    const page = await app.newPage();
    for (const {list, index} of pickCases) {
      const item = form.controls.find((c) => c.name === list).items[index];
      await field(page, list).fill('something else');
      await control(page, list).locator('.uni-combo-trigger').click();
      await page.locator(`[data-uni-list="${list}"] .uni-combo-item`).nth(index).click();
      assert.equal(await field(page, list).inputValue(), item, `${list}[${index}]`);
      assert.equal(await page.locator('.uni-combo-list').count(), 0, 'the list closes');
    }
    await page.close();
  });

  test('the drop-down shows every item whatever is typed', async () => {
    const page = await app.newPage();
    await field(page, 'cbSounds').fill('bell');
    await control(page, 'cbSounds').locator('.uni-combo-trigger').click();
    const rows = page.locator('[data-uni-list="cbSounds"] .uni-combo-item');
    assert.equal(await rows.count(), 27);
    assert.equal(await rows.nth(0).textContent(), 'beat-click');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.uni-combo-list').count(), 0);
    assert.equal(await field(page, 'cbSounds').inputValue(), 'bell', 'closing keeps the typed text');
    await page.close();
  });

  test('the keyboard opens the list, moves through it and picks with Enter', async () => {
    const page = await app.newPage();
    await field(page, 'cbPrimary').focus();
    await page.keyboard.press('ArrowDown'); // opens on the current item, "info    "
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal(await field(page, 'cbPrimary').inputValue(), 'success ');
    assert.equal(await page.locator('.uni-combo-list').count(), 0);
    await page.close();
  });
});

describe('the spin edit', () => {
  const cases = [
    {typed: '5000', press: 'ArrowUp', expect: '5001'},
    {typed: '5000', press: 'ArrowDown', expect: '4999'},
    {typed: '60000', press: 'ArrowUp', expect: '60000'},
    {typed: '1000', press: 'ArrowDown', expect: '1000'},
    {typed: 'abc', press: 'ArrowUp', expect: '1000'},
  ];
  test('steps by one within its limits, from the keyboard and from its buttons', async () => {
    const page = await app.newPage();
    const input = field(page, 'edDelay');
    for (const {typed, press, expect} of cases) {
      await input.fill(typed);
      await input.press(press);
      assert.equal(await input.inputValue(), expect, `${typed} ${press}`);
    }
    await input.fill('7');
    assert.equal(await input.inputValue(), '7', 'the box holds what is typed, unclamped');
    await input.fill('5000');
    await control(page, 'edDelay').locator('.uni-spin-up').click();
    await control(page, 'edDelay').locator('.uni-spin-up').click();
    await control(page, 'edDelay').locator('.uni-spin-down').click();
    assert.equal(await input.inputValue(), '5001');
    await page.close();
  });
});

describe('the link buttons', () => {
  test('show only their pictures; the messenger button has the hint "Telegram Tolvenar", the site button none', async () => {
    const page = await app.newPage();
    const cases = [
      {name: 'btnTelegram', hint: 'Telegram Tolvenar'},
      {name: 'btnWebsite', hint: null},
    ];
    const images = form.controls.find((c) => c.name === 'imgList').images;
    for (const {name, hint} of cases) {
      const button = control(page, name);
      assert.equal(await button.getAttribute('title'), hint, name);
      assert.equal((await button.textContent()).length, 0, `${name} has no caption`);
      const picture = button.locator('img');
      assert.equal(await picture.count(), 1);
      const c = form.controls.find((k) => k.name === name);
      assert.equal(await picture.getAttribute('src'), images[c.imageIndex]);
      assert.equal(await picture.evaluate((img) => img.complete && img.naturalWidth), 16, `${name}: the picture loads`);
    }
    // No other control carries a tooltip.
    assert.deepEqual(await page.locator('.uni-window [title]').evaluateAll((l) => l.map((e) => e.dataset.uni)), ['btnTelegram']);
    await page.close();
  });
});

describe('the keyboard', () => {
  const TAB_ORDER = ['Close', 'btnTelegram', 'btnWebsite', 'UniButton1', 'cbFonteAwesomeIcon', 'cbTandsBrands',
    'UniButton2', 'cbPrimary', 'UniButton3', 'UniButton4', 'btnError', 'btnInfo', 'btnSuccess', 'btnWarning',
    'UniButton5', 'UniButton6', 'UniButton7', 'UniButton8', 'UniButton9', 'cbAutoHide', 'cbPosition', 'edDelay',
    'cbUrl', 'cbImg', 'cbSounds', 'UniButton10', 'btnDeleteAllNotify', 'cbBadgeType', 'edBadgeInfo', 'UniButton11',
    'edTitle', 'UniButton12', 'edMsg', 'cbCalback'];

  test('Tab walks the controls in their nested tab order, Shift+Tab walks back', async () => {
    const page = await app.newPage();
    const seen = [];
    for (let i = 0; i < TAB_ORDER.length; i++) {
      await page.keyboard.press('Tab');
      seen.push(await focused(page));
    }
    assert.deepEqual(seen, TAB_ORDER);
    const back = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Shift+Tab');
      back.push(await focused(page));
    }
    assert.deepEqual(back, TAB_ORDER.slice(-4, -1).reverse());
    await page.close();
  });

  test('Enter and Space press the focused button; in a text box they send nothing', async () => {
    const page = await app.newPage();
    await field(page, 'edTitle').focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    const cases = [{name: 'btnInfo', key: 'Enter'}, {name: 'btnSuccess', key: 'Space'}];
    for (const [i, {name, key}] of cases.entries()) {
      await control(page, name).focus();
      const answer = nextAnswer(page);
      await page.keyboard.press(key);
      const {request} = await answer;
      assert.deepEqual([request.c, request.n], [name, i + 1], key);
    }
    // The text box's keys reached the box, not a button.
    assert.equal(await field(page, 'edTitle').inputValue(), ' ');
    assert.deepEqual(page.events.map((e) => e.c), ['btnInfo', 'btnSuccess']);
    await page.close();
  });
});

describe('the message box', () => {
  test('shows its title and text, every kind of line break as a break and markup as text; OK closes it and sends nothing', async () => {
    const page = await app.newPage();
    const text = 'one\r\ntwo\rthree\nfour <b>bold</b> & "quoted"';
    await page.evaluate((t) => window.uni.showMessage('A title', t), text);
    const box = page.locator('.uni-msgbox');
    assert.equal(await box.locator('.uni-window-caption').textContent(), 'A title');
    const body = box.locator('.uni-msgbox-text');
    assert.equal(await body.textContent(), 'one\ntwo\nthree\nfour <b>bold</b> & "quoted"');
    assert.equal(await body.locator('b').count(), 0);
    // Four lines as the person sees them: the tops of the text's line boxes.
    const lines = await body.evaluate((e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    assert.equal(lines, 4);
    assert.equal(await focused(page), null);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'OK');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'OK', 'the focus stays in the box');

    await box.getByText('OK').click();
    assert.equal(await box.count(), 0);
    // Nothing was sent: the next event is the session's first.
    const answer = nextAnswer(page);
    await control(page, 'btnInfo').click();
    assert.equal((await answer).request.n, 1);
    assert.deepEqual(page.events.map((e) => e.c), ['btnInfo']);
    await page.close();
  });
});
