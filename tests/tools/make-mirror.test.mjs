// The build's mirror of the public files: the same bytes as the stored integrity hash names, or no
// build at all.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const stored = JSON.parse(fs.readFileSync(path.join(repoRoot, 'host/ServerModule.json'), 'utf8'));

// Runs the tool on settings holding `customFiles`; gives its exit status, message and output folder.
function mirror(customFiles) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'toast-mirror-'));
  const settings = path.join(dir, 'settings.json');
  fs.writeFileSync(settings, JSON.stringify({CustomFiles: customFiles}));
  const run = spawnSync(process.execPath, ['tools/make-mirror.mjs', settings, path.join(dir, 'files'), path.join(dir, 'stamp')],
    {cwd: repoRoot, encoding: 'utf8'});
  return {status: run.status, stderr: run.stderr, files: path.join(dir, 'files'), dir};
}

const publicEntries = stored.CustomFiles.filter((f) => typeof f === 'object');

test('the stored public files are mirrored below mirror/<host>/<path>, byte for byte', () => {
  const run = mirror(stored.CustomFiles);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(publicEntries.length, 3);
  for (const f of publicEntries) {
    const {host, pathname} = new URL(f.file);
    assert.ok(fs.statSync(path.join(run.files, 'mirror', host, pathname)).size > 10000, f.file);
  }
  // Local entries are the client files' own: nothing is mirrored for them.
  assert.deepEqual(fs.readdirSync(run.files), ['mirror']);
  fs.rmSync(run.dir, {recursive: true, force: true});
});

const refusals = [
  {name: 'a hash that is not the copy\'s', entry: {...publicEntries[1], integrity: publicEntries[0].integrity},
    message: /is not the file of https:\/\/code\.jquery\.com/},
  {name: 'a public file without a known copy', entry: {file: 'https://cdn.example/other.js', integrity: 'sha384-x'},
    message: /no local copy is known for https:\/\/cdn\.example\/other\.js/},
];
for (const r of refusals) {
  test(`the build stops on ${r.name}`, () => {
    const run = mirror([r.entry]);
    assert.equal(run.status, 1);
    assert.match(run.stderr, r.message);
    assert.equal(fs.existsSync(path.join(run.dir, 'stamp')), false);
    fs.rmSync(run.dir, {recursive: true, force: true});
  });
}
