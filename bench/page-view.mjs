// The first page view in headless Chromium, cold (a fresh profile) and warm (the same profile again),
// against a static copy of the same page served by nginx.
//
//   node bench/page-view.mjs [--samples N] [--warm N]
//
// scripts/bench-click runs this after the click bench (it builds the release executable and
// installs nginx-light when it is missing). The executable is $TOAST_BIN, else
// build/release/toastdemo.
//
// The static copy: the page's HTML as the server gave it, and every client file it names (its
// links, the mirrored copies that its fallbacks name, the fonts of the style sheets), written below
// a temporary folder and served by /usr/sbin/nginx with a configuration of its own on a free
// loopback port, started as a child process and stopped by its process id. nginx answers with its
// defaults (ETag and Last-Modified, no Cache-Control); the copies are dated a year back, as the files
// of a site that has been up a while, so a browser may reuse them (and the page) without asking.
//
// One sample per side: a fresh profile views the page once (cold), then --warm times more (warm).
// The sides take turns, sample by sample. A view is timed from navigation start to the page's load
// event (the navigation timing's loadEventStart). The public hosts are unreachable (a host-resolver
// rule, no route: a route would turn the HTTP cache off), so both sides load the mirrored copies.
//
// Prints p50 of cold and warm views of both sides and the ratios project/static, as a table and as
// one line of JSON.

import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {freePort, repoRoot, startBrowser, startServer} from '../tests/browser/fixture.mjs';

const NGINX = '/usr/sbin/nginx';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function options(argv) {
  const o = {samples: 15, warm: 3};
  for (let i = 0; i < argv.length; i += 2) {
    const k = argv[i];
    const v = Number(argv[i + 1]);
    if ((k === '--samples' || k === '--warm') && Number.isInteger(v) && v >= 1 && v <= 10000) o[k.slice(2)] = v;
    else throw new Error(`usage: node bench/page-view.mjs [--samples N] [--warm N] (not ${k})`);
  }
  return o;
}

function executable() {
  const bin = process.env.TOAST_BIN ? path.resolve(repoRoot, process.env.TOAST_BIN) : path.join(repoRoot, 'build', 'release', 'toastdemo');
  if (!fs.existsSync(bin)) throw new Error(`no executable at ${bin} (scripts/bench-click builds it)`);
  if (!fs.existsSync(NGINX)) throw new Error(`no ${NGINX} (scripts/bench-click installs nginx-light)`);
  return bin;
}

// The local addresses (path and query) that a page or a style sheet names.
function addressesIn(text, isSheet) {
  const found = new Set();
  const pattern = isSheet ? /url\(\s*["']?(\/[^"')]+)["']?\s*\)/g : /\s(?:href|src|data-copy)="(\/[^"]+)"/g;
  for (const m of text.matchAll(pattern)) if (!m[1].startsWith('//')) found.add(m[1].replace(/&amp;/g, '&'));
  return [...found];
}

// The page and every client file it names, below `site`, each as the server gave it.
async function copySite(origin, site) {
  const write = (address, bytes) => {
    const file = path.join(site, decodeURIComponent(new URL(address, origin).pathname));
    fs.mkdirSync(path.dirname(file), {recursive: true});
    fs.writeFileSync(file, bytes);
  };
  const page = await (await fetch(origin + '/')).text();
  write('/index.html', page);
  const pending = addressesIn(page, false);
  const done = new Set();
  while (pending.length) {
    const address = pending.pop();
    if (done.has(address)) continue;
    done.add(address);
    const res = await fetch(origin + address);
    if (res.status !== 200) throw new Error(`${address}: ${res.status}`);
    const bytes = Buffer.from(await res.arrayBuffer());
    write(address, bytes);
    if ((res.headers.get('content-type') || '').startsWith('text/css')) pending.push(...addressesIn(bytes.toString(), true));
  }
  // Dated a year back, the folder readable by nginx's workers.
  const old = new Date(Date.now() - 365 * 24 * 3600 * 1000);
  const stamp = (p) => {
    fs.chmodSync(p, fs.statSync(p).isDirectory() ? 0o755 : 0o644);
    if (fs.statSync(p).isDirectory()) for (const n of fs.readdirSync(p)) stamp(path.join(p, n));
    fs.utimesSync(p, old, old);
  };
  stamp(site);
  fs.chmodSync(path.dirname(site), 0o755);
  return done.size;
}

