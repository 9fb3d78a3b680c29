// Hundreds of start/stop cycles, as an impatient user clicks: afterwards no
// worker, zombie, descriptor or thread is left over and the program's memory
// is where it was after the first cycles.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { App, Box, boxWorkers, mb } from './app.mjs';

const WARM_UP = 40; // fills the run log (120 lines) and the allocator's pools
const CYCLES = 300;
const FD_SLACK = 3;
// Thread pools of the libraries come and go a little.
const THREAD_SLACK = 4;
const RSS_SLACK_KB = 12 * 1024;
const APPIDS = [100020, 100030];

let box;
let app;
after(async () => {
  if (app) await app.stop();
  if (box) await box.cleanup();
});

async function cycle() {
  await app.invoke('start_idle', { appids: APPIDS });
  await app.until('two idling workers', async () =>
    (await app.status()).idling && app.workers().length === APPIDS.length, { interval: 5 });
  await app.invoke('stop_idle');
  await app.until('the workers to end', async () =>
    !(await app.status()).idling && app.workers().length === 0, { interval: 5 });
}

// WebKit's memory-pressure monitor opens these files once, some seconds after
// start, and keeps them open: they are no leak of ours.
const MEMORY_MONITOR = /-> (\/proc\/(meminfo|zoneinfo|\d+\/cgroup)|\/sys\/fs\/cgroup\/.*)$/;

function ownFds() {
  return app.fdTargets().filter((f) => !MEMORY_MONITOR.test(f));
}

function others() {
  return app.children().filter((c) => c.argv?.[1] !== '--idle-worker').map((c) => c.pid).sort();
}

test(`${CYCLES} start/stop cycles leak no process, zombie, descriptor, thread or memory`, async (t) => {
  box = new Box();
  app = await App.start(box);
  await app.startupDone();
  for (let i = 0; i < WARM_UP; ++i) await cycle();
  const beforeTargets = ownFds();
  const before = { fds: beforeTargets.length, threads: app.threadCount(), rssKb: app.rssKb(), children: others() };

  const t0 = performance.now();
  for (let i = 0; i < CYCLES; ++i) await cycle();
  const perCycle = (performance.now() - t0) / CYCLES;

  const children = app.children();
  const afterTargets = ownFds();
  const after = { fds: afterTargets.length, threads: app.threadCount(), rssKb: app.rssKb(), children: others() };
  t.diagnostic(`${CYCLES} cycles of ${APPIDS.length} workers, ${perCycle.toFixed(0)} ms each; ` +
    `descriptors ${before.fds} -> ${after.fds}; threads ${before.threads} -> ${after.threads}; RSS ${mb(before.rssKb)} -> ${mb(after.rssKb)}; ` +
    `children ${children.length} (${children.filter((c) => c.state === 'Z').length} zombies)`);
  assert.deepEqual(children.filter((c) => c.state === 'Z'), [], 'zombie children');
  assert.deepEqual(boxWorkers(box), [], 'workers left running');
  assert.deepEqual(after.children, before.children, 'other children came or went');
  const added = afterTargets.filter((f) => !beforeTargets.includes(f));
  if (added.length) t.diagnostic(`descriptors opened since the warm-up: ${added.join(', ')}`);
  assert.ok(after.fds <= before.fds + FD_SLACK, `descriptors grew from ${before.fds} to ${after.fds}`);
  assert.ok(after.threads <= before.threads + THREAD_SLACK, `threads grew from ${before.threads} to ${after.threads}`);
  assert.ok(after.rssKb <= before.rssKb + RSS_SLACK_KB,
    `RSS grew from ${mb(before.rssKb)} to ${mb(after.rssKb)}`);
});
