// The client files are kept by the browser: a second page view in the same profile downloads none
// of them again. The public hosts are unreachable (as offline), so the mirrored copies load too;
// they are blocked by name resolution, not by a route, since a route turns the HTTP cache off.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';
import {startApp} from './fixture.mjs';

const isClientFile = (url) => /^\/(uni|files)\//.test(new URL(url).pathname) && new URL(url).pathname !== '/uni/confirm';

// Opens the application's root in a new page and records, for every client file it loads, how it
// came: {status: what the server answered (none when the server was not asked), cached, bytes: the
// bytes that crossed the network}.
async function view(app) {
  const page = await app.context.newPage();
  const cdp = await app.context.newCDPSession(page);
  await cdp.send('Network.enable');
  const byId = new Map();
  const entry = (id) => byId.get(id) ?? byId.set(id, {}).get(id);
  cdp.on('Network.requestWillBeSent', (e) => { entry(e.requestId).url = e.request.url; });
  cdp.on('Network.requestServedFromCache', (e) => { entry(e.requestId).cached = true; });
  cdp.on('Network.responseReceivedExtraInfo', (e) => { entry(e.requestId).status = e.statusCode; });
  cdp.on('Network.responseReceived', (e) => { if (e.response.fromDiskCache) entry(e.requestId).cached = true; });
  cdp.on('Network.loadingFinished', (e) => { entry(e.requestId).bytes = e.encodedDataLength; });
  cdp.on('Network.loadingFailed', (e) => { entry(e.requestId).failed = e.errorText; });
  await page.goto(app.server.origin + '/', {waitUntil: 'load'});
  await page.locator('.uni-window').waitFor();
  const files = new Map();
  for (const e of byId.values()) if (e.url && isClientFile(e.url)) files.set(new URL(e.url).pathname + new URL(e.url).search, e);
  await page.close();
  return files;
}

let app;
before(async () => { app = await startApp({publicHosts: 'unresolved'}); });
after(async () => { await app?.close(); });

test('a second page view fetches no client file body again', async () => {
  const first = await view(app);
  // Everything the page needs, the mirrored copies of the public files and the fonts included.
  const names = [...first.keys()];
  for (const want of [/^\/uni\/runtime\.js\?v=/, /^\/uni\/runtime\.css\?v=/, /^\/uni\/fallback\.js\?v=/,
    /^\/uni\/arimo-400\.woff2\?v=/, /^\/files\/js\/notify\.js$/, /^\/files\/mirror\/code\.jquery\.com\//]) {
    assert.ok(names.some((n) => want.test(n)), `${want} among ${names.join(' ')}`);
  }
  for (const [name, e] of first) {
    assert.equal(e.failed, undefined, name);
    assert.equal(e.status, 200, name);
    assert.ok(e.bytes > 0, name);
  }

  const second = await view(app);
  for (const [name, e] of first) {
    // The favicon may not be asked for again at all; every other file is.
    if (name.startsWith('/uni/favicon.svg')) continue;
    const again = second.get(name);
    assert.ok(again, `${name} is loaded by the second view`);
    if (name.startsWith('/uni/')) {
      // Named by their version: taken from the cache without asking.
      assert.ok(again.cached, `${name}: ${JSON.stringify(again)}`);
      assert.equal(again.status, undefined, name);
    } else {
      // The application's own addresses: asked about, and answered with the headers alone.
      assert.equal(again.status, 304, `${name}: ${JSON.stringify(again)}`);
    }
    assert.ok(again.bytes < 1024 && again.bytes < e.bytes, `${name}: ${again.bytes} bytes against ${e.bytes}`);
  }
});
