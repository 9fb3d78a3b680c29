// The program killed with SIGKILL while it idles 32 games: every worker
// notices that its parent is gone and ends by itself, within 1.5 s.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { alive } from '../shell/harness.mjs';
import { App, Box } from './app.mjs';

const WORKERS = 32;
const LIMIT_MS = 1500;

let box;
let app;
after(async () => {
  if (app) await app.stop();
  if (box) await box.cleanup();
});

// Lines "init <appid> <pid> <us>" of the stand-in library: workers that
// loaded it and are pumping.
function initialised(apiLog) {
  if (!fs.existsSync(apiLog)) return new Set();
  return new Set(fs.readFileSync(apiLog, 'utf8').split('\n')
    .filter((l) => l.startsWith('init ')).map((l) => Number(l.split(' ')[1])));
}

test(`${WORKERS} workers are all gone within ${LIMIT_MS} ms of a SIGKILL of the program`, async (t) => {
  box = new Box();
  app = await App.start(box);
  await app.startupDone();
  const appids = Array.from({ length: WORKERS }, (_, i) => 700000 + i);
  await app.invoke('start_idle', { appids });
  const ws = await app.until(`${WORKERS} pumping workers`, () => {
    const w = app.workers();
    const inited = initialised(box.apiLog);
    return w.length === WORKERS && appids.every((id) => inited.has(id)) ? w : null;
  }, { timeout: 60000, interval: 100 });
  assert.deepEqual(ws.map((w) => w.appid).sort(), appids);

  const t0 = performance.now();
  process.kill(app.pid, 'SIGKILL');
  let left = ws;
  while (left.length > 0 && performance.now() - t0 < 10000) {
    await sleep(5);
    left = left.filter((w) => alive(w.pid));
  }
  const ms = performance.now() - t0;
  t.diagnostic(`${WORKERS} workers gone ${ms.toFixed(0)} ms after SIGKILL (limit ${LIMIT_MS} ms)`);
  assert.deepEqual(left.map((w) => w.appid), [], 'workers still running 10 s after the kill');
  assert.ok(ms <= LIMIT_MS, `the last worker ended ${ms.toFixed(0)} ms after the kill`);
});
