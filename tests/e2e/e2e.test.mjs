// The whole product, end to end: the real program (a copy in a sandbox) under
// Xvfb and a private session bus, driven through its page by WebKitWebDriver,
// with a sandbox HOME holding the sample Steam library, the stand-in Steam
// client process and the stand-in Steamworks library. The tests run in order
// and share one program run, as a user's session would.
// Run by scripts/test.d/e2e.sh; screenshots go to build/screenshots/.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { alive, buildPaths, Driver, idleWorkers as workers, repoRoot, waitFor } from '../shell/harness.mjs';

const build = buildPaths();
const demoTool = path.join(build.buildDir, 'tests/e2e/demo_library/tw_demo_library');
const noInitLib = path.join(build.buildDir, 'tests/support/fake_steam_api/fake_steam_api_no_init/libsteam_api.so');
// The current generation: SteamAPI_InitFlat, no SteamAPI_Init.
const flatLib = path.join(build.buildDir, 'tests/support/fake_steam_api/fake_steam_api_flat/libsteam_api.so');
const screenshotDir = process.env.TW_SCREENSHOT_DIR || path.join(repoRoot, 'build/screenshots');
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const WAIT = { timeout: 20000, interval: 100 };

// The sandbox: HOME with the sample library, a copy of the program (the
// uninstall removes it), private runtime and temporary folders.
class Box {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-e2e-'));
    this.home = path.join(this.root, 'home');
    this.steamDir = path.join(this.home, '.local/share/Steam');
    this.dataDir = path.join(this.home, '.local/share/Tarn Wick');
    this.runtime = path.join(this.root, 'run');
    this.appDir = path.join(this.root, 'app');
    this.exe = path.join(this.appDir, 'tarn-wick');
    this.apiLog = path.join(this.root, 'steam_api.log');
    fs.mkdirSync(this.runtime, { mode: 0o700 });
    fs.mkdirSync(path.join(this.home, '.steam'), { recursive: true });
    const made = spawnSync(demoTool, [this.steamDir, build.fakeSteamApi], { encoding: 'utf8' });
    if (made.status !== 0) throw new Error(`tw_demo_library: ${made.stderr}`);
    fs.symlinkSync(this.steamDir, path.join(this.home, '.steam/steam'));
    fs.mkdirSync(path.join(this.appDir, 'icons'), { recursive: true });
    fs.copyFileSync(build.exe, this.exe);
    fs.chmodSync(this.exe, 0o755);
    fs.copyFileSync(build.module, path.join(this.appDir, path.basename(build.module)));
    const icons = path.join(path.dirname(build.exe), 'icons');
    for (const f of fs.existsSync(icons) ? fs.readdirSync(icons) : []) {
      fs.copyFileSync(path.join(icons, f), path.join(this.appDir, 'icons', f));
    }
    this.startClient();
  }

  env() {
    const env = {
      ...process.env, HOME: this.home, XDG_RUNTIME_DIR: this.runtime, TMPDIR: path.join(this.root, 'tmp'),
      NO_AT_BRIDGE: '1', TW_FAKE_STEAM_LOG: this.apiLog,
    };
    fs.mkdirSync(env.TMPDIR, { recursive: true });
    for (const k of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME', 'WEBKIT_INSPECTOR_SERVER',
      'TW_FAKE_STEAM_INIT']) delete env[k];
    return env;
  }

  // The stand-in client: a process named "steam".
  startClient() {
    this.client = spawn(build.fakeSteam, [], { stdio: 'ignore' });
  }

  async stopClient() {
    const c = this.client;
    this.client = null;
    if (!c || c.exitCode !== null || c.signalCode) return;
    const gone = new Promise((r) => c.once('exit', r));
    c.kill('SIGKILL');
    await gone;
  }

  config() {
    try {
      return JSON.parse(fs.readFileSync(path.join(this.dataDir, 'config.json'), 'utf8'));
    } catch {
      return null;
    }
  }

  // Lines "<call> <appid> <pid> <us>" that the stand-in library wrote.
  apiCalls() {
    if (!fs.existsSync(this.apiLog)) return [];
    return fs.readFileSync(this.apiLog, 'utf8').trim().split('\n').filter(Boolean).map((l) => {
      const [call, appid, pid] = l.split(' ');
      return { call, appid, pid: Number(pid) };
    });
  }

  async cleanup() {
    await this.stopClient();
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// Page access through the driver: real element clicks, DOM reads by script.
class Page {
  constructor(session) {
    this.s = session;
  }
  // Scrolls the element into view first, as a user would. The game list
  // draws only the rows in view: a row further down is scrolled to first.
  async click(css) {
    const found = await this.s.executeAsync(`
      const [css, done] = arguments;
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      (async () => {
        const list = document.getElementById('gamesList');
        for (let y = 0; !document.querySelector(css) && y < list.scrollHeight; y += list.clientHeight) {
          list.scrollTop = y;
          await frames();
        }
        const e = document.querySelector(css);
        if (e) e.scrollIntoView({ block: 'center' });
        // Let the list draw the rows of the new position, and the row take
        // its place, before the driver aims at it.
        await frames();
        done(!!e);
      })();`, css);
    assert.ok(found, `${css} is on the page`);
    const el = await this.s.cmd('POST', '/element', { using: 'css selector', value: css });
    await this.s.cmd('POST', `/element/${el.value[ELEMENT]}/click`, {});
  }
  text(css) {
    return this.s.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', css);
  }
  visible(css) {
    return this.s.execute(`const e = document.querySelector(arguments[0]);
      return !!e && getComputedStyle(e).display !== 'none' && e.getClientRects().length > 0;`, css);
  }
  // Every row of the list, read by scrolling through it (only the rows in
  // view exist at a time); the scroll position is restored afterwards.
  rows() {
    return this.s.executeAsync(`
      const done = arguments[arguments.length - 1];
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const list = document.getElementById('gamesList');
      const seen = new Map();
      (async () => {
        const keep = list.scrollTop;
        for (let y = 0; ; y += list.clientHeight) {
          list.scrollTop = y;
          await frames();
          for (const r of list.querySelectorAll('.game-item')) {
            seen.set(r.dataset.appid, {
              appid: Number(r.dataset.appid), name: r.querySelector('.game-name').textContent,
              checked: r.getAttribute('aria-selected') === 'true', tag: r.querySelector('.game-meta span').textContent,
              fav: r.querySelector('.fav-btn').classList.contains('is-fav'),
              played: r.querySelector('.game-playtime').textContent,
              cover: r.querySelector('img.game-cover') ? r.querySelector('img.game-cover').getAttribute('src') : null });
          }
          if (y + list.clientHeight >= list.scrollHeight) break;
        }
        list.scrollTop = keep;
        await frames();
        done([...seen.values()]);
      })();`);
  }
  logs() {
    return this.s.execute(`return [...document.querySelectorAll('#logList .log-line')].map((l) => l.textContent);`);
  }
  // The page in the window at its first size (1120 x 760, in the fonts the
  // window draws with): no page scrollbar, header and footer in view, the
  // list scrolls by itself and the games card's tools stay on its head line.
  async assertFits(state) {
    const m = await this.s.execute(`
      const doc = document.scrollingElement;
      const scrolls = (id) => {
        const e = document.getElementById(id);
        return e.scrollHeight > e.clientHeight && getComputedStyle(e).overflowY === 'auto';
      };
      return {
        view: [innerWidth, innerHeight],
        pageOverflow: doc.scrollHeight - doc.clientHeight,
        header: document.querySelector('.header').getBoundingClientRect().top,
        footer: document.querySelector('.footer').getBoundingClientRect().bottom,
        list: scrolls('gamesList'),
        // The games card's tools on the heading's line, at its right.
        toolsBeside: document.querySelector('.games-card .tools').getBoundingClientRect().top <
          document.getElementById('gamesTitle').getBoundingClientRect().bottom,
      };`);
    assert.deepEqual(m.view, [1120, 760], state);
    assert.equal(m.pageOverflow, 0, `${state}: no page scrollbar`);
    assert.ok(m.header >= 0 && m.footer <= 760, `${state}: header and footer in view (${m.header}, ${m.footer})`);
    assert.ok(m.list, `${state}: the list scrolls`);
    assert.ok(m.toolsBeside, `${state}: the search and filter tools beside the heading`);
  }
  async until(what, fn) {
    return waitFor(what, fn, WAIT);
  }
}

describe('Tarn Wick end to end (sandbox HOME, stand-in Steam client and library)', () => {
  let box;
  let driver;
  let session;
  let page;
  let appPid;
  let idled;

  before(async () => {
    box = new Box();
    driver = await Driver.start({ env: box.env() });
    session = await driver.newSession(box.exe);
    appPid = session.pid;
    assert.ok(appPid, 'the program process was found');
    page = new Page(session);
  });

  after(async () => {
    if (session) await session.close().catch(() => {});
    if (driver) await driver.stop();
    if (appPid && alive(appPid)) process.kill(appPid, 'SIGKILL');
    if (box) await box.cleanup();
  });

  test('the library appears with covers, install tags and the count line', async () => {
    const rows = await page.until('the game rows', async () => {
      const r = await page.rows();
      return r.length === 36 ? r : null;
    });
    assert.equal(await page.text('#gamesCount'), '共 36 个游戏（已安装 22）');
    assert.equal(await page.text('#steamBadgeText'), 'Steam 已就绪');
    assert.equal(await page.visible('#steamAlert'), false);
    // Installed games first, then the owned ones; the soundtrack is left out.
    assert.deepEqual(rows.slice(0, 22).map((r) => r.tag), Array(22).fill('已安装'));
    assert.deepEqual(rows.slice(22).map((r) => r.tag), Array(14).fill('未安装'));
    assert.ok(!rows.some((r) => r.name.includes('Soundtrack')));
    assert.ok(rows.some((r) => r.name === '雾港旅人'));
    // The sample account has played most games: every fifth never.
    const played = rows.filter((r) => /^已玩 [\d.]+ 小时$/.test(r.played));
    assert.ok(played.length >= 25 && played.length < rows.length, `${played.length} of ${rows.length} played`);
    // Covers come through the local-file protocol; two games have none.
    assert.equal(rows.filter((r) => r.cover === null).length, 2);
    assert.ok(rows.filter((r) => r.cover).every((r) => r.cover.startsWith('asset://localhost/')));
    const loaded = await page.until('the first covers to load', () => session.execute(`
      const imgs = [...document.querySelectorAll('#gamesList img.game-cover')].slice(0, 4);
      return imgs.length === 4 && imgs.every((i) => i.complete && i.naturalWidth === 150) ? imgs.length : 0;`));
    assert.equal(loaded, 4);
    await session.screenshot(path.join(screenshotDir, 'e2e-library.png'));
  });

  test('ticks reach config.json once, after the debounce', async () => {
    const rows = await page.rows();
    idled = [rows.find((r) => r.name === 'Copper Orchard'), rows.find((r) => r.name === '雾港旅人')];
    for (const r of idled) await page.click(`#gamesList .game-item[data-appid="${r.appid}"] .game-name`);
    assert.equal(await page.text('#selectedCount'), '已选 2 个');
    const config = await page.until('the selection in config.json', () => {
      const c = box.config();
      return c && c.selected.length === 2 ? c : null;
    });
    assert.deepEqual(config.selected, idled.map((r) => r.appid));
    // A star goes to the configuration at once.
    await page.click(`#gamesList .game-item[data-appid="${rows[30].appid}"] .fav-btn`);
    await page.until('the favourite in config.json', () => box.config()?.favorites?.[0] === rows[30].appid);
    assert.equal((await page.rows())[30].checked, false, 'the star did not tick the row');
  });

  test('start idles the two games: workers pump, counters, tags and log follow', async () => {
    await page.click('#startBtn');
    await page.until('the idling status', async () => (await page.text('#statusTitle')) === '挂机中');
    const ws = await page.until('two workers', () => {
      const w = workers(appPid);
      return w.length === 2 ? w : null;
    });
    assert.deepEqual(ws.map((w) => w.appid).sort(), idled.map((r) => r.appid).sort());
    // Each worker initialised the library under its own AppID and pumps.
    await page.until('callbacks pumped for both games', () => {
      const calls = box.apiCalls();
      return idled.every((r) => calls.some((c) => c.call === 'init' && c.appid === String(r.appid)) &&
        calls.filter((c) => c.call === 'run_callbacks' && c.appid === String(r.appid)).length >= 2);
    });
    assert.equal(await page.text('#statGames'), '2');
    assert.deepEqual(await session.execute(
      `return [...document.querySelectorAll('#currentGames .tag')].map((t) => t.textContent);`),
    idled.map((r) => r.name));
    assert.equal(await page.visible('#stopBtn'), true);
    assert.equal(await page.visible('#startBtn'), false);
    await page.until('a heartbeat', async () => Number(await page.text('#statHeartbeat')) >= 1);
    assert.match(await page.text('#statLastHb'), /^\d\d:\d\d:\d\d$/);
    await page.until('a running duration', async () => (await page.text('#statDuration')) >= '00:00:01');
    const logs = await page.logs();
    for (const r of idled) assert.ok(logs.some((l) => l.endsWith(`已开始挂机 AppID ${r.appid}`)), logs.join('\n'));
    await session.execute(`document.querySelector('#gamesList').scrollTop = 0; window.scrollTo(0, 0);`);
    await page.assertFits('idling');
    await session.screenshot(path.join(screenshotDir, 'e2e-idling.png'));
  });

  test('stop ends the workers and resets the status', async () => {
    const ws = workers(appPid);
    await page.click('#stopBtn');
    await page.until('the stopped status', async () => (await page.text('#statusTitle')) === '未开始');
    await page.until('the workers to end', () => ws.every((w) => !alive(w.pid)));
    assert.equal(await page.text('#statGames'), '0');
    assert.equal(await page.text('#statDuration'), '00:00:00');
    assert.equal(await page.visible('#startBtn'), true);
    assert.ok((await page.logs()).some((l) => l.endsWith('已停止全部挂机（2 个游戏）')));
  });

  test('the Steam client closing while idling stops the workers and shows the warning', async () => {
    await page.click('#startBtn');
    const ws = await page.until('two workers', () => {
      const w = workers(appPid);
      return w.length === 2 ? w : null;
    });
    await box.stopClient();
    await page.until('the warning box', () => page.visible('#idleError'));
    assert.equal(await page.text('#idleError'), 'Steam 客户端已关闭，请重新打开');
    assert.equal(await page.text('#steamBadgeText'), 'Steam 未运行');
    assert.equal(await page.visible('#steamAlert'), true);
    assert.equal(await page.text('#statusTitle'), '未开始');
    await page.assertFits('Steam closed');
    await session.screenshot(path.join(screenshotDir, 'e2e-steam-closed.png'));
    await page.until('the workers to end', () => ws.every((w) => !alive(w.pid)));
    box.startClient();
    await page.until('the client seen again', async () => (await page.text('#steamBadgeText')) === 'Steam 已就绪');
  });

  test('a worker that fails shows its error', async () => {
    // A Steamworks library without SteamAPI_Init in place of the good one,
    // for a game idled for the first time (a worker keeps the library copy
    // of an earlier run of its AppID).
    const lib = path.join(box.steamDir, 'steamapps/common/game100010/libsteam_api.so');
    fs.copyFileSync(noInitLib, lib);
    const fresh = (await page.rows()).find((r) => r.name === 'Glass Meridian');
    await page.click('#selectNoneBtn');
    await page.click(`#gamesList .game-item[data-appid="${fresh.appid}"] .game-name`);
    await page.click('#startBtn');
    let logs = [];
    try {
      await page.until('the worker error', async () => {
        logs = await page.logs();
        return logs.some((l) => l.endsWith(`AppID ${fresh.appid} 挂机进程已退出: 找不到 SteamAPI_Init 导出`));
      });
    } catch (e) {
      throw new Error(`${e.message}\nrun log:\n${logs.join('\n')}`);
    }
    await page.until('the warning box', () => page.visible('#idleError'));
    assert.match(await page.text('#idleError'), /SteamAPI_Init/);
    await page.until('no idling left', async () => (await page.text('#statusTitle')) === '未开始');
    assert.deepEqual(workers(appPid), []);
    fs.copyFileSync(build.fakeSteamApi, lib);
  });

  test('a library of the current generation idles through SteamAPI_InitFlat', async () => {
    const lib = path.join(box.steamDir, 'steamapps/common/game100010/libsteam_api.so');
    fs.copyFileSync(flatLib, lib);
    // A game idled for the first time, so that its worker copies this library.
    const used = new Set([...idled.map((r) => r.name), 'Glass Meridian']);
    const fresh = (await page.rows()).find((r) => r.tag === '已安装' && !used.has(r.name));
    await page.click('#selectNoneBtn');
    await page.click(`#gamesList .game-item[data-appid="${fresh.appid}"] .game-name`);
    await page.click('#startBtn');
    await page.until('the idling status', async () => (await page.text('#statusTitle')) === '挂机中');
    const id = String(fresh.appid);
    await page.until('init through SteamAPI_InitFlat, then pumping', () => {
      const calls = box.apiCalls().filter((c) => c.appid === id);
      return calls.some((c) => c.call === 'init_flat') &&
        calls.filter((c) => c.call === 'run_callbacks').length >= 2 ? calls : null;
    });
    assert.deepEqual(box.apiCalls().filter((c) => c.appid === id && c.call.startsWith('init')).map((c) => c.call),
      ['init_flat']);
    await page.until('the entry point in the run log', async () =>
      (await page.logs()).some((l) => l.endsWith(`AppID ${id} 已通过 SteamAPI_InitFlat 初始化 Steamworks`)));
    assert.equal(await page.text('#statGames'), '1');
    assert.equal(await page.visible('#idleError'), false);
    const ws = workers(appPid);
    assert.deepEqual(ws.map((w) => String(w.appid)), [id]);
    await page.click('#stopBtn');
    await page.until('the worker to end', () => ws.every((w) => !alive(w.pid)));
    fs.copyFileSync(build.fakeSteamApi, lib);
  });

  test('clearing local settings resets config.json and the page', async () => {
    await page.click('#clearDataBtn');
    assert.equal(await page.visible('#clearDataModal'), true);
    await page.click('#clearDataOk');
    await page.until('the dialog to close', async () => !(await page.visible('#clearDataModal')));
    await page.until('the default configuration', () => {
      const c = box.config();
      return c && c.selected.length === 0 && c.favorites.length === 0;
    });
    assert.equal(await page.text('#selectedCount'), '已选 0 个');
    await new Promise((r) => setTimeout(r, 1500)); // later polls keep it so
    const rows = await page.rows();
    assert.equal(rows.filter((r) => r.checked || r.fav).length, 0);
    assert.ok((await page.logs()).some((l) => l.endsWith('本地配置已清除')));
  });

  test('uninstall runs the Linux script in the sandbox and the program ends', async () => {
    assert.ok(fs.existsSync(box.dataDir));
    await page.click('#uninstallBtn');
    await page.click('#uninstallConfirm');
    await page.click('#uninstallOk');
    await waitFor('the program to end', () => !alive(appPid), { timeout: 15000, interval: 100 });
    // The script removes the executable first and the module next to it
    // right after.
    const module = path.join(box.appDir, path.basename(build.module));
    await waitFor('the script to remove the program and its data',
      () => !fs.existsSync(box.exe) && !fs.existsSync(module) && !fs.existsSync(box.dataDir),
      { timeout: 30000, interval: 200 });
    // The sample Steam folder is not the program's to remove.
    assert.ok(fs.existsSync(path.join(box.steamDir, 'steamapps')));
    session = null;
  });
});
