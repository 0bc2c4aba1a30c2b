// The click round trip in headless Chromium, against a bare page posting to the baseline server.
//
//   node bench/click.mjs [--clicks N] [--warmup N] [--clear-toasts]
//
// scripts/bench-click builds first, then runs this. --clear-toasts empties the toast container
// before each click, so that the toasts of earlier clicks (about twenty at once at this pace) do
// not draw while the next round trip runs: the figure without the toasts' own rendering.
//
// Starts the real executable ($TOAST_BIN, else build/release/toastdemo, built in release mode if it is
// missing) and the bare Beast baseline (build/release/bench/bench_baseline) on free loopback ports.
// The baseline answers the page and the "Info" answer that the real server gave in this run.
//
// Per click, both pages record performance.now() in a capturing 'click' listener of the window (the
// click's dispatch) and again when window.notify is called (the answer's script has run); the next
// click waits for that. The real page clicks its "Info" button; the bare page, served at the
// baseline's origin, has one button whose click handler POSTs the same event body with fetch and
// runs the answer text with new Function, calling a stub notify(). The two pages take their clicks
// in alternating blocks, so that a slow spell of the machine falls on both.
//
// Prints p50/p90/p99 of both and the ratios project/baseline, as a table and as one line of JSON,
// with the number of toasts that stood on the real page at its clicks (their p50 and highest):
// every one of them is drawn while the next round trip runs.

import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {clickAndAnswer, control, repoRoot, startApp, startServer} from '../tests/browser/fixture.mjs';

const BLOCK = 20; // clicks of one page before the other takes its turn
const ROUND_TRIP_LIMIT_MS = 10000; // a click whose answer takes longer than this fails the run

function options(argv) {
  const o = {clicks: 200, warmup: 10, clearToasts: false};
  for (let i = 0; i < argv.length; i++) {
    const k = argv[i];
    const v = Number(argv[i + 1]);
    if (k === '--clear-toasts') {
      o.clearToasts = true;
    } else if ((k === '--clicks' || k === '--warmup') && Number.isInteger(v) && v >= 0 && v <= 100000) {
      o[k.slice(2)] = v;
      i++;
    } else {
      throw new Error(`usage: node bench/click.mjs [--clicks N] [--warmup N] [--clear-toasts] (not ${k})`);
    }
  }
  if (o.clicks < 1) throw new Error('--clicks must be at least 1');
  return o;
}

// The release executables of build/release; built the way scripts/bench builds them if one is missing.
function executables() {
  const dir = path.join(repoRoot, 'build', 'release');
  const toast = process.env.TOAST_BIN ? path.resolve(repoRoot, process.env.TOAST_BIN) : path.join(dir, 'toastdemo');
  const baseline = path.join(dir, 'bench', 'bench_baseline');
  if (!fs.existsSync(toast) || !fs.existsSync(baseline)) {
    const run = (args) => {
      const r = spawnSync('cmake', args, {cwd: repoRoot, stdio: ['ignore', 'ignore', 'inherit']});
      if (r.status !== 0) throw new Error(`cmake ${args.join(' ')} failed`);
    };
    run(['-S', '.', '-B', 'build/release', '-DCMAKE_BUILD_TYPE=Release']);
    run(['--build', 'build/release', '-j', String(os.availableParallelism()), '--target', 'toastdemo', 'bench_baseline']);
  }
  return {toast, baseline};
}

// Installed in a page once it stands: the capturing click listener, and window.notify wrapped.
// window.__roundTrip() gives a promise of the next round trip in ms.
function instrument() {
  let clickedAt = null;
  let settle = null;
  window.addEventListener('click', () => { clickedAt = performance.now(); }, {capture: true});
  const real = window.notify;
  window.notify = function (...args) {
    const ranAt = performance.now();
    if (settle && clickedAt !== null) {
      // The phases of the event request, from its resource timing entry.
      const sent = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/uni/event')).pop();
      const at = (t) => (sent && t > 0 ? t - clickedAt : NaN);
      settle({total: ranAt - clickedAt, fetchStart: at(sent?.fetchStart), responseStart: at(sent?.responseStart),
        responseEnd: at(sent?.responseEnd)});
      performance.clearResourceTimings();
      settle = null;
      clickedAt = null;
    }
    return real.apply(this, args);
  };
  window.__roundTrip = () => new Promise((resolve) => { settle = resolve; });
}

