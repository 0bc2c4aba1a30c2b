// The page for a person with a screen reader or a keyboard: axe-core finds nothing critical or
// serious, every field has a name taken from the page, the lists are ARIA comboboxes, the focus
// shows as a ring of at least 3:1, and a closed toast hands the focus back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, test} from 'node:test';
import {control, field, repoRoot, startApp} from './fixture.mjs';
import {drainEvents, installSpies, settled} from './notify-helpers.mjs';
import {clickAndSettle, pick} from './buttons-helpers.mjs';

const AXE = fs.readFileSync(path.join(repoRoot, 'node_modules/axe-core/axe.min.js'), 'utf8');

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.close(); });

const openPage = () => app.newPage({init: (p) => p.addInitScript(installSpies)});

// axe's violations of impact critical or serious, as "rule: element, element".
async function seriousViolations(page) {
  // Evaluated rather than added as a script element, so that no content policy of the page stops it.
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(AXE);
  const {violations} = await page.evaluate(() => window.axe.run(document, {resultTypes: ['violations']}));
  return violations.map((v) => ({id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' '))}));
}

describe('axe-core', () => {
  const states = [
    {name: 'on load', make: async () => {}},
    {name: 'with toasts showing', make: async (page) => {
      for (const b of ['btnInfo', 'btnWarning', 'btnError', 'btnSuccess', 'UniButton4', 'UniButton6']) await clickAndSettle(page, b);
      for (const item of [0, 1, 2, 3]) {
        await pick(page, 'cbBadgeType', item);
        await clickAndSettle(page, 'UniButton11');
      }
      await field(page, 'edTitle').fill('Custom title');
      await field(page, 'edMsg').fill('Custom message');
      await clickAndSettle(page, 'UniButton12');
    }},
    {name: 'with a list open', make: async (page) => {
      await field(page, 'cbSounds').focus();
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
    }},
  ];
  for (const s of states) {
    test(`finds nothing critical or serious ${s.name}`, async () => {
      const page = await openPage();
      await s.make(page);
      const found = await seriousViolations(page);
      const bad = found.filter((v) => v.impact === 'critical' || v.impact === 'serious');
      assert.deepEqual(bad, [], JSON.stringify(bad, null, 1));
      // Content outside every landmark is only moderate, but the toasts are what the page is about.
      assert.deepEqual(found.filter((v) => v.targets.some((t) => t.includes('toast-container'))), []);
      await page.close();
    });
  }
});

test('every field, the picture-only buttons and the window have the name the page gives them', async () => {
  const page = await openPage();
  const names = [
    // control, role, name: the label beside it, its placeholder, its hint, its own name, the caption
    ['cbFonteAwesomeIcon', 'combobox', 'FontAwesome (any icon)'],
    ['cbTandsBrands', 'combobox', 'Trands/Brands Logos'],
    ['cbPrimary', 'combobox', 'BootStrap Primaries'],
    ['cbPosition', 'combobox', 'Toast Position'],
    ['cbUrl', 'combobox', 'Redir URL OnCLick'],
    ['cbImg', 'combobox', 'Custom Img'],
    ['cbSounds', 'combobox', 'Custom Sound'],
    ['cbBadgeType', 'combobox', 'Badge Type'],
    ['edBadgeInfo', 'textbox', 'Badge Info'],
    ['edTitle', 'textbox', 'Custom Msg'],
    ['edMsg', 'textbox', 'Message'],
    ['edDelay', 'spinbutton', 'Delay'],
    ['cbAutoHide', 'checkbox', 'Auto Hide Noti'],
    ['btnTelegram', 'button', 'Telegram Tolvenar'],
    ['btnWebsite', 'button', 'Website'],
  ];
  for (const [name, role, accessible] of names) {
    const found = page.getByRole(role, {name: accessible, exact: true});
    assert.equal(await found.count(), 1, `${name}: no single ${role} named "${accessible}"`);
    assert.equal(await found.evaluate((e) => e.closest('[data-uni]').dataset.uni), name);
  }
  const caption = await page.locator('.uni-window-caption').textContent();
  assert.ok(caption.trim() !== '');
  assert.equal(await page.getByRole('dialog', {name: caption, exact: true}).count(), 1);
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  await page.close();
});

