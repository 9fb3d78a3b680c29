// Figures of the Linux window shell, measured side by side in one run:
//   - exec -> first page paint (under WebKitWebDriver: process start time
//     from /proc, paint time from the page's Paint Timing entries), beside a
//     bare WebKitGTK window with a one-line page (bench_bare_webview),
//     started alternately; and the program's exec -> load event
//   - memory (PSS) of the application and the processes below it (WebKit's),
//     beside the bare window's
//   - a second start's hand-over: the program as built (asks the running
//     instance over D-Bus before loading GUI libraries) beside the same
//     hand-over through the window module (bench_shell_handover)
// Run under a private bus and Xvfb:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/shell_startup.mjs
// TW_BUILD_DIR chooses the build (default build/linux); TW_RUNS the repeats
// (default 5; fewer, but at least 3, once TW_BENCH_MINUTES, default 4, have
// passed). The load average is printed before and after each part.
// It measures the existing build (targets tarn_wick, tarn_wick_shell,
// bench_shell_handover, bench_bare_webview) and builds nothing.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  busNameHasOwner, buildPaths, childPids, clickTrayItem, Driver, Sandbox, startApp, trayMenu,
  waitFor,
} from '../tests/shell/harness.mjs';

const build = buildPaths();
const runs = Number(process.env.TW_RUNS || 5);
const minRuns = Math.min(3, runs);
const stopAt = Date.now() + Number(process.env.TW_BENCH_MINUTES || 4) * 60000;
const load = () => `load average ${os.loadavg().map((x) => x.toFixed(2)).join(' ')}`;
const handoverBench = path.join(build.buildDir, 'bench/bench_shell_handover');
const bareWindow = path.join(build.buildDir, 'bench/bench_bare_webview');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (xs) => `median ${median(xs).toFixed(1)}  min ${Math.min(...xs).toFixed(1)}  max ${Math.max(...xs).toFixed(1)}`;

const clockTick = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;
const bootTime = Number(/^btime (\d+)$/m.exec(fs.readFileSync('/proc/stat', 'utf8'))[1]);
// Start time of a process in ms since the epoch (resolution 1/CLK_TCK s).
function startedAt(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (bootTime + Number(fields[19]) / clockTick) * 1000;
}

function pssKb(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB$/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}
const comm = (pid) => fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();

// The processes below pid (children and their children), with their PSS.
function memoryOf(pid, name) {
  const rows = [[`${name} (${pid})`, pssKb(pid)]];
  const below = (p) => childPids(p).flatMap((k) => [k, ...below(k)]);
  for (const k of below(pid)) rows.push([`  ${comm(k)} (${k})`, pssKb(k)]);
  return rows;
}

// exec -> first paint and -> load event of the program's window and of a
// bare WebKitGTK window with a one-line page (bench_bare_webview), started
// alternately, so that both see the same load; the memory of each after
// its first start.
async function firstPaintAndMemory(box) {
  const contenders = { app: [build.exe, [], 'tarn-wick'], bare: [bareWindow, ['--automation'], 'bench_bare_webview'] };
  const out = {};
  for (const which of Object.keys(contenders)) out[which] = { paints: [], loads: [], memory: null };
  // The first paint gets about two thirds of the time.
  const stop = Date.now() + ((stopAt - Date.now()) * 2) / 3;
  for (let i = 0; i < runs && (i < minRuns || Date.now() < stop); i++) {
    for (const [which, [exe, args, name]] of Object.entries(contenders)) {
      const driver = await Driver.start({ env: box.env() });
      const s = await driver.newSession(exe, { args });
      const t0 = startedAt(s.pid);
      const times = await waitFor('the first paint', () => s.execute(`
        const fcp = performance.getEntriesByName('first-contentful-paint')[0];
        const nav = performance.getEntriesByType('navigation')[0];
        // The bare window's page, given as text, has no navigation entry.
        return fcp && (!nav || nav.loadEventEnd > 0)
          ? { paint: performance.timeOrigin + fcp.startTime,
              load: nav ? performance.timeOrigin + nav.loadEventEnd : null }
          : null;`), { timeout: 120000 });
      out[which].paints.push(times.paint - t0);
      if (times.load !== null) out[which].loads.push(times.load - t0);
      if (i === 0) {
        await sleep(3000);  // a few polls of the program's page
        out[which].memory = memoryOf(s.pid, name);
      }
      await s.close().catch(() => {});
      await driver.stop();
    }
  }
  return out;
}

