// config.json under stress: the program killed with SIGKILL in the middle of
// a stream of saves, 50 times over, and a data folder that cannot be written.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, Box, driverThrough, rng, seedFromEnv } from './app.mjs';

const KILLS = 50;
const FILL = Array.from({ length: 50 }, (_, i) => 1000 + i);
const SAVE_FAILED = /^保存配置失败: \S/;

const seed = seedFromEnv();
const random = rng(seed);

function configText(box) {
  try {
    return fs.readFileSync(path.join(box.dataDir, 'config.json'), 'utf8');
  } catch {
    return null;
  }
}

function tempFiles(box) {
  try {
    return fs.readdirSync(box.dataDir).filter((n) => n.startsWith('config.json.tmp-'));
  } catch {
    return [];
  }
}

// The file as save_config writes it: the five keys, two-space indent.
function written(config) {
  return JSON.stringify(config, null, 2);
}

// A file that one complete save of run `run` wrote, or null.
function savedBy(text, run) {
  let c;
  try {
    c = JSON.parse(text);
  } catch {
    return null;
  }
  if (text !== written(c) || Object.keys(c).join() !== 'account_name,refresh_token,selected,favorites,auto_idle') {
    return null;
  }
  const s = c.selected;
  return s.length === FILL.length + 2 && s[0] === run && s[1] >= 1 && s.slice(2).join() === FILL.join() ? c : null;
}

// The page saves the selection over and over, each save after the last one
// answered: [run, 1, ...FILL], [run, 2, ...FILL], ...
async function startSaving(app, run) {
  await app.session.execute(`
    const [run, fill] = arguments;
    const core = window.__SHELL__.core;
    (async () => {
      for (let k = 1; ; ++k) await core.invoke('save_selection', { appids: [run, k, ...fill] });
    })();`, run, FILL);
}

test(`config.json is always the old or the new one across ${KILLS} kills during saves`, async (t) => {
  t.diagnostic(`seed ${seed} (TW_FAULT_SEED repeats it)`);
  const box = new Box({ client: false });
  let app = null;
  let before = null;
  let leftByKill = 0;
  const staleAfterStart = [];
  try {
    for (let run = 1; run <= KILLS + 1; ++run) {
      app = await App.start(box);
      // Start-up has removed what interrupted saves left behind.
      const stale = tempFiles(box);
      if (stale.length > 0) staleAfterStart.push(`run ${run}: ${stale.join(' ')}`);
      assert.equal(configText(box), before, 'loading changed config.json');
      if (run > KILLS) break;

      const earlier = new Set(tempFiles(box));
      await startSaving(app, run);
      await app.until('the first save of this run', () => savedBy(configText(box), run), { interval: 5 });
      await sleep(Math.floor(random() * 200));
      await app.stop();
      app = null;

      if (tempFiles(box).some((n) => !earlier.has(n))) ++leftByKill;
      const text = configText(box);
      assert.ok(text === before || savedBy(text, run),
        `after kill ${run} config.json is neither the old nor a new one:\n${text}`);
      before = text;
    }
  } finally {
    if (app) await app.stop();
    await box.cleanup();
  }
  t.diagnostic(`${KILLS} kills during saves: ${leftByKill} left a temporary file behind; ` +
    `${staleAfterStart.length} starts found one still there afterwards`);
  assert.deepEqual(staleAfterStart, [], 'temporary files of interrupted saves outlived the next start');
});

// Root ignores file modes: the driver (and so the program) runs without the
// capabilities that let it write where the modes say no.
function unprivileged(box) {
  if (process.getuid() !== 0) return { wrap: [], driverBinary: undefined };
  const wrap = ['setpriv', '--bounding-set=-dac_override,-dac_read_search', '--'];
  return { wrap, driverBinary: driverThrough(box, 'webdriver-without-dac.sh', wrap) };
}

test('a read-only data folder gives one run-log line per failure, again after a success', async (t) => {
  const box = new Box({ client: false });
  let app = null;
  try {
    const file = path.join(box.dataDir, 'config.json');
    fs.mkdirSync(box.dataDir, { recursive: true });
    const original = written({ account_name: null, refresh_token: null, selected: [100020], favorites: [], auto_idle: false });
    fs.writeFileSync(file, original);
    fs.chmodSync(box.dataDir, 0o555);
    const { wrap, driverBinary } = unprivileged(box);
    const probe = path.join(box.dataDir, 'probe');
    const cmd = [...wrap, 'sh', '-c', 'echo x > "$1"', 'sh', probe];
    const w = spawnSync(cmd[0], cmd.slice(1));
    assert.notEqual(w.status, 0, 'the test itself could still write into the read-only folder');

    app = await App.start(box, { driverBinary });
    const failures = async () => (await app.logs()).filter((l) => SAVE_FAILED.test(l));
    await app.invoke('save_selection', { appids: [100030] });
    const [line] = await app.until('the save failure line', async () => {
      const f = await failures();
      return f.length > 0 ? f : null;
    }, { timeout: 10000 });
    t.diagnostic(`run log: ${line}`);
    // The same failure again: no second line.
    await app.invoke('toggle_favorite', { appid: 100030 });
    await app.invoke('save_selection', { appids: [100040] });
    await sleep(1500);
    assert.equal((await failures()).length, 1, 'one line for one lasting failure');
    assert.equal(fs.readFileSync(file, 'utf8'), original);
    assert.deepEqual((await app.status()).selected, [100040], 'the change is kept for this run');

    // Writable again: the next save succeeds; the failure after it is new.
    fs.chmodSync(box.dataDir, 0o755);
    await app.invoke('save_selection', { appids: [100050] });
    await app.until('the successful save', () => JSON.parse(fs.readFileSync(file, 'utf8')).selected[0] === 100050,
      { timeout: 10000 });
    fs.chmodSync(box.dataDir, 0o555);
    await app.invoke('save_selection', { appids: [100060] });
    await app.until('a second failure line', async () => (await failures()).length === 2, { timeout: 10000 });
    assert.ok(app.alive());
  } finally {
    if (app) await app.stop();
    await box.cleanup();
  }
});
