#!/usr/bin/env node
// Mirrors the page's public files into the client-files folder:
// `node tools/make-mirror.mjs <stored settings> <client-files folder> <stamp file>`, run from the
// repo root. Every custom file that the stored settings load from a public host with an integrity
// hash is copied from its npm package to mirror/<host>/<path>, after its bytes have been checked
// against that hash: a copy that is not the same file stops the build.
import {createHash} from 'node:crypto';
import {mkdirSync, readFileSync, writeFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {PUBLIC_COPIES, mirrorPath} from './public-copies.mjs';

const [settingsFile, outDir, stamp] = process.argv.slice(2);
if (!stamp) {
  console.error('usage: node tools/make-mirror.mjs <stored settings> <client-files folder> <stamp file>');
  process.exit(2);
}

const fail = (message) => {
  console.error(`make-mirror: ${message}`);
  process.exit(1);
};

const settings = JSON.parse(readFileSync(settingsFile, 'utf8'));
const mirrored = [];
for (const entry of settings.CustomFiles ?? []) {
  if (typeof entry !== 'object' || !entry.integrity || !/^https?:\/\//i.test(entry.file.trim())) continue;
  const address = entry.file.trim();
  const copy = PUBLIC_COPIES[address];
  if (!copy) fail(`no local copy is known for ${address}`);
  const bytes = readFileSync(copy[0]);
  const dash = entry.integrity.indexOf('-');
  const algorithm = entry.integrity.slice(0, dash), expected = entry.integrity.slice(dash + 1);
  const actual = createHash(algorithm).update(bytes).digest('base64');
  if (actual !== expected) fail(`${copy[0]} is not the file of ${address}: its ${algorithm} is ${actual}, the page expects ${expected}`);
  const target = join(outDir, mirrorPath(address));
  mkdirSync(dirname(target), {recursive: true});
  writeFileSync(target, bytes);
  mirrored.push(target);
}
writeFileSync(stamp, mirrored.join('\n') + '\n');