async function handover(box) {
  const first = startApp(build, box.env());
  await waitFor('the first instance', () => busNameHasOwner(), { timeout: 120000 });
  await sleep(1500);
  const timeIt = (argv) => {
    const t = process.hrtime.bigint();
    // A start that hangs ends the benchmark instead of stalling it.
    const r = spawnSync(argv[0], argv.slice(1), { env: box.env(), stdio: 'ignore', timeout: 120000 });
    if (r.status !== 0) throw new Error(`${argv.join(' ')}: exit ${r.status}${r.error ? ` (${r.error.message})` : ''}`);
    return Number(process.hrtime.bigint() - t) / 1e6;
  };
  const viaDbus = [];
  const viaModule = [];
  for (let i = 0; i < runs * 2 && (i < minRuns * 2 || Date.now() < stopAt); i++) {
    // interleaved, so that both see the same load
    viaDbus.push(timeIt([build.exe]));
    viaModule.push(timeIt([handoverBench, build.module]));
  }
  clickTrayItem(trayMenu().find((it) => it.label === '退出').id);
  await first.exited;
  return { viaDbus, viaModule };
}

for (const file of [build.exe, build.module, handoverBench, bareWindow]) {
  if (!fs.existsSync(file)) {
    console.error(`shell_startup: ${file} is missing; build tarn_wick, tarn_wick_shell, bench_shell_handover and bench_bare_webview first`);
    process.exit(2);
  }
}
const box = await Sandbox.create(build);
try {
  const loadBefore = load();
  const paint = await firstPaintAndMemory(box);
  const loadBetween = load();
  const { viaDbus, viaModule } = await handover(box);
  const { app, bare } = paint;
  console.log(`Tarn Wick window shell (times in ms); ${loadBefore} before, ${loadBetween} between the parts, ${load()} after`);
  console.log(`the program's window beside a bare WebKitGTK window (one-line page), ${app.paints.length} starts each, alternately`);
  console.log(`exec -> first contentful paint: window ${fmt(app.paints)}`);
  console.log(`                                bare   ${fmt(bare.paints)}`);
  console.log(`                                ratio of the medians ${(median(app.paints) / median(bare.paints)).toFixed(2)}x`);
  console.log(`exec -> page load event:        window ${fmt(app.loads)} (the bare page, given as text, has no load timing)`);
  console.log('(the first paint with a library of real size: bench/page_render.mjs)');
  const total = (rows) => rows.reduce((sum, [, kb]) => sum + kb, 0);
  for (const [what, rows] of [['window', app.memory], ['bare', bare.memory]]) {
    console.log(`PSS 3 s after the first paint, ${what} (kB):`);
    for (const [name, kb] of rows) console.log(`  ${name.padEnd(34)} ${String(kb).padStart(8)}`);
    console.log(`  ${'total'.padEnd(34)} ${String(total(rows)).padStart(8)}`);
  }
  console.log(`PSS ratio window / bare: ${(total(app.memory) / total(bare.memory)).toFixed(2)}x`);
  console.log(`second start, D-Bus first (as built, ${viaDbus.length} runs): ${fmt(viaDbus)}`);
  console.log(`second start, through the module (${viaModule.length} runs): ${fmt(viaModule)}`);
  console.log(`ratio module / D-Bus (medians):       ${(median(viaModule) / median(viaDbus)).toFixed(1)}x`);
} finally {
  await box.cleanup();
}
