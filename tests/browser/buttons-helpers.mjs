// Helpers of the button tests: clicks that wait until their answer has run, picks from a list,
// where the toasts stand, and what the sound plug-in played.
import {control, nextAnswer} from './fixture.mjs';
import {drainEvents, settled} from './notify-helpers.mjs';

// The container keeps this distance (1rem) from the edges of the viewport.
export const EDGE = 16;

// A ticket: a GUID in registry form.
export const TICKET_FORM = /^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$/;

// Clicks a control and waits until the script of its answer has run and the toasts stand still.
// Gives the answer.
export async function clickAndSettle(page, name) {
  const answer = nextAnswer(page);
  await control(page, name).click();
  const got = await answer;
  // The runtime handles one answer before it sends the next event.
  await drainEvents(page);
  await settled(page);
  return got;
}

// Picks item `index` of a list with the pointer, through the list's drop-down.
export async function pick(page, list, index) {
  await control(page, list).locator('.uni-combo-trigger').click();
  await page.locator(`[data-uni-list="${list}"] .uni-combo-item`).nth(index).click();
}

// The name of the control that holds the focus.
export const focusedControl = (page) =>
  page.evaluate(() => document.activeElement?.closest('[data-uni]')?.dataset.uni ?? null);

// The size of the viewport that fixed elements are placed in.
export const viewport = (page) =>
  page.evaluate(() => ({width: document.documentElement.clientWidth, height: document.documentElement.clientHeight}));

// The boxes of the toasts, in the order they stand, in whole pixels.
export const toastBoxes = (page) => page.evaluate(() => [...document.querySelectorAll('.toast-container > *')]
  .map((n) => {
    const r = n.getBoundingClientRect();
    return {left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom)};
  }));

// The sources started so far from index `from` on (installSpies records them).
export const startsSince = (page, from) => page.evaluate((n) => window.__audio.starts.slice(n), from);

// What a sound is made of: its voices' waveforms and pitches, in the order started.
const voices = (starts) => starts.map((s) => `${s.kind}@${Math.round(s.frequency)}`);

// The voices of the next sound started after source `from`: runs `action(arg)` in the page first,
// when given, and waits until the sound has started.
export async function soundOf(page, from, action, arg) {
  if (action) await page.evaluate(action, arg);
  await page.waitForFunction((n) => window.__audio.starts.length > n, from);
  return voices(await startsSince(page, from));
}
