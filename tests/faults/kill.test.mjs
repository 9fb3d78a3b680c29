// The program killed with SIGKILL while it idles 32 games: every worker
// notices that its parent is gone and ends by itself, within 1.5 s, shutting
// the Steamworks library down properly. The stand-in library is chatty on
// standard error, far beyond what a pipe holds between two engine ticks: the
// pump must not stall on it while the program runs, nor die of it once the
// program is gone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { alive } from '../shell/harness.mjs';
import { App, Box, boxWorkers, driverThrough, monotonicUs } from './app.mjs';

const WORKERS = 32;
const LIMIT_MS = 1500;
const STDERR_BYTES_PER_CALL = 100000;

let box;
let app;
after(async () => {
  if (app) await app.stop();
  if (box) await box.cleanup();
});

// "/autogroup-<n> nice <v>", or null without automatic groups.
function autogroup(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/autogroup`, 'utf8').trim();
  } catch {
    return null;
  }
}

test(`${WORKERS} workers are all gone within ${LIMIT_MS} ms of a SIGKILL of the program`, async (t) => {
  box = new Box({ extraEnv: { TW_FAKE_STEAM_STDERR: String(STDERR_BYTES_PER_CALL) } });
  // The measure is the workers' reaction, not the machine's load: where
  // allowed, the program and so its workers run at a higher priority than
  // whatever else the machine runs. With the scheduler's automatic groups
  // (one per session) a nice value counts only inside the group, so the
  // driver gets a session of its own whose group is raised as well.
  const raised = process.getuid() === 0;
  const prefix = ['setsid', 'sh', '-c', 'echo -10 > /proc/self/autogroup 2>/dev/null; exec "$@"', 'sh',
    'nice', '-n', '-10'];
  app = await App.start(box, raised ? { driverBinary: driverThrough(box, 'webdriver-raised.sh', prefix) } : {});
  if (raised) assert.equal(app.nice(), -10);
  const group = raised ? autogroup(app.pid) : null;
  await app.startupDone();
  const appids = Array.from({ length: WORKERS }, (_, i) => 700000 + i);
  await app.invoke('start_idle', { appids });
  // Every worker has pumped a few times: none is stuck on its error output.
  const ws = await app.until(`${WORKERS} workers pumping`, () => {
    const w = app.workers();
    const calls = box.apiCalls();
    const pumped = (pid) => calls.filter((c) => c.pid === pid && c.call === 'run_callbacks').length >= 3;
    return w.length === WORKERS && w.every((x) => pumped(x.pid)) ? w : null;
  }, { timeout: 90000, interval: 200 });
  assert.deepEqual(ws.map((w) => w.appid).sort(), appids);
  assert.deepEqual(boxWorkers(box).map((w) => w.pid).sort(), ws.map((w) => w.pid).sort());

  const t0 = performance.now();
  const killedUs = monotonicUs();
  process.kill(app.pid, 'SIGKILL');
  let left = ws;
  let appEndedMs = null;
  while (left.length > 0 && performance.now() - t0 < 10000) {
    await sleep(5);
    if (appEndedMs === null && !alive(app.pid)) appEndedMs = performance.now() - t0;
    left = left.filter((w) => alive(w.pid));
  }
  const ms = performance.now() - t0;
  if (appEndedMs === null && !alive(app.pid)) appEndedMs = ms;
  const shutdowns = box.apiCalls().filter((c) => c.call === 'shutdown');
  const shutDown = new Set(shutdowns.map((c) => c.pid));
  const lastShutdownMs = Math.max(...shutdowns.map((c) => (c.us - killedUs) / 1000));
  t.diagnostic(`${WORKERS} workers (${raised ? `nice -10, ${group ?? 'no scheduler group'}, ` : ''}${STDERR_BYTES_PER_CALL} bytes of stderr per library call) gone ` +
    `${ms.toFixed(0)} ms after SIGKILL (limit ${LIMIT_MS} ms; the program itself had ended after ` +
    `${appEndedMs?.toFixed(0)} ms); ${shutDown.size} shut the library down, ` +
    `the last ${lastShutdownMs.toFixed(0)} ms after the kill`);
  assert.deepEqual(left.map((w) => w.appid), [], 'workers still running 10 s after the kill');
  assert.deepEqual(boxWorkers(box), []);
  assert.ok(ms <= LIMIT_MS, `the last worker ended ${ms.toFixed(0)} ms after the kill`);
  assert.deepEqual(ws.filter((w) => !shutDown.has(w.pid)).map((w) => w.appid), [],
    'workers that ended without SteamAPI_Shutdown');
});
