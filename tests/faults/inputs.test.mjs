// Bad files in the Steam folder: each case starts the program on the sample
// library with one bad input added. get_status must keep answering within
// 1 s, the engine must finish its start-up (the library read, with the good
// games still listed) and go on serving commands, and nothing may crash or
// eat memory or processor time. The first case, the clean library, is the
// yardstick for the others' CPU time and memory.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { App, Box, mb, median, rng, SAMPLE_GAMES, SAMPLE_INSTALLED, seedFromEnv } from './app.mjs';

// Wall-clock limits are generous (the machine may be shared and busy); the
// sharp measures are the program's CPU time and memory beside those of the
// clean library, and the time get_status takes inside the page.
const STATUS_LIMIT_MS = 1000;
const STARTUP_TIMEOUT_MS = 60000;
const COMMAND_TIMEOUT_MS = 30000;
const CPU_SLACK_MS = 3000;
// The program's memory may grow this much over the clean library's.
const RSS_SLACK_KB = 100 * 1024;
const NO_LIBRARY = '未找到 Steamworks 库，请先安装任意一款 Steam 游戏';

const seed = seedFromEnv();
const random = rng(seed);

function randomBytes(n) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; ++i) b[i] = Math.floor(random() * 256);
  return b;
}

function appinfoFile(box) {
  return path.join(box.steamDir, 'appcache/appinfo.vdf');
}

// 10,000 library entries: all but one name the Steam folder itself, each
// spelled differently (directly or through ~/.steam/steam, with "." and
// "<sub>/.." steps); one names a real second library with one game.
function hugeLibraryFolders(box) {
  const extra = path.join(box.root, 'extra library');
  fs.mkdirSync(path.join(extra, 'steamapps'), { recursive: true });
  fs.writeFileSync(path.join(extra, 'steamapps/appmanifest_400010.acf'),
    '"AppState"\n{\n\t"appid"\t\t"400010"\n\t"name"\t\t"Extra Library Game"\n}\n');
  const prefixes = [box.steamDir, path.join(box.home, '.steam/steam')];
  const steps = ['/.', '/appcache/..', '/steamapps/..'];
  const entries = [];
  for (let i = 0; i < 10000; ++i) {
    let p = prefixes[i % 2];
    for (let n = i >> 1, k = 0; k < 9; ++k, n = Math.floor(n / 3)) p += steps[n % 3];
    entries.push(i === 5000 ? extra : p);
  }
  const body = entries.map((p, i) => `\t"${i}"\n\t{\n\t\t"path"\t\t"${p}"\n\t}\n`).join('');
  fs.writeFileSync(box.steamapps('libraryfolders.vdf'), `"libraryfolders"\n{\n${body}}\n`);
}

// name, setup(box), games: the expected count (a number, or [min, max]
// when the case may or may not leave cached-only games readable),
// noLibrary: the Steamworks library search is expected to find nothing.
const CASES = [
  { name: 'clean sample library', setup: () => {}, games: SAMPLE_GAMES },
  {
    name: 'install manifest that is a FIFO',
    setup: (box) => execFileSync('mkfifo', [box.steamapps('appmanifest_999001.acf')]),
    games: SAMPLE_GAMES,
  },
  {
    name: 'install manifest linked to /dev/zero',
    setup: (box) => fs.symlinkSync('/dev/zero', box.steamapps('appmanifest_999002.acf')),
    games: SAMPLE_GAMES,
  },
  {
    name: 'link loops in steamapps/common, no Steamworks library',
    setup: (box) => {
      for (const lib of box.libraryCopies()) fs.unlinkSync(lib);
      for (let i = 1; i <= 11; ++i) fs.symlinkSync('.', box.steamapps('common', `loop${String(i).padStart(2, '0')}`));
      fs.symlinkSync('..', box.steamapps('common', 'up'));
    },
    games: SAMPLE_GAMES,
    noLibrary: true,
  },
  {
    name: 'random appinfo.vdf (real magic, 1 MB of random bytes)',
    setup: (box) => {
      const head = fs.readFileSync(appinfoFile(box)).subarray(0, 8);
      fs.writeFileSync(appinfoFile(box), Buffer.concat([head, randomBytes(1 << 20)]));
    },
    games: [SAMPLE_INSTALLED, SAMPLE_GAMES],
  },
  {
    name: 'truncated appinfo.vdf',
    setup: (box) => {
      const size = fs.statSync(appinfoFile(box)).size;
      fs.truncateSync(appinfoFile(box), 16 + Math.floor(random() * (size - 32)));
    },
    games: [SAMPLE_INSTALLED, SAMPLE_GAMES],
  },
  { name: 'libraryfolders.vdf with 10,000 entries', setup: hugeLibraryFolders, games: SAMPLE_GAMES + 1 },
];

