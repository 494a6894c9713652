#!/usr/bin/env node
// Bundle budget of the terminal client: the JavaScript that the first screen (`/`)
// needs, gzipped, must stay within the budget. Reads the build's manifest, so run
// `npm run build` in client/ first. Usage: node bench/client/bundle-budget.mjs [dist]
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const BUDGET = 200 * 1024;
const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.argv[2] ?? join(here, '../../client/dist'));
const manifest = JSON.parse(readFileSync(join(dist, '.vite/manifest.json'), 'utf8'));

const files = new Set();
function take(key) {
  const chunk = manifest[key];
  if (!chunk || files.has(chunk.file)) return;
  files.add(chunk.file);
  for (const dep of chunk.imports ?? []) take(dep);
}

const entry = Object.keys(manifest).find((k) => manifest[k].isEntry);
if (!entry) throw new Error('no entry chunk in the manifest');
take(entry);
// The first screen is loaded on demand, but always, so it counts.
const firstScreen = Object.keys(manifest).find((k) => k.startsWith('features/pos/'));
if (firstScreen) take(firstScreen);

let raw = 0;
let gz = 0;
const rows = [];
for (const file of [...files].filter((f) => f.endsWith('.js'))) {
  const bytes = readFileSync(join(dist, file));
  const size = gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  gz += size;
  rows.push(`  ${file.padEnd(44)} ${(size / 1024).toFixed(1).padStart(7)} KB gzip`);
}
console.log(rows.join('\n'));
console.log(`initial route JavaScript: ${(gz / 1024).toFixed(1)} KB gzip (${(raw / 1024).toFixed(1)} KB raw), budget ${BUDGET / 1024} KB`);
if (gz > BUDGET) {
  console.error('over budget');
  process.exit(1);
}
