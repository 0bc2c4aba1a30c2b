// The demonstration page's buttons, used as a person uses them: clicks on the real page, picks and
// typing in its fields, and what then shows (toasts, badges, message boxes, sounds, new windows).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {artifactsDir, control, field, nextAnswer, startApp} from './fixture.mjs';
import {drainEvents, installSpies, readToasts, settled, tickets} from './notify-helpers.mjs';
import {SERVER_TITLE} from './page-values.mjs';
import {
  EDGE, TICKET_FORM, clickAndSettle, focusedControl, pick, soundOf, startsSince, toastBoxes, viewport,
} from './buttons-helpers.mjs';

let app;
before(async () => {
  app = await startApp();
  fs.mkdirSync(artifactsDir, {recursive: true});
});
after(async () => { await app?.close(); });

const openPage = () => app.newPage({init: (p) => p.addInitScript(installSpies)});

// Sets the container up through the page with a delay long enough that no toast hides by itself
// while a test looks at it.
async function longDelay(page) {
  await field(page, 'edDelay').fill('60000');
  await clickAndSettle(page, 'UniButton9');
}

describe('the page opens', () => {
  test('with the container ready at the top right; the first toast shows there, hiding after 8000 ms, without badge', async () => {
    const page = await openPage();
    const container = await page.evaluate(() => {
      const all = document.querySelectorAll('.toast-container');
      const r = all[0]?.getBoundingClientRect();
      return {count: all.length, top: r?.top, right: r?.right, empty: all[0]?.children.length === 0};
    });
    const {width} = await viewport(page);
    assert.deepEqual(container, {count: 1, top: EDGE, right: width - EDGE, empty: true});

    await clickAndSettle(page, 'btnInfo');
    const [box] = await toastBoxes(page);
    assert.equal(box.top, EDGE);
    assert.equal(box.right, width - EDGE);
    const [toast] = await readToasts(page);
    assert.ok(toast.seen);
    assert.equal(toast.badge, null);
    assert.equal(await page.locator('.ntf-timebar').evaluate((e) => e.style.animationDuration), '8000ms');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the toast buttons', () => {
  const SAMPLE_TITLE = 'Title of the message!';
  const SAMPLE_MESSAGE = 'This is a sample message! Lorem ipsum!';
  // button; what a person does first; the toast's title, message and look; the sound it starts.
  // symbol: the class of the drawing beside the text; spin: whether it turns.
  const cases = [
    {button: 'btnInfo', title: 'This is the Info BOX', message: 'I should lear CSS, HTML and JS to success in uniGUI',
      kind: 'info', symbol: 'ntf-icon-info', sound: 'info'},
    {button: 'btnSuccess', title: 'Well done Lurko', message: 'Now you can go to your room !',
      kind: 'success', symbol: 'ntf-icon-success', sound: 'success'},
    {button: 'btnWarning', title: 'Be Aware', message: 'There are lots of codes to debug ahead !',
      kind: 'warning', symbol: 'ntf-icon-warning', sound: 'warning'},
    {button: 'btnError', title: 'Bad boy, bad boy', message: 'You code got major flops',
      kind: 'error', symbol: 'ntf-icon-error', sound: 'error'},
    {button: 'UniButton1', title: SAMPLE_TITLE, message: SAMPLE_MESSAGE, kind: 'icon', symbol: 'ntf-icon-at'},
    {button: 'UniButton1', pick: ['cbFonteAwesomeIcon', 25], title: SAMPLE_TITLE, message: SAMPLE_MESSAGE,
      kind: 'icon', symbol: 'ntf-icon-spinner', spin: true},
    {button: 'UniButton2', title: SAMPLE_TITLE, message: SAMPLE_MESSAGE, kind: 'icon', symbol: 'ntf-icon-facebook'},
    {button: 'UniButton2', pick: ['cbTandsBrands', 9], title: SAMPLE_TITLE, message: SAMPLE_MESSAGE,
      kind: 'icon', symbol: 'ntf-icon-x'},
    {button: 'UniButton3', title: 'info     Message', message: 'This is a sample info    ',
      kind: 'info', symbol: 'ntf-icon-info'},
    {button: 'UniButton3', pick: ['cbPrimary', 4], title: 'other  Message', message: 'This is a sample other ',
      kind: 'other', symbol: 'ntf-icon-other'},
    {button: 'UniButton4', title: 'Please Wait', message: 'Your request is being processed.',
      kind: 'picture', symbol: 'ntf-picture-spinner', spin: true},
    {button: 'UniButton5', title: 'Male and Female', message: 'Equal rights to differents.',
      kind: 'picture', symbol: 'ntf-picture-malefemale'},
    {button: 'UniButton6', title: 'Tolvenar', message: 'Is coming back very soon',
      kind: 'picture', symbol: 'ntf-picture-unigui'},
    {button: 'UniButton7', title: 'Mirvo says...', message: 'uniGUI is da bomb',
      kind: 'picture', symbol: 'ntf-picture-avatarsquered'},
    {button: 'UniButton8', title: 'Mirvo says...', message: 'uniGUI is da bomb',
      kind: 'picture', symbol: 'ntf-picture-iconfontdw'},
  ];

  test('each button shows one toast with its title, message and symbol; the four kinds start their sound', async () => {
    const page = await openPage();
    await longDelay(page);
    for (const c of cases) {
      const name = `${c.button}${c.pick ? ` after picking ${c.pick.join(' #')}` : ''}`;
      // Remove All between the cases, so that each looks at one toast and none covers a button.
      await clickAndSettle(page, 'btnDeleteAllNotify');
      if (c.pick) await pick(page, ...c.pick);
      const before = await startsSince(page, 0);
      await clickAndSettle(page, c.button);
      const shown = await readToasts(page);
      assert.equal(shown.length, 1, `${name}: one toast`);
      const [t] = shown;
      assert.deepEqual([t.title, t.message], [c.title, c.message], name);
      assert.ok(t.seen, `${name}: the toast is seen`);
      assert.match(t.classes, new RegExp(`\\bntf-kind-${c.kind}\\b`), name);
      const symbol = page.locator(`.toast-container .ntf-symbol > .${c.symbol}`);
      assert.equal(await symbol.count(), 1, `${name}: the symbol ${c.symbol}`);
      assert.ok(t.symbol.parts >= 1 && (t.symbol.drawing || t.symbol.parts >= 2), `${name}: the symbol draws something`);
      assert.equal(t.symbol.spin === 'ntf-spin', Boolean(c.spin), `${name}: turning`);
      if (c.sound) {
        const played = await soundOf(page, before.length);
        assert.deepEqual(played, await soundOf(page, (await startsSince(page, 0)).length,
          (s) => window.jQuery(document).uiSound({play: s}), c.sound), `${name}: the sound "${c.sound}"`);
      }
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the sample buttons play nothing', async () => {
    const page = await openPage();
    for (const c of cases.filter((k) => !k.sound)) {
      await clickAndSettle(page, 'btnDeleteAllNotify');
      await clickAndSettle(page, c.button);
    }
    await drainEvents(page);
    // No sound was ever asked for: the sound plug-in makes its audio context at the first play call.
    assert.equal(await page.evaluate(() => window.__audio.contexts.length), 0);
    await page.close();
  });

  const twice = [
    {button: 'btnInfo', title: 'This is the Info BOX', sound: 'info'},
    {button: 'UniButton4', title: 'Please Wait'},
    {button: 'UniButton2', title: 'Title of the message!'},
  ];
  test('two clicks give two toasts (and two sounds for a kind button)', async () => {
    const page = await openPage();
    await longDelay(page);
    for (const c of twice) {
      await clickAndSettle(page, 'btnDeleteAllNotify');
      const before = (await startsSince(page, 0)).length;
      await clickAndSettle(page, c.button);
      const first = c.sound ? await soundOf(page, before) : [];
      const once = before + first.length;
      await clickAndSettle(page, c.button);
      const shown = await readToasts(page);
      assert.deepEqual(shown.map((t) => t.title), [c.title, c.title], c.button);
      assert.ok(shown.every((t) => t.seen), `${c.button}: both seen`);
      if (c.sound) assert.deepEqual(await soundOf(page, once), first, `${c.button}: the same sound again`);
    }
    await page.close();
  });

  test('"Remove All" empties the page and leaves no container, also when nothing is shown', async () => {
    const page = await openPage();
    await longDelay(page);
    for (const button of ['btnInfo', 'btnError', 'UniButton5']) await clickAndSettle(page, button);
    assert.equal((await readToasts(page)).length, 3);
    for (let round = 0; round < 2; round++) {
      const answer = await clickAndSettle(page, 'btnDeleteAllNotify');
      assert.equal(answer.status, 200);
      assert.deepEqual(await page.evaluate(() => [
        document.querySelectorAll('.toast-container').length,
        document.querySelectorAll('.ntf-toast').length,
      ]), [0, 0], `round ${round}`);
    }
    // What a person sees next: a new toast in a new container, with the settings of the last setup.
    await clickAndSettle(page, 'btnSuccess');
    const shown = await readToasts(page);
    assert.deepEqual(shown.map((t) => [t.title, t.seen]), [['Well done Lurko', true]]);
    assert.equal(await page.locator('.toast-container').count(), 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe('the settings panel', () => {
  test('"BottomLeft" picked, "init Notify": the next toasts stand at the bottom left, the old ones are gone', async () => {
    const page = await openPage();
    await clickAndSettle(page, 'btnInfo');
    await pick(page, 'cbPosition', 2);
    assert.equal(await field(page, 'cbPosition').inputValue(), 'BottomLeft');
    await clickAndSettle(page, 'UniButton9');
    assert.equal((await readToasts(page)).length, 0, 'setting up removes the toasts shown');
    await clickAndSettle(page, 'btnWarning');
    await clickAndSettle(page, 'UniButton6');
    const boxes = await toastBoxes(page);
    const {height} = await viewport(page);
    assert.equal(boxes.length, 2);
    for (const b of boxes) assert.equal(b.left, EDGE);
    assert.equal(Math.max(...boxes.map((b) => b.bottom)), height - EDGE, 'the lowest toast on the bottom edge');
    assert.ok((await readToasts(page)).every((t) => t.seen));
    // The delay of the spin edit governs them.
    assert.deepEqual(await page.locator('.ntf-timebar').evaluateAll((l) => l.map((e) => e.style.animationDuration)),
      ['5000ms', '5000ms']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('with "Auto Hide Noti" unchecked the toasts stay: no time runs on them', async () => {
    const page = await openPage();
    await field(page, 'cbAutoHide').uncheck();
    await clickAndSettle(page, 'UniButton9');
    await clickAndSettle(page, 'btnSuccess');
    assert.equal((await readToasts(page)).length, 1);
    assert.equal(await page.locator('.ntf-timebar').count(), 0);
    assert.deepEqual(await page.evaluate(() => [...window.__timers.values()].filter((ms) => ms >= 1000)), []);
    await page.close();
  });

  const badges = [
    {name: 'start values', text: 'New', cls: 'bg-info', background: 'rgb(23, 162, 184)'},
    {name: 'typed text, picked class', type: 'Hot "1" <b>', pickIndex: 1, text: 'Hot "1" <b>', cls: 'bg-danger',
      background: 'rgb(220, 53, 69)'},
  ];
  test('"With Badges" puts the badge on the toasts that follow', async () => {
    const page = await openPage();
    for (const b of badges) {
      if (b.type !== undefined) await field(page, 'edBadgeInfo').fill(b.type);
      if (b.pickIndex !== undefined) await pick(page, 'cbBadgeType', b.pickIndex);
      await clickAndSettle(page, 'UniButton11');
      await clickAndSettle(page, 'btnInfo');
      const shown = await readToasts(page);
      assert.equal(shown.length, 1, b.name);
      const [t] = shown;
      assert.ok(t.seen, b.name);
      assert.equal(t.badge?.text, b.text, b.name);
      assert.match(t.badge.classes, new RegExp(`\\b${b.cls}\\b`), b.name);
      assert.equal(t.badge.background, b.background, b.name);
      const badge = await page.locator('.ntf-badge').boundingBox();
      assert.ok(badge.width > 0 && badge.height > 0, `${b.name}: the badge is shown`);
      const [box] = await toastBoxes(page);
      assert.equal(box.right, (await viewport(page)).width - EDGE, `${b.name}: at the top right`);
    }
    // "init Notify" after it sets up the container without badge again.
    await clickAndSettle(page, 'UniButton9');
    await clickAndSettle(page, 'btnInfo');
    assert.equal((await readToasts(page))[0].badge, null);
    await page.close();
  });

  // A list whose text names no item: the toast that says so, the focus in that list, and the
  // container as it was (the toast shown before stays).
  const refusals = [
    {name: '"init Notify", position "TopRight" typed without its blank', button: 'UniButton9',
      fill: {cbPosition: 'TopRight'}, kind: 'error', focus: 'cbPosition', sound: 'error'},
    {name: '"With Badges", the same position', button: 'UniButton11',
      fill: {cbPosition: 'TopRight'}, kind: 'error', focus: 'cbPosition', sound: 'error'},
    {name: '"With Badges", badge list emptied as well', button: 'UniButton11',
      fill: {cbPosition: 'TopRight', cbBadgeType: ''}, kind: 'info', focus: 'cbBadgeType', sound: 'info',
      title: 'No Badge dedfined', message: 'Select a badge Type'},
    {name: '"Hear", sound "bell" typed', button: 'UniButton10',
      fill: {cbSounds: 'bell'}, kind: 'error', focus: 'cbSounds', sound: 'error',
      title: 'No sound', message: ' Select a sound to try'},
  ];
  test('a list that names no item: the toast that says so, the focus in that list, nothing else changed', async () => {
    for (const r of refusals) {
      const page = await openPage();
      await clickAndSettle(page, 'UniButton6');
      for (const [name, value] of Object.entries(r.fill)) await field(page, name).fill(value);
      const before = (await startsSince(page, 0)).length;
      await clickAndSettle(page, r.button);
      const shown = await readToasts(page);
      assert.equal(shown.length, 2, `${r.name}: the earlier toast stays, one toast more`);
      assert.equal(shown[0].title, 'Tolvenar', r.name);
      const t = shown[1];
      assert.ok(t.seen, r.name);
      assert.match(t.classes, new RegExp(`\\bntf-kind-${r.kind}\\b`), r.name);
      if (r.title !== undefined) assert.deepEqual([t.title, t.message], [r.title, r.message], r.name);
      else assert.match(`${t.title} ${t.message}`, /position/i, `${r.name}: says that no position is chosen`);
      assert.equal(await focusedControl(page), r.focus, `${r.name}: the focus`);
      // The typed text is still there, the focus did not change it.
      for (const [name, value] of Object.entries(r.fill)) assert.equal(await field(page, name).inputValue(), value, r.name);
      const played = await soundOf(page, before);
      assert.deepEqual(played, await soundOf(page, (await startsSince(page, 0)).length,
        (s) => window.jQuery(document).uiSound({play: s}), r.sound), `${r.name}: the sound "${r.sound}"`);
      // The container kept its place.
      const {width} = await viewport(page);
      const boxes = await toastBoxes(page);
      assert.ok(boxes.every((b) => b.right === width - EDGE && b.top >= EDGE), r.name);
      await page.close();
    }
  });

  const hearing = [
    {name: 'at start', sound: 'bold-beep'},
    {name: 'picked', pickIndex: 25, sound: 'timer'},
    {name: 'typed in capitals', type: 'DANGER-ALARM', sound: 'danger-alarm'},
  ];
  test('"Hear" plays the sound of the list, and shows nothing', async () => {
    const page = await openPage();
    for (const h of hearing) {
      if (h.pickIndex !== undefined) await pick(page, 'cbSounds', h.pickIndex);
      if (h.type !== undefined) await field(page, 'cbSounds').fill(h.type);
      const before = (await startsSince(page, 0)).length;
      await clickAndSettle(page, 'UniButton10');
      const played = await soundOf(page, before);
      assert.ok(played.length > 0, h.name);
      assert.deepEqual(played, await soundOf(page, (await startsSince(page, 0)).length,
        (s) => window.jQuery(document).uiSound({play: s}), h.sound), `${h.name}: the sound "${h.sound}"`);
      assert.equal((await readToasts(page)).length, 0, h.name);
    }
    await page.close();
  });
});

describe('the custom toast and its ticket', () => {
  test('shows picture, title and message at the top right with the start settings; clicked, its ticket comes back in a message box', async () => {
    const page = await openPage();
    // Set up elsewhere first: the custom toast always comes with the start settings.
    await pick(page, 'cbPosition', 2);
    await clickAndSettle(page, 'UniButton9');
    await field(page, 'edTitle').fill('Hello "you"');
    await field(page, 'edMsg').fill('a \\ b');
    const before = (await startsSince(page, 0)).length;
    await clickAndSettle(page, 'UniButton12');
    const shown = await readToasts(page);
    assert.equal(shown.length, 1);
    const [t] = shown;
    assert.deepEqual([t.title, t.message], ['Hello "you"', 'a \\ b']);
    assert.ok(t.seen);
    assert.match(t.classes, /\bntf-actionable\b/);
    assert.equal(t.symbol?.src, '/files/images/tolvenar.png');
    await page.locator('.ntf-symbol img').evaluate((img) => img.decode());
    assert.ok((await readToasts(page))[0].symbol.loaded > 0, 'the picture loaded');
    const [box] = await toastBoxes(page);
    assert.deepEqual([box.top, box.right], [EDGE, (await viewport(page)).width - EDGE]);
    assert.equal(await page.locator('.ntf-timebar').evaluate((e) => e.style.animationDuration), '8000ms');
    const played = await soundOf(page, before);
    assert.deepEqual(played, await soundOf(page, (await startsSince(page, 0)).length,
      (s) => window.jQuery(document).uiSound({play: s}), 'bold-beep'), 'the sound of the list');

    const answer = nextAnswer(page);
    await page.locator('.toast-container .ntf-toast').click();
    const {request} = await answer;
    assert.deepEqual([request.e, request.a], ['ajax', 'CallBackNotify']);
    const ticket = request.p.ticket;
    assert.match(ticket, TICKET_FORM);
    const msgbox = page.locator('.uni-msgbox');
    await msgbox.waitFor();
    assert.equal(await msgbox.locator('.uni-window-caption').textContent(), SERVER_TITLE);
    assert.equal(await msgbox.locator('.uni-msgbox-text').textContent(), ticket);
    assert.equal(await msgbox.locator('button').count(), 1);
    await page.locator('.toast-container .ntf-toast').waitFor({state: 'detached'});
    await msgbox.getByText('OK').click();
    assert.equal(await msgbox.count(), 0);

    // A second custom toast carries a ticket of its own.
    await clickAndSettle(page, 'UniButton12');
    const second = nextAnswer(page);
    await page.locator('.toast-container .ntf-toast').click();
    const other = (await second).request.p.ticket;
    assert.match(other, TICKET_FORM);
    assert.notEqual(other, ticket);
    await page.locator('.uni-msgbox-text', {hasText: other}).waitFor();
    assert.deepEqual(tickets(page), [{ticket}, {ticket: other}]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('without "Add Ticket to Call Back" the toast shows, and a click on it sends nothing', async () => {
    const page = await openPage();
    await field(page, 'cbCalback').uncheck();
    await field(page, 'cbSounds').fill('');
    await clickAndSettle(page, 'UniButton12');
    const [t, more] = await readToasts(page);
    assert.equal(more, undefined);
    assert.ok(t.seen);
    assert.doesNotMatch(t.classes, /\bntf-actionable\b/);
    await page.locator('.toast-container .ntf-toast').click();
    await drainEvents(page);
    assert.deepEqual(tickets(page), []);
    assert.equal(await page.locator('.uni-msgbox').count(), 0);
    // An emptied sound list: no sound asked for.
    assert.equal(await page.evaluate(() => window.__audio.contexts.length), 0);
    await page.close();
  });

  test('a ticket with a line break comes back as a message box of two lines, titled with the server title', async () => {
    const page = await openPage();
    const answer = nextAnswer(page);
    await page.evaluate(() => window.uni.ajaxEvent('CallBackNotify', {ticket: 'a\nb'}));
    assert.equal((await answer).status, 200);
    const box = page.locator('.uni-msgbox');
    await box.waitFor();
    assert.equal(await box.locator('.uni-window-caption').textContent(), SERVER_TITLE);
    const body = box.locator('.uni-msgbox-text');
    assert.equal(await body.textContent(), 'a\nb');
    const lines = await body.evaluate((e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return [...new Set([...range.getClientRects()].map((r) => Math.round(r.top)))].length;
    });
    assert.equal(lines, 2);
    assert.equal(await page.locator('.uni-msgbox').count(), 1, 'one message box');
    await page.close();
  });
});

describe('the link buttons', () => {
  const links = [
    {button: 'btnWebsite', host: /\S/, home: true},
    {button: 'btnTelegram', host: /^(t\.me|telegram\.me)$/},
  ];
  test('each click opens one new window with its address; the page stays as it was', async () => {
    const page = await openPage();
    await page.evaluate(() => {
      window.__opened = [];
      const open = window.open;
      window.open = function (...args) {
        window.__opened.push(args);
        return open.apply(this, args);
      };
    });
    const popups = [];
    page.on('popup', (p) => popups.push(p));
    const seen = new Map();
    for (const [i, l] of [...links, ...links].entries()) {
      const popup = page.waitForEvent('popup');
      // The new window's navigation, which the fixture stops there: nothing leaves loopback.
      const navigation = app.context.waitForEvent('request',
        (r) => r.isNavigationRequest() && !r.url().startsWith(app.server.origin));
      const answer = await clickAndSettle(page, l.button);
      assert.equal(answer.status, 200);
      const opened = await popup;
      const calls = await page.evaluate(() => window.__opened);
      assert.equal(calls.length, i + 1, `${l.button}: one window per click`);
      const [address, target] = calls[i];
      const url = new URL(address);
      assert.equal(url.protocol, 'https:', l.button);
      assert.match(url.hostname, l.host, l.button);
      if (l.home) assert.equal(url.pathname, '/', `${l.button}: the site's home page`);
      assert.equal(target, '_blank', l.button);
      if (seen.has(l.button)) assert.equal(address, seen.get(l.button), `${l.button}: the same address each time`);
      seen.set(l.button, address);
      const asked = await navigation;
      assert.equal(asked.url(), address, `${l.button}: the new window went for the address`);
      assert.equal(asked.frame().page(), opened, `${l.button}: in the new window`);
      assert.equal(await page.locator('.uni-window').count(), 1);
    }
    assert.equal(popups.length, 4);
    assert.notEqual(seen.get('btnWebsite'), seen.get('btnTelegram'));
    assert.equal((await readToasts(page)).length, 0);
    for (const p of popups) await p.close();
    await page.close();
  });
});

describe('a look at the page', () => {
  test('a few toasts beside the page: screenshot', async () => {
    const page = await openPage();
    await longDelay(page);
    await clickAndSettle(page, 'UniButton11');
    await field(page, 'edTitle').fill('Custom title');
    await field(page, 'edMsg').fill('A custom message that runs a little longer than one line of the toast');
    for (const button of ['btnInfo', 'btnWarning', 'UniButton1', 'UniButton12']) await clickAndSettle(page, button);
    await settled(page);
    const shown = await readToasts(page);
    assert.equal(shown.length, 4);
    assert.ok(shown.every((t) => t.seen));
    // Toasts never overlap each other.
    const boxes = (await toastBoxes(page)).sort((a, b) => a.top - b.top);
    for (let i = 1; i < boxes.length; i++) assert.ok(boxes[i].top >= boxes[i - 1].bottom, `toast ${i} below toast ${i - 1}`);
    await page.screenshot({path: path.join(artifactsDir, 'buttons.png')});
    await page.close();
  });
});