let yardstick = null;

for (const c of CASES) {
  test(c.name, async (t) => {
    if (c === CASES[0]) t.diagnostic(`seed ${seed} (TW_FAULT_SEED repeats it)`);
    else assert.ok(yardstick, 'the clean library case ran first');
    const box = new Box();
    let app = null;
    try {
      c.setup(box);
      app = await App.start(box);
      await check(t, c, app);
    } finally {
      if (app) await app.stop();
      await box.cleanup();
    }
  });
}

async function check(t, c, app) {
  const rssLimitKb = yardstick ? yardstick.rssKb + RSS_SLACK_KB : 1500 * 1024;
  const started = await app.startupDone({ timeout: STARTUP_TIMEOUT_MS, rssLimitKb });
  if (Array.isArray(c.games)) {
    assert.ok(started.games >= c.games[0] && started.games <= c.games[1],
      `${started.games} games listed, expected ${c.games[0]}..${c.games[1]}`);
  } else {
    assert.equal(started.games, c.games);
  }

  // The engine still serves commands.
  const wait = { timeout: COMMAND_TIMEOUT_MS, rssLimitKb };
  await app.invoke('start_idle', { appids: [100020] });
  if (c.noLibrary) {
    await app.until('the missing-library error', async () => (await app.status()).idleError === NO_LIBRARY, wait);
    assert.deepEqual(app.workers(), []);
  } else {
    await app.until('one idling worker', async () =>
      (await app.status()).idling && app.workers().length === 1, wait);
    await app.invoke('stop_idle');
    await app.until('the worker to end', async () =>
      !(await app.status()).idling && app.workers().length === 0, wait);
  }
  // More polls, as the page makes them.
  for (let i = 0; i < 8; ++i) {
    await sleep(500);
    await app.status();
  }
  assert.ok(app.alive(), 'the program is still running');
  const figures = { cpuMs: app.cpuMs(), rssKb: app.maxRssKb };
  const statusMedian = median(app.statusMs);
  t.diagnostic(`start-up ${started.ms.toFixed(0)} ms, ${started.games} games; ` +
    `program CPU ${figures.cpuMs.toFixed(0)} ms` + (yardstick ? ` (clean library ${yardstick.cpuMs.toFixed(0)} ms)` : '') +
    `; get_status median ${statusMedian.toFixed(1)} ms, slowest ${Math.max(...app.statusMs).toFixed(0)} ms ` +
    `(${app.statusMs.length} calls); peak RSS ${mb(figures.rssKb)}` +
    (yardstick ? ` (clean library ${mb(yardstick.rssKb)})` : ''));
  assert.ok(statusMedian < STATUS_LIMIT_MS, `get_status took ${statusMedian.toFixed(0)} ms (median)`);
  if (yardstick) {
    assert.ok(figures.cpuMs <= yardstick.cpuMs + CPU_SLACK_MS,
      `the program used ${figures.cpuMs.toFixed(0)} ms of CPU, the clean library ${yardstick.cpuMs.toFixed(0)} ms`);
  } else {
    yardstick = figures;
  }
}
