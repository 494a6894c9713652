// Start-up cost of the terminal against Chromium in kiosk mode showing the
// same client build: wall and CPU time from spawn to the first painted page,
// and the PSS of each whole process tree once idle. Median of 5 runs each.
// Run: HALVO_SCREEN=1024x768x24 scripts/with-display.sh node bench/host/startup.mjs
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const dist = path.join(root, 'client/dist');
const runs = Number(process.env.RUNS ?? 5);
const ticks = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the process tree of one program ----
function children() {
  const map = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = fields[1];
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push({ pid, utime: Number(fields[11]), stime: Number(fields[12]) });
    } catch {
      // gone
    }
  }
  return map;
}
function tree(rootPid) {
  const map = children();
  const out = [];
  const walk = (pid) => {
    for (const c of map.get(String(pid)) ?? []) {
      out.push(c);
      walk(c.pid);
    }
  };
  try {
    const stat = readFileSync(`/proc/${rootPid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    out.push({ pid: String(rootPid), utime: Number(fields[11]), stime: Number(fields[12]) });
  } catch {
    return out;
  }
  walk(rootPid);
  return out;
}
const cpuSeconds = (pid) => tree(pid).reduce((s, p) => s + p.utime + p.stime, 0) / ticks;
function pssMiB(pid) {
  let kb = 0;
  for (const p of tree(pid)) {
    try {
      const m = readFileSync(`/proc/${p.pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (m) kb += Number(m[1]);
    } catch {
      // gone
    }
  }
  return kb / 1024;
}

// ---- "painted": the screen shows more than a blank window ----
function screenHasContent() {
  const xwd = execFileSync('xwd', ['-root', '-silent'], { maxBuffer: 64 << 20 });
  const u32 = (i) => xwd.readUInt32BE(i * 4);
  const headerSize = u32(0);
  const width = u32(4);
  const height = u32(5);
  const bpp = u32(11);
  const bytesPerLine = u32(12);
  const ncolors = u32(19);
  const data = headerSize + ncolors * 12;
  if (bpp !== 32) throw new Error(`unexpected screen depth ${bpp}`);
  const colors = new Set();
  for (let y = 0; y < height; y += 3) {
    for (let x = 0; x < width; x += 3) {
      colors.add(xwd.readUInt32LE(data + y * bytesPerLine + x * 4) & 0xffffff);
      if (colors.size > 8) return true;
    }
  }
  return false;
}

async function measure(command, args, env) {
  const started = performance.now();
  const child = spawn(command, args, { env, stdio: 'ignore', detached: true });
  let paintWall = null;
  let paintCpu = null;
  while (performance.now() - started < 30000) {
    const cpu = cpuSeconds(child.pid);
    if (screenHasContent()) {
      paintWall = (performance.now() - started) / 1000;
      paintCpu = cpu;
      break;
    }
    await sleep(10);
  }
  await sleep(5000);
  const pss = pssMiB(child.pid);
  process.kill(-child.pid, 'SIGTERM');
  await sleep(1500);
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // already gone
  }
  if (paintWall === null) throw new Error(`${command} never painted`);
  return { wall: paintWall, cpu: paintCpu, pss };
}

// Chromium gets the same build from a loopback static server.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml', '.ico': 'image/x-icon' };
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  let file = path.join(dist, decodeURIComponent(url.pathname));
  if (!file.startsWith(dist) || !existsSync(file) || !file.includes('.')) file = path.join(dist, 'index.html');
  res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;

const results = { 'halvo-pos': [], chromium: [] };
for (let i = 0; i < runs; i++) {
  const home = mkdtempSync(path.join(tmpdir(), 'halvo-bench-'));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: `${home}/data`, XDG_CACHE_HOME: `${home}/cache`, XDG_CONFIG_HOME: `${home}/config` };
  results['halvo-pos'].push(await measure(process.env.HALVO_POS_BIN ?? path.join(root, 'build/bin/halvo-pos'), [], env));
  results.chromium.push(
    await measure(
      'chromium',
      [`--app=${url}`, '--kiosk', `--user-data-dir=${home}/chromium`, '--no-sandbox', '--disable-gpu', '--disable-quic',
        '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      env,
    ),
  );
  rmSync(home, { recursive: true, force: true });
}
server.close();

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const row = (name) => {
  const r = results[name];
  return { wall: median(r.map((x) => x.wall)), cpu: median(r.map((x) => x.cpu)), pss: median(r.map((x) => x.pss)) };
};
const h = row('halvo-pos');
const c = row('chromium');
console.log(`median of ${runs} runs             halvo-pos   chromium   ratio`);
console.log(`wall time to first paint (s)   ${h.wall.toFixed(2).padStart(9)} ${c.wall.toFixed(2).padStart(10)} ${(h.wall / c.wall).toFixed(2).padStart(7)}`);
console.log(`CPU time to first paint (s)    ${h.cpu.toFixed(2).padStart(9)} ${c.cpu.toFixed(2).padStart(10)} ${(h.cpu / c.cpu).toFixed(2).padStart(7)}`);
console.log(`PSS of the idle tree (MiB)     ${h.pss.toFixed(0).padStart(9)} ${c.pss.toFixed(0).padStart(10)} ${(h.pss / c.pss).toFixed(2).padStart(7)}`);