// nginx on a free loopback port serving `site`; {origin, stop()}.
async function startNginx(dir, site) {
  const port = await freePort();
  const conf = path.join(dir, 'nginx.conf');
  fs.writeFileSync(conf, `daemon off;
worker_processes 1;
pid ${path.join(dir, 'nginx.pid')};
error_log ${path.join(dir, 'error.log')} warn;
events { worker_connections 256; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  server {
    listen 127.0.0.1:${port};
    root ${site};
    index index.html;
  }
}
`);
  const child = spawn(NGINX, ['-p', dir, '-e', path.join(dir, 'error.log'), '-c', conf], {stdio: ['ignore', 'ignore', 'pipe']});
  let output = '';
  child.stderr.on('data', (d) => { output += d; });
  let exited = null;
  const exit = new Promise((resolve) => child.once('exit', (code, signal) => { exited = {code, signal}; resolve(exited); }));
  const origin = `http://127.0.0.1:${port}`;
  for (let tries = 0; ; tries++) {
    if (exited) throw new Error(`nginx ended (${JSON.stringify(exited)}): ${output}`);
    if (tries >= 200) { child.kill('SIGKILL'); throw new Error(`nginx did not answer on port ${port}: ${output}`); }
    try {
      if ((await fetch(origin + '/')).status === 200) break;
    } catch { /* not listening yet */ }
    await sleep(50);
  }
  return {
    origin,
    async stop() {
      if (exited) return;
      process.kill(child.pid, 'SIGQUIT'); // a graceful stop, the master ending its worker
      if (!(await Promise.race([exit, sleep(10000).then(() => null)]))) process.kill(child.pid, 'SIGKILL');
      await exit;
    },
  };
}

// One view of `url` in the browser's profile: ms from navigation start to the load event.
async function view(browser, url) {
  const page = await browser.context.newPage();
  try {
    const res = await page.goto(url, {waitUntil: 'load'});
    if (!res || res.status() !== 200) throw new Error(`${url}: ${res ? res.status() : 'no answer'}`);
    const ms = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventStart);
    if (!(ms > 0)) throw new Error(`${url}: no load event time`);
    return ms;
  } finally {
    await page.close();
  }
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function main() {
  const opt = options(process.argv.slice(2));
  const bin = executable();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'toast-page-view-'));
  let server = null;
  let nginx = null;
  try {
    server = await startServer({bin});
    const site = path.join(dir, 'site');
    const copied = await copySite(server.origin, site);
    nginx = await startNginx(dir, site);
    const sides = [
      {name: 'project', url: server.origin + '/', cold: [], warm: []},
      {name: 'static', url: nginx.origin + '/', cold: [], warm: []},
    ];
    for (let i = 0; i < opt.samples; i++) {
      for (const s of i % 2 ? [...sides].reverse() : sides) {
        const browser = await startBrowser({publicHosts: 'unresolved'});
        try {
          s.cold.push(await view(browser, s.url));
          for (let w = 0; w < opt.warm; w++) s.warm.push(await view(browser, s.url));
        } finally {
          await browser.close();
        }
      }
    }
    const [p, st] = sides;
    const rows = [
      ['first page view, cold (p50)', median(p.cold), median(st.cold), ''],
      ['first page view, warm (p50)', median(p.warm), median(st.warm), '<= 1.1 x static'],
    ];
    console.log(`page views: navigation start to load event; ${opt.samples} fresh profiles a side, ${opt.warm} warm views each; ` +
      `the static copy (${copied} client files) from nginx with its defaults`);
    const f = (v) => v.toFixed(v >= 100 ? 1 : 3);
    console.log(`${'measure'.padEnd(44)} ${'unit'.padStart(5)} ${'project'.padStart(10)} ${'static'.padStart(10)} ${'ratio'.padStart(7)}  target`);
    for (const [name, pv, sv, target] of rows)
      console.log(`${name.padEnd(44)} ${'ms'.padStart(5)} ${f(pv).padStart(10)} ${f(sv).padStart(10)} ${(pv / sv).toFixed(3).padStart(7)}  ${target}`);
    const json = {samples: opt.samples, warm_views: opt.warm,
      page_view_cold_ms: rows[0][1], page_view_cold_ms_static: rows[0][2], page_view_cold_ratio: rows[0][1] / rows[0][2],
      page_view_warm_ms: rows[1][1], page_view_warm_ms_static: rows[1][2], page_view_warm_ratio: rows[1][1] / rows[1][2]};
    console.log(JSON.stringify(Object.fromEntries(Object.entries(json).map(([k, v]) => [k, Number(v.toPrecision(6))]))));
  } finally {
    // Each stops its server by its process id.
    if (nginx) await nginx.stop();
    if (server) await server.stop();
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

main().catch((e) => {
  console.error('bench/page-view:', e.message || e);
  process.exitCode = 1;
});
