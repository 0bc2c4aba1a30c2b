#!/usr/bin/env node
// Draws the custom toasts' pictures and writes them as PNG files below files/images/:
// `node tools/make-pictures.mjs [output folder]`. The pictures are committed; run this again only
// after changing a drawing. Each picture is a list of shapes given as signed distance functions,
// rendered with 4x4 supersampling so that edges come out smooth, and encoded with node's zlib.
import { deflateSync } from 'node:zlib';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const SIZE = 64;
const SAMPLES = 4;

// ---- shapes: each returns a distance (negative inside) for a point in 0..1 coordinates ----
const circle = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r;
const ellipse = (cx, cy, rx, ry) => (x, y) => (Math.hypot((x - cx) / rx, (y - cy) / ry) - 1) * Math.min(rx, ry);
const roundRect = (x0, y0, x1, y1, r) => (x, y) => {
  const qx = Math.abs(x - (x0 + x1) / 2) - (x1 - x0) / 2 + r;
  const qy = Math.abs(y - (y0 + y1) / 2) - (y1 - y0) / 2 + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
};
const union = (...fs) => (x, y) => Math.min(...fs.map((f) => f(x, y)));
const cut = (f, g) => (x, y) => Math.max(f(x, y), -g(x, y));
const within = (f, g) => (x, y) => Math.max(f(x, y), g(x, y));

const hex = (h, a = 255) => [parseInt(h.slice(1, 3), 16), parseInt(h.slice(3, 5), 16), parseInt(h.slice(5, 7), 16), a];

// A picture: layers painted in order over a transparent ground.
function render(layers) {
  const px = new Float64Array(SIZE * SIZE * 4);
  for (let j = 0; j < SIZE; j++) {
    for (let i = 0; i < SIZE; i++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sj = 0; sj < SAMPLES; sj++) {
        for (let si = 0; si < SAMPLES; si++) {
          const x = (i + (si + 0.5) / SAMPLES) / SIZE;
          const y = (j + (sj + 0.5) / SAMPLES) / SIZE;
          // Paint the sample: source-over of every layer that covers it.
          let sr = 0, sg = 0, sb = 0, sa = 0;
          for (const { shape, colour } of layers) {
            if (shape(x, y) > 0) continue;
            const ca = colour[3] / 255;
            sr = colour[0] * ca + sr * (1 - ca);
            sg = colour[1] * ca + sg * (1 - ca);
            sb = colour[2] * ca + sb * (1 - ca);
            sa = ca + sa * (1 - ca);
          }
          r += sr; g += sg; b += sb; a += sa;
        }
      }
      const n = SAMPLES * SAMPLES;
      const o = (j * SIZE + i) * 4;
      // Stored premultiplied above; PNG wants straight alpha.
      px[o + 3] = a / n;
      px[o] = a ? r / a : 0;
      px[o + 1] = a ? g / a : 0;
      px[o + 2] = a ? b / a : 0;
    }
  }
  return px;
}

// ---- PNG encoding: 8-bit RGBA, filter 0 on every row ----
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}
function png(px) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(SIZE, 0);
  ihdr.writeUInt32BE(SIZE, 4);
  ihdr.set([8, 6, 0, 0, 0], 8); // depth 8, RGBA, deflate, filter set 0, no interlace
  const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1));
  for (let j = 0; j < SIZE; j++) {
    for (let i = 0; i < SIZE * 4; i++) {
      const v = px[j * SIZE * 4 + i];
      raw[j * (SIZE * 4 + 1) + 1 + i] = Math.round(i % 4 === 3 ? v * 255 : v);
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- the drawings ----
const disc = circle(0.5, 0.5, 0.48);

// The Tolvenar mark: a teal tile with a white "T" standing on a bar, its stem ending in a dot.
const tolvenar = [
  { shape: roundRect(0.03, 0.03, 0.97, 0.97, 0.2), colour: hex('#00897b') },
  { shape: roundRect(0.03, 0.55, 0.97, 0.97, 0.2), colour: hex('#00695c', 160) },
  { shape: roundRect(0.2, 0.2, 0.8, 0.33, 0.05), colour: hex('#ffffff') },
  { shape: roundRect(0.435, 0.2, 0.565, 0.68, 0.05), colour: hex('#ffffff') },
  { shape: circle(0.5, 0.8, 0.07), colour: hex('#ffd54f') },
];

// An avatar: head and shoulders on a disc, clipped to the disc.
function avatar({ ground, skin, shirt, hair, fringe }) {
  const shoulders = within(ellipse(0.5, 1.02, 0.36, 0.3), disc);
  const head = circle(0.5, 0.42, 0.19);
  return [
    { shape: disc, colour: hex(ground) },
    { shape: shoulders, colour: hex(shirt) },
    { shape: within(roundRect(0.44, 0.55, 0.56, 0.72, 0.04), disc), colour: hex(skin) },
    { shape: within(fringe, head), colour: hex(hair) },
    { shape: cut(head, fringe), colour: hex(skin) },
    { shape: circle(0.43, 0.46, 0.022), colour: hex('#3e2723') },
    { shape: circle(0.57, 0.46, 0.022), colour: hex('#3e2723') },
    { shape: cut(ellipse(0.5, 0.52, 0.075, 0.05), ellipse(0.5, 0.5, 0.075, 0.045)), colour: hex('#8d4a3a') },
  ];
}

// Mirvo today: short dark hair, a grey beard line, a blue shirt.
const avatarMirvo = [
  ...avatar({
    ground: '#5c6bc0', skin: '#f1c27d', shirt: '#1e88e5', hair: '#4e342e',
    fringe: union(ellipse(0.5, 0.27, 0.22, 0.12), (x, y) => y - 0.33),
  }),
  { shape: cut(within(circle(0.5, 0.42, 0.195), (x, y) => 0.5 - y), ellipse(0.5, 0.45, 0.15, 0.13)), colour: hex('#757575', 200) },
];

// Mirvo young: a fuller mop of lighter hair, no beard, an orange shirt on green.
const mirvoYoung = avatar({
  ground: '#66bb6a', skin: '#ffdbac', shirt: '#fb8c00', hair: '#a1662f',
  fringe: union(ellipse(0.5, 0.25, 0.26, 0.16), ellipse(0.36, 0.33, 0.08, 0.1), (x, y) => y - 0.35 + 0.08 * Math.sin(x * 40)),
});

const outDir = process.argv[2] ?? 'files/images';
mkdirSync(outDir, { recursive: true });
for (const [name, layers] of [
  ['tolvenar.png', tolvenar],
  ['avatar-mirvo.png', avatarMirvo],
  ['mirvo_young.png', mirvoYoung],
]) {
  writeFileSync(join(outDir, name), png(render(layers)));
}
