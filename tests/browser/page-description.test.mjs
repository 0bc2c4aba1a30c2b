// The stored page description: item lists with their exact blanks, the controls' tree, the pictures.
// No browser needed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import zlib from 'node:zlib';
import {repoRoot} from './fixture.mjs';

const form = JSON.parse(fs.readFileSync(path.join(repoRoot, 'page', 'MainForm.json'), 'utf8'));
const byName = new Map(form.controls.map((c) => [c.name, c]));

// Each list as [word, count of trailing blanks], written out independently of the file.
const LISTS = {
  cbFonteAwesomeIcon: [['at', 18], ['badge-check', 9], ['ban', 17], ['bell', 16], ['cloud-download-alt', 2],
    ['cloud-upload-alt', 4], ['do-not-enter', 8], ['download', 12], ['envelope', 12], ['gem', 17], ['gift', 16],
    ['heart', 15], ['inbox-in', 12], ['inbox-out', 11], ['lightbulb-on', 8], ['lock-alt', 12], ['lock-open-alt', 7],
    ['map-marker-alt', 6], ['medal', 15], ['music', 15], ['podcast', 13], ['power-off', 11], ['quote-left', 10],
    ['save', 16], ['shield-check', 8], ['spinner fa-spin', 5], ['star', 16], ['thumbs-down', 9], ['thumbs-up', 11],
    ['trophy-alt', 5]],
  cbTandsBrands: [['facebook', 3], ['github', 5], ['instagram', 2], ['linkedin', 3], ['paypal', 5], ['skype', 6],
    ['twitter', 4], ['wikipedia', 2], ['youtube', 1], ['X', 0]],
  cbPrimary: [['info', 4], ['warning', 1], ['success', 1], ['error', 3], ['other', 1]],
  cbPosition: [['TopLeft', 0], ['TopRight', 1], ['BottomLeft', 0], ['BottomRight', 0], ['CenterBottom', 0], ['CenterTop', 0]],
  cbImg: [['tolvenar.png', 0], ['avatar-mirvo.png', 0], ['mirvo_young.png', 0]],
  cbSounds: ['beat-click', 'beep', 'bold-beep', 'button-beep', 'change', 'click', 'connected', 'cursor-click',
    'danger-alarm', 'danger', 'device', 'disconnected', 'double-click', 'electric-beep2', 'error', 'hover', 'info',
    'keyup', 'processing', 'readout-beep', 'scanner', 'scifi-beap', 'slide', 'success', 'system-alarm', 'timer',
    'warning'].map((w) => [w, 0]),
  cbBadgeType: [['bg-info', 0], ['bg-danger', 0], ['bg-warning', 0], ['bg-success', 0]],
};
const SELECTED = {cbFonteAwesomeIcon: 0, cbTandsBrands: 0, cbPrimary: 0, cbPosition: 1, cbUrl: 0, cbImg: 0, cbSounds: 2, cbBadgeType: 0};

test('every list holds its items with exactly the stored trailing blanks', () => {
  for (const [name, expected] of Object.entries(LISTS)) {
    const items = byName.get(name).items;
    assert.equal(items.length, expected.length, `${name}: number of items`);
    expected.forEach(([word, blanks], i) => {
      assert.equal(items[i], word + ' '.repeat(blanks), `${name}[${i}]: ${JSON.stringify(items[i])}`);
    });
  }
});

test('the address list holds five bare addresses: scheme, host, "/"', () => {
  const urls = byName.get('cbUrl').items;
  assert.equal(urls.length, 5);
  for (const u of urls) assert.match(u, /^https?:\/\/[a-z0-9.-]+\/$/, u);
  assert.deepEqual(urls.map((u) => new URL(u).protocol), ['https:', 'http:', 'https:', 'https:', 'https:']);
});

test('every list selects its stored item', () => {
  for (const [name, index] of Object.entries(SELECTED)) assert.equal(byName.get(name).itemIndex, index, name);
});

test('the form holds 48 controls and the image list, parents first, tab orders unique among siblings', () => {
  assert.equal(form.controls.length, 49);
  assert.equal(new Set(form.controls.map((c) => c.name)).size, 49, 'names are unique');
  const seen = new Set([form.name]);
  for (const c of form.controls) {
    if (c.kind !== 'TUniNativeImageList') assert.ok(seen.has(c.parent), `${c.name}: parent ${c.parent} stands before it`);
    seen.add(c.name);
  }
  // Tab orders are unique among the children of one parent.
  const orders = new Map();
  for (const c of form.controls.filter((c) => 'tabOrder' in c)) {
    const key = `${c.parent}:${c.tabOrder}`;
    assert.ok(!orders.has(key), `${c.name} and ${orders.get(key)} share ${key}`);
    orders.set(key, c.name);
  }
  // Every bound button names its own handler; Close closes by its modal result alone.
  for (const c of form.controls.filter((c) => c.kind === 'TUniButton')) {
    if (c.name === 'Close') assert.deepEqual([c.events, c.modalResult], [{}, 1]);
    else assert.equal(c.events.OnClick, c.name + 'Click');
  }
});

// Reads a PNG data URL: its size, colour type and pixels.
function readPng(url) {
  const data = Buffer.from(url.replace(/^data:image\/png;base64,/, ''), 'base64');
  assert.deepEqual([...data.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let at = 8;
  const idat = [];
  let head;
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    assert.equal(data.readUInt32BE(at + 8 + length), zlib.crc32(data.subarray(at + 4, at + 8 + length)), `${type} checksum`);
    if (type === 'IHDR') head = {width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9]};
    if (type === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = [];
  for (let y = 0; y < head.height; y++) {
    assert.equal(raw[y * (head.width * 4 + 1)], 0, 'unfiltered rows');
    for (let x = 0; x < head.width; x++) {
      const o = y * (head.width * 4 + 1) + 1 + x * 4;
      pixels.push([raw[o], raw[o + 1], raw[o + 2], raw[o + 3]]);
    }
  }
  return {...head, pixels};
}

test('the image list holds two 16 x 16 RGBA pictures in their colours, transparent at the corners', () => {
  const list = byName.get('imgList');
  const cases = [
    {name: 'paper plane', colours: ['#29B6F6', '#FFFFFF']},
    {name: 'globe', colours: ['#2196F3', '#3F51B5']},
  ];
  assert.equal(list.images.length, cases.length);
  cases.forEach(({name, colours}, i) => {
    const png = readPng(list.images[i]);
    assert.deepEqual([png.width, png.height, png.depth, png.colour], [16, 16, 8, 6], name);
    assert.equal(png.pixels[0][3], 0, `${name}: corner is transparent`);
    assert.ok(png.pixels.some((p) => p[3] > 0 && p[3] < 255), `${name}: edges are smooth`);
    for (const hex of colours) {
      const want = [1, 3, 5].map((k) => parseInt(hex.slice(k, k + 2), 16));
      assert.ok(png.pixels.some((p) => p[3] === 255 && p.slice(0, 3).every((v, k) => v === want[k])), `${name}: has ${hex}`);
    }
  });
});