// The bare page: one button that posts the event body and runs the answer's script.
function barePage(body) {
  return `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bare</title></head>
<body><button id="b" type="button">Info</button>
<script>
window.notify = function () {};
const event = ${JSON.stringify(body)};
let n = event.n;
document.getElementById('b').addEventListener('click', async () => {
  n += 1;
  const res = await fetch('/uni/event', {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({...event, n}),
    cache: 'no-store', credentials: 'same-origin',
  });
  const text = await res.text();
  new Function(text).call(window);
});
</script></body></html>`;
}

// One click and its round trip as the page measured it: {total, fetchStart, responseStart, responseEnd},
// each in ms from the click (the last three NaN if the page has no timing entry of the request), and
// toasts, the number of toasts on the page as it was clicked.
async function roundTrip(page, button, clearToasts) {
  const toasts = await page.evaluate((clear) => {
    if (clear) for (const n of document.querySelectorAll('.ntf-container')) n.replaceChildren();
    window.__pending = window.__roundTrip();
    return document.querySelectorAll('.toast-container > *').length;
  }, clearToasts);
  await button.click();
  const t = await page.evaluate((limit) => Promise.race([
    window.__pending, new Promise((resolve) => setTimeout(() => resolve(null), limit)),
  ]), ROUND_TRIP_LIMIT_MS);
  if (t === null) throw new Error(`no answer's script within ${ROUND_TRIP_LIMIT_MS} ms of a click`);
  return {...t, toasts};
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

async function main() {
  const opt = options(process.argv.slice(2));
  const bin = executables();
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'toast-click-'));
  let app = null;
  let bare = null;
  try {
    app = await startApp({bin: bin.toast, browserArgs: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1']});
    const real = await app.newPage();
    const info = control(real, 'btnInfo');

    // The event body the page sends and the answer it gets, for the baseline to read and give.
    const first = await clickAndAnswer(real, 'btnInfo');
    if (first.status !== 200 || !first.text.includes('notify(')) throw new Error(`unexpected answer to Info: ${first.status} ${first.text}`);
    const pageText = await (await fetch(app.server.origin + '/')).text();
    fs.writeFileSync(path.join(tmp, 'page'), pageText);
    fs.writeFileSync(path.join(tmp, 'btnInfo'), first.text);
    bare = await startServer({
      bin: bin.baseline,
      portArgs: (p) => [String(p)],
      args: [String(os.availableParallelism()), path.join(tmp, 'page'), `btnInfo=${path.join(tmp, 'btnInfo')}`],
    });

    const bareUrl = `${bare.origin}/bare`;
    const basePage = await app.context.newPage();
    await basePage.route(bareUrl, (route) => route.fulfill({
      status: 200, headers: {'content-type': 'text/html; charset=utf-8'}, body: barePage(first.request),
    }));
    await basePage.goto(bareUrl);

    // Once both pages stand, no route is left: while one is, Playwright holds every request of the
    // page until node has looked at it, which adds milliseconds to both round trips. From here on the
    // host resolver keeps the browser on loopback, and any other request fails the run.
    await app.context.unrouteAll();
    await basePage.unrouteAll();
    const strays = [];
    app.context.on('request', (r) => {
      const {protocol, hostname} = new URL(r.url());
      if (!['data:', 'blob:'].includes(protocol) && hostname !== '127.0.0.1') strays.push(r.url());
    });
    await real.evaluate(instrument);
    await basePage.evaluate(instrument);
    const sides = [
      {name: 'project', page: real, button: info, trips: []},
      {name: 'baseline', page: basePage, button: basePage.locator('#b'), trips: []},
    ];
    for (const s of sides) {
      await s.page.bringToFront();
      for (let i = 0; i < opt.warmup; i++) await roundTrip(s.page, s.button, opt.clearToasts);
    }
    for (let done = 0; done < opt.clicks; done += BLOCK) {
      for (const s of sides) {
        await s.page.bringToFront();
        for (let i = done; i < Math.min(opt.clicks, done + BLOCK); i++) s.trips.push(await roundTrip(s.page, s.button, opt.clearToasts));
      }
    }
    if (strays.length) throw new Error(`requests that left loopback: ${strays.join(' ')}`);
    if (real.errors.length) throw new Error(`script errors in the page: ${real.errors.join('; ')}`);
    const answered = real.events.filter((e) => e.c === 'btnInfo').length;
    if (answered !== 1 + opt.warmup + opt.clicks) throw new Error(`the page sent ${answered} Info events, not ${1 + opt.warmup + opt.clicks}`);

    const json = {clicks: opt.clicks, warmup: opt.warmup, clear_toasts: opt.clearToasts ? 1 : 0};
    const rows = [];
    const sorted = (s, f) => s.trips.map(f).filter((v) => !Number.isNaN(v)).sort((x, y) => x - y);
    const [p, b] = sides.map((s) => sorted(s, (t) => t.total));
    for (const q of [50, 90, 99]) {
      const pv = percentile(p, q);
      const bv = percentile(b, q);
      rows.push([`click round trip p${q}`, pv, bv, pv / bv, q === 50 ? '<= 1.2 x baseline' : '']);
      json[`click_p${q}_ms`] = pv;
      json[`click_p${q}_ms_baseline`] = bv;
      json[`click_p${q}_ratio`] = pv / bv;
    }
    // Where the time of a median click goes: before the request leaves, on the wire and in the
    // server, and from the end of the answer to its script having run.
    const phases = [
      ['  click -> request started', (t) => t.fetchStart],
      ['  request started -> answer complete', (t) => t.responseEnd - t.fetchStart],
      ['  answer complete -> script run', (t) => t.total - t.responseEnd],
    ];
    for (const [name, f] of phases) {
      const [pv, bv] = sides.map((s) => percentile(sorted(s, f), 50));
      if (pv === undefined || bv === undefined) continue;
      rows.push([name + ' (p50)', pv, bv, pv / bv, '']);
    }
    const shown = sorted(sides[0], (t) => t.toasts);
    json.toasts_p50 = percentile(shown, 50);
    json.toasts_max = shown[shown.length - 1];
    console.log(`toasts on the page at a click of Info: p50 ${json.toasts_p50}, at most ${json.toasts_max}` +
      (opt.clearToasts ? ' (cleared before each click)' : ''));
    const f = (v) => v.toFixed(v >= 100 ? 1 : 3);
    console.log(`${'measure'.padEnd(44)} ${'unit'.padStart(5)} ${'project'.padStart(10)} ${'baseline'.padStart(10)} ${'ratio'.padStart(7)}  target`);
    for (const [name, pv, bv, r, target] of rows)
      console.log(`${name.padEnd(44)} ${'ms'.padStart(5)} ${f(pv).padStart(10)} ${f(bv).padStart(10)} ${r.toFixed(3).padStart(7)}  ${target}`);
    console.log(JSON.stringify(Object.fromEntries(Object.entries(json).map(([k, v]) => [k, Number(v.toPrecision(6))]))));
  } finally {
    // Each stops its server by its process id.
    if (bare) await bare.stop();
    if (app) await app.close();
    fs.rmSync(tmp, {recursive: true, force: true});
  }
}

main().catch((e) => {
  console.error('bench/click:', e.message || e);
  process.exitCode = 1;
});
