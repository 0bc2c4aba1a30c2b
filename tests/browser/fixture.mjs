// Shared fixture of the browser tests: the real executable on a free loopback port, and headless
// Chromium with a fresh profile whose requests stay on this machine.
//
//   const app = await startApp();           // server + browser, once per test file (before())
//   const page = await app.newPage();       // a new page is a new session
//   const answer = await clickAndAnswer(page, 'btnInfo');
//   ...
//   await app.close();                      // after(): closes the browser, stops the server
//
// The executable is $TOAST_BIN, or build/toastdemo below the repository root. It is started with
// "/port=N" and BROWSER=/bin/true, so that it never opens a browser of its own, and stopped with
// SIGTERM by its process id.
//
// The page loads Bootstrap 4.3.1 and jQuery 3.3.1 from their public hosts with integrity hashes;
// the browser gets them from node_modules instead (with the CORS header that crossorigin="anonymous"
// needs, so the integrity check runs on the real bytes), or, with {publicHosts: 'blocked'}, does not
// get them at all, as on a machine without internet. Every other request that leaves loopback is
// aborted.

import {spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';
import {PUBLIC_COPIES} from '../../tools/public-copies.mjs';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const artifactsDir = path.join(repoRoot, 'test-artifacts');

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function toastBin() {
  return path.resolve(repoRoot, process.env.TOAST_BIN || 'build/toastdemo');
}

export async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve, reject) => probe.once('error', reject).listen(0, '127.0.0.1', resolve));
  const {port} = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

function answers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Starts the executable on a free port and waits until the port answers.
// Gives {port, origin, pid, output(), stop()}; output() is what the server wrote so far.
// portArgs gives the arguments that name the port (another program, e.g. the benchmark's baseline,
// may want them in another form); args follow them.
export async function startServer({bin = toastBin(), args = [], env = {}, portArgs = (p) => [`/port=${p}`]} = {}) {
  if (!fs.existsSync(bin)) throw new Error(`no executable at ${bin} (build it, or set TOAST_BIN)`);
  const port = await freePort();
  const child = spawn(bin, [...portArgs(port), ...args], {
    cwd: path.dirname(bin),
    env: {...process.env, BROWSER: '/bin/true', ...env},
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  let exited = null;
  const exit = new Promise((resolve) => child.once('exit', (code, signal) => { exited = {code, signal}; resolve(exited); }));

  for (let tries = 0; !(await answers(port)); tries++) {
    if (exited) throw new Error(`the server ended (${JSON.stringify(exited)}) before it answered:\n${output}`);
    if (tries >= 200) { child.kill('SIGKILL'); throw new Error(`the server did not answer on port ${port}:\n${output}`); }
    await sleep(50);
  }

  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    pid: child.pid,
    output: () => output,
    async stop() {
      if (exited) return exited;
      process.kill(child.pid, 'SIGTERM');
      const ended = await Promise.race([exit, sleep(10000).then(() => null)]);
      if (ended) return ended;
      process.kill(child.pid, 'SIGKILL');
      return exit;
    },
  };
}

// Answers the outside files from node_modules (unless they are to be blocked) and aborts everything
// else that leaves loopback.
async function keepLocal(context, publicHosts) {
  await context.route('**/*', async (route) => {
    const url = route.request().url();
    const local = publicHosts === 'blocked' ? undefined : PUBLIC_COPIES[url];
    if (local) {
      return route.fulfill({
        status: 200,
        headers: {'content-type': local[1], 'access-control-allow-origin': '*'},
        body: fs.readFileSync(path.join(repoRoot, local[0])),
      });
    }
    const {protocol, hostname} = new URL(url);
    const loopback = hostname === '127.0.0.1' || hostname === 'localhost' || hostname === '[::1]';
    if (protocol === 'data:' || protocol === 'blob:' || loopback) return route.fallback();
    return route.abort('blockedbyclient');
  });
}

// Headless Chromium with a fresh profile; args are added to its command line; publicHosts is
// 'routed' (the default), 'blocked', or 'unresolved': blocked by a host-resolver rule that lets
// loopback alone through, with no route, since playwright turns the HTTP cache off while a route
// is set. Gives {context, close()}.
export async function startBrowser({args = [], publicHosts = 'routed'} = {}) {
  if (publicHosts === 'unresolved') args = [...args, '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'];
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'toast-browser-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS, ...args],
    viewport: {width: 1024, height: 600},
  });
  if (publicHosts !== 'unresolved') await keepLocal(context, publicHosts);
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}

// The server and a browser together (options.browserArgs and options.publicHosts go to
// startBrowser). newPage() opens the application's root (a new session) and waits until the form
// stands; the page records every event request it sends in page.events (parsed bodies, in the order
// sent) and the page's script errors in page.errors.
export async function startApp(options = {}) {
  const server = await startServer(options);
  let browser;
  try {
    browser = await startBrowser({args: options.browserArgs, publicHosts: options.publicHosts});
  } catch (e) {
    await server.stop();
    throw e;
  }
  return {
    server,
    context: browser.context,
    async newPage({init} = {}) {
      const page = await browser.context.newPage();
      page.events = [];
      page.errors = [];
      page.on('request', (r) => {
        if (r.method() === 'POST' && new URL(r.url()).pathname === '/uni/event') page.events.push(JSON.parse(r.postData()));
      });
      page.on('pageerror', (e) => page.errors.push(e));
      if (init) await init(page);
      await page.goto(server.origin + '/');
      await page.locator('.uni-window').waitFor();
      return page;
    },
    async close() {
      await browser.close();
      await server.stop();
    },
  };
}

// The element of a control on the page, by its name in the page description.
export function control(page, name) {
  return page.locator(`[data-uni="${name}"]`);
}

// The element that takes the focus and the input of a control: the text box of a list, edit or spin
// edit, the box of a check box, the button itself.
export function field(page, name) {
  return page.locator(`[data-uni="${name}"]`).locator('input').or(page.locator(`button[data-uni="${name}"]`));
}

// Waits for the answer to the next event request. Gives {request, status, headers, text}, with the
// request body parsed and the header names in lower case.
export async function nextAnswer(page) {
  const res = await page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/uni/event');
  return {request: JSON.parse(res.request().postData()), status: res.status(), headers: res.headers(), text: await res.text()};
}

// Clicks a control (as a person would) and gives the answer to the event that the click sends.
export async function clickAndAnswer(page, name) {
  const answer = nextAnswer(page);
  await control(page, name).click();
  return answer;
}

// Sends an event body straight to the server (not through the browser), for requests that no page
// would send any more. Gives {status, headers, text}.
export async function postEvent(server, body) {
  const res = await fetch(server.origin + '/uni/event', {
    method: 'POST', headers: {'content-type': 'application/json'}, body: JSON.stringify(body),
  });
  return {status: res.status, headers: Object.fromEntries(res.headers), text: await res.text()};
}

// The session id of a page, read from the boot object of its start-up script.
export async function sessionOf(page) {
  const boot = await page.evaluate(() => {
    for (const s of document.scripts) {
      const text = s.textContent;
      const at = text.indexOf('uni.start(');
      if (at >= 0) return text.slice(at + 'uni.start('.length, text.lastIndexOf(')'));
    }
    return null;
  });
  if (!boot) throw new Error('no start-up script in the page');
  return JSON.parse(boot).session;
}
