#!/usr/bin/env node
// Draws the two 16 x 16 pictures of the page's image list and stores them, as PNG data URLs, in the
// "images" of imgList in page/MainForm.json:
//   0: a white paper plane on a light-blue disc (#29B6F6), the messenger button's picture;
//   1: a blue globe (#2196F3) crossed by an indigo band (#3F51B5), the web-site button's picture.
// The pictures are computed here, shape by shape, with 8 x 8 samples per pixel for smooth edges, and
// encoded as RGBA PNG with nothing but node's zlib.
//
//   node tools/make-images.mjs                 rewrite the image list in page/MainForm.json
//   node tools/make-images.mjs --preview DIR   also write both pictures, 16 times enlarged, into DIR

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath} from 'node:url';

const SIZE = 16;
const SAMPLES = 8;

// ---- shapes: each is a test (x, y) -> inside?, in pixel units with (0, 0) the top-left corner

const disc = (cx, cy, r) => (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;

const polygon = (points) => (x, y) => {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    const [xi, yi] = points[i];
    const [xj, yj] = points[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
};

// The points whose distance from the line through (cx, cy) at `angle` (radians) is below half `width`.
const band = (cx, cy, angle, width) => {
  const nx = -Math.sin(angle);
  const ny = Math.cos(angle);
  return (x, y) => Math.abs((x - cx) * nx + (y - cy) * ny) <= width / 2;
};

// An ellipse outline (a meridian or parallel of the globe) of the given stroke width.
const ring = (cx, cy, rx, ry, stroke) => (x, y) => {
  const d = Math.hypot((x - cx) / rx, (y - cy) / ry);
  const r = (rx + ry) / 2;
  return Math.abs(d - 1) * r <= stroke / 2;
};

const both = (a, b) => (x, y) => a(x, y) && b(x, y);

// ---- drawing

const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

// Paints the layers ([shape, colour, opacity] from bottom to top) and gives RGBA bytes, not premultiplied.
function paint(layers) {
  const pixels = Buffer.alloc(SIZE * SIZE * 4);
  for (let py = 0; py < SIZE; py++) {
    for (let px = 0; px < SIZE; px++) {
      let [r, g, b, a] = [0, 0, 0, 0];
      for (const [shape, colour, opacity = 1] of layers) {
        let hits = 0;
        for (let sy = 0; sy < SAMPLES; sy++)
          for (let sx = 0; sx < SAMPLES; sx++)
            if (shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)) hits++;
        const alpha = (hits / (SAMPLES * SAMPLES)) * opacity;
        if (alpha === 0) continue;
        // "over" compositing in straight (not premultiplied) colour
        const [cr, cg, cb] = rgb(colour);
        const out = alpha + a * (1 - alpha);
        r = (cr * alpha + r * a * (1 - alpha)) / out;
        g = (cg * alpha + g * a * (1 - alpha)) / out;
        b = (cb * alpha + b * a * (1 - alpha)) / out;
        a = out;
      }
      const at = (py * SIZE + px) * 4;
      pixels[at] = Math.round(r);
      pixels[at + 1] = Math.round(g);
      pixels[at + 2] = Math.round(b);
      pixels[at + 3] = Math.round(a * 255);
    }
  }
  return pixels;
}

function paperPlane() {
  const round = disc(8, 8, 7.6);
  // The plane flies to the upper right: a wide body with its wing tip on the left and a folded
  // tail below the middle.
  const body = polygon([[3.2, 7.7], [12.6, 4.0], [11.0, 12.1], [7.9, 9.8]]);
  const fold = polygon([[6.2, 8.9], [10.6, 5.9], [7.9, 9.8], [6.8, 11.9]]);
  return paint([
    [round, '#29B6F6'],
    [body, '#FFFFFF'],
    [fold, '#D2ECFB'],
  ]);
}

function globe() {
  const round = disc(8, 8, 7.6);
  const inside = disc(8, 8, 7.0);
  return paint([
    [round, '#2196F3'],
    // meridian and parallels, faint lines in a lighter blue
    [both(inside, ring(8, 8, 3.2, 7.0, 0.9)), '#90CAF9', 0.6],
    [both(inside, band(8, 8, 0, 0.9)), '#90CAF9', 0.6],
    [both(inside, band(8, 8, Math.PI / 2, 0.9)), '#90CAF9', 0.6],
    // the indigo band across the globe, from lower left to upper right
    [both(round, band(8, 8, -Math.PI / 7, 3.4)), '#3F51B5'],
  ]);
}

// ---- PNG encoding

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function encodePng(rgba, width, height) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bits per sample
  ihdr[9] = 6; // colour type: RGB with alpha
  // compression, filter and interlace methods stay 0
  const rows = [];
  for (let y = 0; y < height; y++) {
    rows.push(Buffer.from([0])); // filter "none" for each scanline
    rows.push(rgba.subarray(y * width * 4, (y + 1) * width * 4));
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows), {level: 9})),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function enlarge(rgba, factor) {
  const side = SIZE * factor;
  const out = Buffer.alloc(side * side * 4);
  for (let y = 0; y < side; y++)
    for (let x = 0; x < side; x++)
      rgba.copy(out, (y * side + x) * 4, (((y / factor) | 0) * SIZE + ((x / factor) | 0)) * 4,
        (((y / factor) | 0) * SIZE + ((x / factor) | 0)) * 4 + 4);
  return encodePng(out, side, side);
}

// ---- main

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const descriptionFile = path.join(root, 'page', 'MainForm.json');
const pictures = [paperPlane(), globe()];
const urls = pictures.map((p) => 'data:image/png;base64,' + encodePng(p, SIZE, SIZE).toString('base64'));

// Replace the image list's "images" in place, so the hand-kept layout of the file stays as it is.
const text = fs.readFileSync(descriptionFile, 'utf8');
const pattern = /("name": "imgList"[^\n]*?"images": \[)[^\]]*(\])/;
if (!pattern.test(text)) throw new Error(`no image list "imgList" with "images" in ${descriptionFile}`);
const list = urls.map((u) => `\n      ${JSON.stringify(u)}`).join(',');
const updated = text.replace(pattern, (_, head, tail) => head + list + tail);
const images = JSON.parse(updated).controls.find((c) => c.name === 'imgList').images;
if (images.length !== 2 || images.some((u, i) => u !== urls[i])) throw new Error('image list not written');
fs.writeFileSync(descriptionFile, updated);

const preview = process.argv.indexOf('--preview');
if (preview > 0) {
  const dir = process.argv[preview + 1];
  fs.mkdirSync(dir, {recursive: true});
  pictures.forEach((p, i) => fs.writeFileSync(path.join(dir, `image-${i}.png`), enlarge(p, 16)));
  pictures.forEach((p, i) => fs.writeFileSync(path.join(dir, `image-${i}-16.png`), encodePng(p, SIZE, SIZE)));
}
