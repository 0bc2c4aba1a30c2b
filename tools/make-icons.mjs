#!/usr/bin/env node
// Writes the page's icon set: `node tools/make-icons.mjs <output path>`, run from the repo root.
//
// The drawings come from the pinned npm package @fortawesome/fontawesome-free (its metadata holds
// every icon's path, viewBox and former names). Only the names that the page's lists can send are
// written, so the browser loads a few kilobytes instead of the whole font. The output defines
// `window.toastIcons` without jQuery, because it loads before jQuery.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { createRequire } from 'node:module';

const output = process.argv[2];
if (!output) {
  console.error('usage: node tools/make-icons.mjs <output path>');
  process.exit(2);
}

const require = createRequire(resolve('package.json'));
const packageDir = dirname(require.resolve('@fortawesome/fontawesome-free/package.json'));
const { version } = JSON.parse(readFileSync(`${packageDir}/package.json`, 'utf8'));
const families = JSON.parse(readFileSync(`${packageDir}/metadata/icon-families.json`, 'utf8'));

// Names the page sends: the icon list, the brand list, the kinds of the primary list.
const ICONS = [
  'at', 'badge-check', 'ban', 'bell', 'cloud-download-alt', 'cloud-upload-alt', 'do-not-enter',
  'download', 'envelope', 'gem', 'gift', 'heart', 'inbox-in', 'inbox-out', 'lightbulb-on',
  'lock-alt', 'lock-open-alt', 'map-marker-alt', 'medal', 'music', 'podcast', 'power-off',
  'quote-left', 'save', 'shield-check', 'spinner', 'star', 'thumbs-down', 'thumbs-up', 'trophy-alt',
];
const BRANDS = [
  'facebook', 'github', 'instagram', 'linkedin', 'paypal', 'skype', 'twitter', 'wikipedia',
  'youtube', 'x',
];

// Names that the free set lacks (they are from the paid set or from older releases, and no alias
// of the free set carries them), each with the nearest free drawing. Brands are listed where the
// free set spells them otherwise; the kinds get their usual symbols.
const STAND_INS = {
  'badge-check': 'certificate',        // the seal without its check mark
  'do-not-enter': 'circle-minus',      // a disc crossed by a bar is the do-not-enter sign
  'inbox-in': 'inbox',
  'inbox-out': 'inbox',
  'lightbulb-on': 'lightbulb',         // the bulb without its rays
  'lock-alt': 'lock',
  'lock-open-alt': 'unlock-keyhole',   // an open lock with a keyhole, as the older drawing had
  'shield-check': 'shield-halved',
  'trophy-alt': 'trophy',
  wikipedia: 'wikipedia-w',
  x: 'x-twitter',                      // the brand's logo, not the letter
  info: 'circle-info',
  warning: 'triangle-exclamation',
  success: 'circle-check',
  error: 'circle-xmark',
  other: 'comment',
};
const KINDS = ['info', 'warning', 'success', 'error', 'other'];

const aliasOf = new Map();
for (const [name, entry] of Object.entries(families)) {
  for (const alias of entry.aliases?.names ?? []) aliasOf.set(alias, name);
}

function drawing(wanted, styles) {
  const name = STAND_INS[wanted] ?? (families[wanted] ? wanted : aliasOf.get(wanted));
  const classic = name && families[name]?.svgs?.classic;
  const style = classic && styles.find((s) => classic[s]);
  if (!style) throw new Error(`no free drawing for "${wanted}" (looked for "${name}")`);
  const { viewBox, path } = classic[style];
  if (typeof path !== 'string') throw new Error(`"${name}" has a layered drawing`);
  return { name, entry: { viewBox: viewBox.join(' '), path } };
}

const icons = {};
const sources = [];
const add = (key, styles) => {
  const { name, entry } = drawing(key, styles);
  icons[key] = entry;
  sources.push(name === key ? key : `${key}=${name}`);
};
for (const key of ICONS) add(key, ['solid', 'regular']);
for (const key of BRANDS) add(key, ['brands']);
for (const key of KINDS) add(key, ['solid']);

const text = `// Made by tools/make-icons.mjs from @fortawesome/fontawesome-free ${version}; do not edit.
// Font Awesome Free: icons under CC BY 4.0, https://fontawesome.com/license/free
// Drawings (page name=drawing where they differ): ${sources.join(', ')}
window.toastIcons = ${JSON.stringify(icons, null, 1)};
`;
mkdirSync(dirname(resolve(output)), { recursive: true });
writeFileSync(output, text);
