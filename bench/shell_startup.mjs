// Figures of the Linux window shell, measured side by side in one run:
//   - exec -> first page paint (under WebKitWebDriver: process start time from
//     /proc, paint time from the page's Paint Timing entries)
//   - memory (PSS) of the application and its WebKit processes
//   - a second start's hand-over: the program as built (asks the running
//     instance over D-Bus before loading GUI libraries) beside the same
//     hand-over through the window module (bench_shell_handover)
// Run under a private bus and Xvfb:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/shell_startup.mjs
// TW_BUILD_DIR chooses the build (default build/linux); TW_RUNS the repeats
// (default 5; fewer, but at least 3, once TW_BENCH_MINUTES, default 4, have
// passed). The load average is printed before and after each part.
// It measures the existing build (targets tarn_wick, tarn_wick_shell,
// bench_shell_handover) and builds nothing.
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

async function firstPaintAndMemory(box) {
  const paints = [];
  const loads = [];
  let memory = null;
  // The first paint gets about two thirds of the time.
  const stop = Date.now() + ((stopAt - Date.now()) * 2) / 3;
  for (let i = 0; i < runs && (i < minRuns || Date.now() < stop); i++) {
    const driver = await Driver.start({ env: box.env() });
    const s = await driver.newSession(build.exe);
    const t0 = startedAt(s.pid);
    const times = await waitFor('the first paint', () => s.execute(`
      const fcp = performance.getEntriesByName('first-contentful-paint')[0];
      const nav = performance.getEntriesByType('navigation')[0];
      return fcp && nav && nav.loadEventEnd > 0
        ? { paint: performance.timeOrigin + fcp.startTime,
            load: performance.timeOrigin + nav.loadEventEnd }
        : null;`), { timeout: 120000 });
    paints.push(times.paint - t0);
    loads.push(times.load - t0);
    if (i === 0) {
      await sleep(3000);  // a few polls of the page
      const kids = childPids(s.pid);
      memory = [[`tarn-wick (${s.pid})`, pssKb(s.pid)],
        ...kids.map((k) => [`${comm(k)} (${k})`, pssKb(k)])];
    }
    await s.close().catch(() => {});
    await driver.stop();
  }
  return { paints, loads, memory };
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

for (const file of [build.exe, build.module, handoverBench]) {
  if (!fs.existsSync(file)) {
    console.error(`shell_startup: ${file} is missing; build tarn_wick, tarn_wick_shell and bench_shell_handover first`);
    process.exit(2);
  }
}
const box = await Sandbox.create(build);
try {
  const loadBefore = load();
  const { paints, loads, memory } = await firstPaintAndMemory(box);
  const loadBetween = load();
  const { viaDbus, viaModule } = await handover(box);
  console.log(`Tarn Wick window shell (times in ms); ${loadBefore} before, ${loadBetween} between the parts, ${load()} after`);
  console.log('(first paint beside a bare WebKitGTK window, with a library of real size: bench/page_render.mjs)');
  console.log(`exec -> first contentful paint (${paints.length} starts): ${fmt(paints)}`);
  console.log(`exec -> page load event:        ${fmt(loads)}`);
  console.log('PSS after 3 s (kB):');
  for (const [name, kb] of memory) console.log(`  ${name.padEnd(32)} ${String(kb).padStart(8)}`);
  console.log(`  ${'total'.padEnd(32)} ${String(memory.reduce((a, [, kb]) => a + kb, 0)).padStart(8)}`);
  console.log(`second start, D-Bus first (as built, ${viaDbus.length} runs): ${fmt(viaDbus)}`);
  console.log(`second start, through the module (${viaModule.length} runs): ${fmt(viaModule)}`);
  console.log(`ratio module / D-Bus (medians):       ${(median(viaModule) / median(viaDbus)).toFixed(1)}x`);
} finally {
  await box.cleanup();
}