test('a list is a combobox: arrows point at items, Enter takes one, Escape leaves the text alone', async () => {
  const page = await openPage();
  const input = field(page, 'cbPosition');
  const state = () => input.evaluate((e) => {
    const list = document.getElementById(e.getAttribute('aria-controls'));
    const active = document.getElementById(e.getAttribute('aria-activedescendant') || '');
    return {
      expanded: e.getAttribute('aria-expanded'),
      list: list && list.getAttribute('role'),
      options: list ? [...list.children].every((o) => o.getAttribute('role') === 'option') : null,
      active: active && active.textContent,
      selected: list ? [...list.querySelectorAll('[aria-selected="true"]')].map((o) => o.textContent) : [],
      value: e.value,
    };
  });
  assert.equal(await input.getAttribute('role'), 'combobox');
  assert.deepEqual(await state(), {expanded: 'false', list: null, options: null, active: null, selected: [], value: 'TopRight '});

  await input.focus();
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await state(),
    {expanded: 'true', list: 'listbox', options: true, active: 'TopRight ', selected: ['TopRight '], value: 'TopRight '});
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await state(),
    {expanded: 'true', list: 'listbox', options: true, active: 'BottomLeft', selected: ['BottomLeft'], value: 'TopRight '});
  await page.keyboard.press('Enter');
  assert.deepEqual(await state(), {expanded: 'false', list: null, options: null, active: null, selected: [], value: 'BottomLeft'});

  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  assert.equal((await state()).active, 'TopRight ');
  await page.keyboard.press('Escape');
  assert.deepEqual(await state(), {expanded: 'false', list: null, options: null, active: null, selected: [], value: 'BottomLeft'});
  await page.close();
});

// The relative luminance contrast of two CSS colours "rgb(r, g, b)".
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const s = Number(v) / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test('Tab shows a focus ring of at least 3:1 on every control and on a toast', async () => {
  const page = await openPage();
  await page.evaluate(() => initNotify('600000', 'false', '', '', 'TopRight'));
  await page.evaluate(() => notify('info', 'ring', 'the last stop of Tab'));
  await settled(page);
  // The ring of the focused element: its own outline, or that of the control box it sits in.
  const ring = () => page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return null; // Tab has left the page
    for (const box of [e, e.closest('.uni-control')]) {
      if (!box) continue;
      const s = getComputedStyle(box);
      if (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1) {
        return {
          who: e.closest('[data-uni]')?.dataset.uni || e.className,
          color: s.outlineColor,
          width: parseFloat(s.outlineWidth) + (box !== e ? parseFloat(s.borderTopWidth) : 0),
        };
      }
    }
    return {who: e.closest('[data-uni]')?.dataset.uni || e.className, color: null, width: 0};
  });
  const seen = new Set();
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press('Tab');
    const r = await ring();
    if (!r || seen.has(r.who)) break;
    seen.add(r.who);
    assert.ok(r.color, `${r.who}: no focus ring`);
    assert.ok(r.width >= 2, `${r.who}: ring of ${r.width}px`);
    // Against the window's grey, the fields' white and the buttons' darkest face.
    for (const ground of ['rgb(240, 240, 240)', 'rgb(255, 255, 255)', 'rgb(227, 227, 227)'])
      assert.ok(contrast(r.color, ground) >= 3, `${r.who}: ring ${r.color} on ${ground}`);
  }
  for (const name of ['Close', 'btnWebsite', 'cbPosition', 'edDelay', 'edTitle', 'cbAutoHide', 'UniButton9'])
    assert.ok(seen.has(name), `Tab never reached ${name}`);
  assert.ok([...seen].some((w) => String(w).includes('ntf-toast')), 'Tab never reached the toast');
  await page.close();
});

describe('a closed toast hands the focus back', () => {
  const ways = [
    {name: 'Escape on the toast', close: async (page) => page.keyboard.press('Escape')},
    {name: 'its close button', close: async (page) => { await page.keyboard.press('Tab'); await page.keyboard.press('Enter'); }},
    {name: 'the removal of all toasts', close: async (page) => page.evaluate('$(".toast-container" ).detach();')},
  ];
  for (const w of ways) {
    test(w.name, async () => {
      const page = await openPage();
      await page.evaluate(() => initNotify('600000', 'false', '', '', 'TopRight'));
      await field(page, 'edTitle').focus();
      await page.evaluate(() => notify('info', 'focus me', ''));
      await settled(page);
      await page.locator('.toast-container > *').focus();
      await w.close(page);
      await page.waitForFunction(() => !document.querySelector('.toast-container > *'));
      assert.equal(await page.evaluate(() => document.activeElement.closest('[data-uni]')?.dataset.uni), 'edTitle');
      await page.close();
    });
  }
});

test('a toast closed while the focus is elsewhere leaves the focus alone', async () => {
  const page = await openPage();
  await page.evaluate(() => initNotify('600000', 'false', '', '', 'TopRight'));
  await page.evaluate(() => notify('info', 'visited', ''));
  await settled(page);
  await field(page, 'edTitle').focus();
  await page.locator('.toast-container > *').focus();
  await field(page, 'edMsg').focus();
  await control(page, 'btnDeleteAllNotify').focus();
  await page.evaluate('$(".toast-container" ).detach();');
  await drainEvents(page);
  assert.equal(await page.evaluate(() => document.activeElement.closest('[data-uni]')?.dataset.uni), 'btnDeleteAllNotify');
  await page.close();
});
