// The rules that the runtime and the server both apply to a control: the list item a typed text
// names is the same on both sides.
import assert from 'node:assert/strict';
import {after, before, describe, test} from 'node:test';

import {control, field, startApp} from './fixture.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.close(); });

describe('a typed list text', () => {
  test('marks the item the server would pick: ASCII letter case folds, a look-alike letter does not', async () => {
    const page = await app.newPage();
    const cases = [
      ['CLICK', 'click'],
      ['Click', 'click'],
      ['clic\u212A', null], // the Kelvin sign, which toLowerCase turns into "k"
      ['cl\u0130ck', null], // a dotted capital I
    ];
    for (const [typed, marked] of cases) {
      await field(page, 'cbSounds').fill(typed);
      await field(page, 'cbSounds').press('ArrowDown');
      await page.locator('[data-uni-list="cbSounds"]').waitFor();
      const active = await page.locator('[data-uni-list="cbSounds"] .uni-combo-active').allTextContents();
      assert.deepEqual(active, marked ? [marked] : [], typed);
      await field(page, 'cbSounds').press('Escape');
    }
    await page.close();
  });
});
