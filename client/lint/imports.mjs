#!/usr/bin/env node
// Which way imports may run in the client, checked over the source tree:
//  - shell/ is the app: the only folder that imports features, and only their
//    route entry or index;
//  - the shared folders never import shell/ or features/, and use each other
//    only downwards in the order of SHARED;
//  - features are leaves: one feature never imports another; what two screens
//    share lives in a shared folder (the sale itself in sale/);
//  - no cycles between folders (each feature counts as one folder).
// Type-only imports count: they tie the folders together just the same.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const SHARED = ['bridge', 'api', 'auth', 'config', 'money', 'layout', 'offline', 'sale', 'live'];
const SOURCE = ['shell', 'features', ...SHARED];
const EXTENSIONS = ['.ts', '.tsx'];

function sourceFiles(root) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (EXTENSIONS.some((e) => name.endsWith(e)) && !name.endsWith('.d.ts')) out.push(path);
    }
  };
  for (const top of SOURCE) if (existsSync(join(root, top))) walk(join(root, top));
  return out.sort();
}

const SPECIFIERS = [
  /\b(?:import|export)\s+(?:type\s+)?[^'"`;]*?\bfrom\s*['"]([^'"]+)['"]/g,
  /\bimport\s*['"]([^'"]+)['"]/g,
  /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
];

/** The module specifiers a file imports, with their line numbers. */
export function importsOf(text) {
  // Comments out, kept as blank space so line numbers stay right.
  const code = text.replace(/\/\*[\s\S]*?\*\//g, (c) => c.replace(/[^\n]/g, ' ')).replace(/^\s*\/\/.*$/gm, '');
  const found = [];
  for (const pattern of SPECIFIERS) {
    for (const m of code.matchAll(pattern)) {
      found.push({ specifier: m[1], line: code.slice(0, m.index).split('\n').length });
    }
  }
  return found;
}

function resolveImport(fromFile, specifier) {
  const base = resolve(dirname(fromFile), specifier);
  const candidates = [base, ...EXTENSIONS.map((e) => base + e), ...EXTENSIONS.map((e) => join(base, `index${e}`))];
  return candidates.find((c) => existsSync(c) && statSync(c).isFile()) ?? null;
}

/** The folder a file belongs to: a shared folder, `shell`, or `features/<name>`. */
function unitOf(path) {
  const [top, second] = path.split('/');
  return top === 'features' ? `features/${second}` : top;
}

const isPublicEntry = (path) => /^features\/[^/]+\/index\.tsx?$/.test(path);
const isRouteEntry = (path) => /^features\/[^/]+\/route\.tsx?$/.test(path);

function ruleBroken(from, to) {
  const fromUnit = unitOf(from);
  const toUnit = unitOf(to);
  if (fromUnit === toUnit) return null;
  const fromTop = from.split('/')[0];
  const toTop = to.split('/')[0];
  if (!SOURCE.includes(toTop)) return null;
  if (SHARED.includes(fromTop)) {
    if (toTop === 'shell' || toTop === 'features') return `${fromTop}/ is shared and may not import ${toTop}/`;
    if (SHARED.indexOf(toTop) > SHARED.indexOf(fromTop)) return `${fromTop}/ may not import ${toTop}/, which sits above it`;
    return null;
  }
  if (fromTop === 'features') {
    if (toTop === 'shell') return 'a feature may not import shell/';
    if (toTop === 'features') return `${fromUnit} may not import ${toUnit}; move what they share to a shared folder`;
    return null;
  }
  if (fromTop === 'shell' && toTop === 'features' && !isPublicEntry(to) && !isRouteEntry(to)) {
    return `shell/ mounts ${toUnit} through its route entry or index only`;
  }
  return null;
}

function folderCycles(edges) {
  const graph = new Map();
  for (const { from, to } of edges) {
    if (!graph.has(from)) graph.set(from, new Set());
    graph.get(from).add(to);
  }
  const cycles = [];
  const state = new Map();
  const stack = [];
  const visit = (node) => {
    state.set(node, 'open');
    stack.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === 'open') cycles.push([...stack.slice(stack.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(node, 'done');
  };
  for (const node of [...graph.keys()].sort()) if (!state.has(node)) visit(node);
  return cycles;
}

/** Every broken rule under `root`, as printable lines; empty when all is well. */
export function checkImports(root) {
  const problems = [];
  const edges = [];
  const rel = (p) => relative(root, p).split(sep).join('/');
  for (const file of sourceFiles(root)) {
    for (const { specifier, line } of importsOf(readFileSync(file, 'utf8'))) {
      if (!specifier.startsWith('.')) continue;
      const target = resolveImport(file, specifier);
      if (!target) {
        problems.push(`${rel(file)}:${line}: '${specifier}' does not resolve to a file`);
        continue;
      }
      const from = rel(file);
      const to = rel(target);
      const broken = ruleBroken(from, to);
      if (broken) problems.push(`${from}:${line}: '${specifier}': ${broken}`);
      if (unitOf(from) !== unitOf(to) && SOURCE.includes(to.split('/')[0])) edges.push({ from: unitOf(from), to: unitOf(to) });
    }
  }
  for (const cycle of folderCycles(edges)) problems.push(`folders import each other: ${cycle.join(' -> ')}`);
  return problems;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..'));
  const problems = checkImports(root);
  for (const p of problems) console.error(p);
  if (problems.length) {
    console.error(`${problems.length} import(s) run the wrong way`);
    process.exit(1);
  }
  console.log('imports: every one runs the right way');
}
