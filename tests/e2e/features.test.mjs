// The features beyond idling, end to end in the real window (WebKitWebDriver
// under Xvfb and a private session bus), each group in its own sandbox HOME
// with a fixture Steam folder, the stand-in Steam client process and the
// stand-in Steamworks library:
// - the settings dialog writes and removes the auto-start entry on disk, a
//   refusal shows in the dialog, settings.json keeps what it does not know,
//   and "清除本地设置" takes the entry and the settings away;
// - the sort choice orders the rows by the fixture's play times and
//   last-played times, and survives a restart;
// - resume after the program is ended through the tray's "退出" and started
//   again, and resume that waits for the Steam client.
// The time limit's smallest step is a minute: its stop is covered by the
// unit tests with an injected clock, not here.
// Run by scripts/test.d/e2e.sh.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  alive, buildPaths, clickTrayItem, Driver, FakeDesktop, idleWorkers, Sandbox, trayMenu, waitFor,
} from '../shell/harness.mjs';

const build = buildPaths();
const WAIT = { timeout: 20000, interval: 100 };
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const AUTOSTART_FILE = 'com.tarnwick.app.desktop';
// The account that signed in last (account id 4242) and one that did not.
const ACCOUNT_BASE = 76561197960265728n;
const RECENT_ACCOUNT = 4242n;
const OTHER_ACCOUNT = 777n;

// ---- The sandbox --------------------------------------------------------

// A sandbox HOME (see Sandbox) with its own copy of the program in `appDir`
// (a folder name that needs quoting in a desktop entry), private runtime and
// configuration folders, and control over the stand-in client.
class Box {
  static async create({ appDir = 'app', settings = null } = {}) {
    const box = new Box();
    box.sandbox = await Sandbox.create(build);
    box.root = box.sandbox.root;
    box.home = box.sandbox.home;
    box.steamDir = box.sandbox.steamDir;
    box.dataDir = path.join(box.home, '.local/share/Tarn Wick');
    box.configHome = path.join(box.root, 'config');
    box.apiLog = path.join(box.root, 'steam_api.log');
    box.runtime = path.join(box.root, 'run');
    fs.mkdirSync(box.runtime, { mode: 0o700 });
    box.exe = installCopy(path.join(box.root, appDir));
    if (settings !== null) {
      fs.mkdirSync(box.dataDir, { recursive: true });
      fs.writeFileSync(box.settingsFile(), settings);
    }
    return box;
  }

  env() {
    return {
      ...this.sandbox.env(), XDG_CONFIG_HOME: this.configHome, XDG_RUNTIME_DIR: this.runtime,
      TW_FAKE_STEAM_LOG: this.apiLog,
    };
  }

  settingsFile() {
    return path.join(this.dataDir, 'settings.json');
  }

  settings() {
    try {
      return JSON.parse(fs.readFileSync(this.settingsFile(), 'utf8'));
    } catch {
      return null;
    }
  }

  autostartEntry() {
    return path.join(this.configHome, 'autostart', AUTOSTART_FILE);
  }

  // Installed games [{ appid, name, minutes, lastPlayed }] in place of the
  // sandbox's two, with their play time in the most recent account's
  // localconfig.vdf; the other account's file says otherwise.
  useLibrary(games) {
    const apps = path.join(this.steamDir, 'steamapps');
    for (const f of fs.readdirSync(apps)) if (f.startsWith('appmanifest_')) fs.rmSync(path.join(apps, f));
    for (const g of games) {
      fs.writeFileSync(path.join(apps, `appmanifest_${g.appid}.acf`),
        `"AppState"\n{\n\t"appid"\t\t"${g.appid}"\n\t"name"\t\t"${g.name}"\n\t"installdir"\t\t"${g.name}"\n}\n`);
    }
    const user = (id, recent, stamp) => `\t"${ACCOUNT_BASE + id}"\n\t{\n\t\t"AccountName"\t\t"user${id}"\n` +
      `\t\t"MostRecent"\t\t"${recent ? 1 : 0}"\n\t\t"Timestamp"\t\t"${stamp}"\n\t}\n`;
    fs.mkdirSync(path.join(this.steamDir, 'config'), { recursive: true });
    fs.writeFileSync(path.join(this.steamDir, 'config/loginusers.vdf'),
      `"users"\n{\n${user(OTHER_ACCOUNT, false, 1700000900)}${user(RECENT_ACCOUNT, true, 1700000000)}}\n`);
    const localconfig = (list) => {
      let apps = '';
      for (const g of list) {
        apps += `\t\t\t\t\t"${g.appid}"\n\t\t\t\t\t{\n`;
        if (g.lastPlayed) apps += `\t\t\t\t\t\t"LastPlayed"\t\t"${g.lastPlayed}"\n`;
        if (g.minutes) apps += `\t\t\t\t\t\t"Playtime"\t\t"${g.minutes}"\n`;
        apps += '\t\t\t\t\t}\n';
      }
      return `"UserLocalConfigStore"\n{\n\t"Software"\n\t{\n\t\t"Valve"\n\t\t{\n\t\t\t"Steam"\n\t\t\t{\n` +
        `\t\t\t\t"apps"\n\t\t\t\t{\n${apps}\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n`;
    };
    for (const [id, list] of [[RECENT_ACCOUNT, games],
      [OTHER_ACCOUNT, games.map((g, i) => ({ ...g, minutes: 100000 - i, lastPlayed: 1000 + i }))]]) {
      const dir = path.join(this.steamDir, 'userdata', String(id), 'config');
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, 'localconfig.vdf'), localconfig(list));
    }
  }

  // The stand-in client: a process named "steam".
  async stopClient() {
    const c = this.sandbox.steamProcess;
    this.sandbox.steamProcess = null;
    if (!c || c.exitCode !== null || c.signalCode) return;
    const gone = new Promise((r) => c.once('exit', r));
    c.kill('SIGKILL');
    await gone;
  }

  startClient() {
    this.sandbox.steamProcess = spawn(build.fakeSteam, [], { stdio: 'ignore' });
  }

  // Lines "<call> <appid> <pid> <us>" that the stand-in library wrote.
  apiCalls() {
    if (!fs.existsSync(this.apiLog)) return [];
    return fs.readFileSync(this.apiLog, 'utf8').trim().split('\n').filter(Boolean).map((l) => {
      const [call, appid, pid] = l.split(' ');
      return { call, appid: Number(appid), pid: Number(pid) };
    });
  }

  async cleanup() {
    await this.sandbox.cleanup();
  }
}

// The program and its window module in `dir`; the path of the program.
function installCopy(dir) {
  fs.mkdirSync(path.join(dir, 'icons'), { recursive: true });
  const exe = path.join(dir, 'tarn-wick');
  fs.copyFileSync(build.exe, exe);
  fs.chmodSync(exe, 0o755);
  fs.copyFileSync(build.module, path.join(dir, path.basename(build.module)));
  const icons = path.join(path.dirname(build.exe), 'icons');
  for (const f of fs.existsSync(icons) ? fs.readdirSync(icons) : []) {
    fs.copyFileSync(path.join(icons, f), path.join(dir, 'icons', f));
  }
  return exe;
}

// ---- The program ------------------------------------------------------------

function busCall(method, ...params) {
  const r = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', `org.freedesktop.DBus.${method}`, '--', ...params], { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim() : null;
}

// The bus connections of a process (a program under automation owns no
// well-known name; its tray menu is on its unique name).
function connectionsOf(pid) {
  const names = busCall('ListNames') ?? '';
  return [...names.matchAll(/'(:[0-9.]+)'/g)].map((m) => m[1])
    .filter((name) => busCall('GetConnectionUnixProcessID', name) === `(uint32 ${pid},)`);
}

// One start of the program under the driver, and its page.
class Run {
  static async start(driver, box) {
    const run = new Run();
    run.box = box;
    run.session = await driver.newSession(box.exe);
    run.pid = run.session.pid;
    assert.ok(run.pid, 'the program process was found');
    await waitFor('the engine to read the library', async () =>
      (await run.logs()).some((l) => /已检测到 Steam 客户端|未检测到 Steam 客户端/.test(l)), WAIT);
    return run;
  }

  execute(script, ...args) {
    return this.session.execute(script, ...args);
  }

  // A real click on the element, scrolled into view first.
  async click(css) {
    const found = await this.session.executeAsync(`
      const [css, done] = arguments;
      const e = document.querySelector(css);
      if (e) e.scrollIntoView({ block: 'center' });
      requestAnimationFrame(() => requestAnimationFrame(() => done(!!e)));`, css);
    assert.ok(found, `${css} is on the page`);
    const el = await this.session.cmd('POST', '/element', { using: 'css selector', value: css });
    await this.session.cmd('POST', `/element/${el.value[ELEMENT]}/click`, {});
  }

  text(css) {
    return this.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', css);
  }

  visible(css) {
    return this.execute(`const e = document.querySelector(arguments[0]);
      return !!e && getComputedStyle(e).display !== 'none' && e.getClientRects().length > 0;`, css);
  }

  logs() {
    return this.execute(`return [...document.querySelectorAll('#logList .log-line')].map((l) => l.textContent);`);
  }

  // The rows as they stand on screen, top to bottom (the fixtures are short
  // enough for every row to be drawn).
  rows() {
    return this.execute(`return [...document.querySelectorAll('#gamesList .game-item')]
      .map((r) => ({ appid: Number(r.dataset.appid), top: r.getBoundingClientRect().top,
        played: r.querySelector('.game-playtime') ? r.querySelector('.game-playtime').textContent : null }))
      .sort((a, b) => a.top - b.top).map(({ appid, played }) => ({ appid, played }));`);
  }

  async rowIds() {
    return (await this.rows()).map((r) => r.appid);
  }

  workers() {
    return idleWorkers(this.pid);
  }

  async openSettings() {
    await this.click('#settingsBtn');
    await waitFor('the settings dialog', () => this.visible('#settingsModal'), WAIT);
  }

  async closeSettings() {
    await this.click('#settingsClose');
    await waitFor('the settings dialog to close', async () => !(await this.visible('#settingsModal')), WAIT);
  }

  checked(css) {
    return this.execute('return document.querySelector(arguments[0]).checked;', css);
  }

  // Ends the program the way a user does: the tray's "退出". Its workers
  // end by themselves once it is gone.
  async quit() {
    const ws = this.workers();
    const [dest, items] = await waitFor('the tray menu on the bus', () => {
      for (const name of connectionsOf(this.pid)) {
        try {
          const menu = trayMenu({ dest: name });
          if (menu.length) return [name, menu];
        } catch {
          // not the connection that holds the menu
        }
      }
      return null;
    }, WAIT);
    const quitItem = items.find((i) => i.label === '退出');
    assert.ok(quitItem, JSON.stringify(items));
    clickTrayItem(quitItem.id, { dest });
    await waitFor('the program to end', () => !alive(this.pid), WAIT);
    await waitFor('its workers to end', () => ws.every((w) => !alive(w.pid)), WAIT);
    await this.session.close().catch(() => {});
  }

  async kill() {
    if (this.session) await this.session.close().catch(() => {});
    if (this.pid && alive(this.pid)) process.kill(this.pid, 'SIGKILL');
  }
}

// The hooks of one group of tests: a sandbox (Box options; `prepare` may
// change it; trayHost: a tray host on the bus, which the hidden starts
// need), the driver and a first start of the program. The returned
// object holds box, driver and run once the group has begun; a test that
// restarts the program puts the new Run in `run`.
function programGroup({ trayHost = false, ...options } = {}, prepare = () => {}) {
  const g = {};
  before(async () => {
    if (trayHost) g.desktop = await FakeDesktop.start(build, { watcher: true, notifications: false });
    g.box = await Box.create(options);
    prepare(g.box);
    g.driver = await Driver.start({ env: g.box.env() });
    g.run = await Run.start(g.driver, g.box);
  });
  after(async () => {
    if (g.run) await g.run.kill();
    if (g.driver) await g.driver.stop();
    if (g.box) await g.box.cleanup();
    if (g.desktop) await g.desktop.stop();
  });
  return g;
}

// Workers for exactly these AppIDs, each pumping the stand-in library under
// its own AppID, and the page showing it.
async function expectIdling(run, appids) {
  const ws = await waitFor(`workers for ${appids}`, () => {
    const w = run.workers();
    return w.length === appids.length ? w : null;
  }, WAIT);
  assert.deepEqual(ws.map((w) => w.appid).sort((a, b) => a - b), [...appids].sort((a, b) => a - b));
  await waitFor('each worker to initialise the library and pump', () => {
    const calls = run.box.apiCalls();
    return ws.every((w) => calls.some((c) => c.call === 'init' && c.pid === w.pid && c.appid === w.appid) &&
      calls.filter((c) => c.call === 'run_callbacks' && c.pid === w.pid).length >= 2);
  }, WAIT);
  await waitFor('the idling status', async () => (await run.text('#statusTitle')) === '挂机中', WAIT);
  return ws;
}

// Nothing idles, also after the page's next polls.
async function expectNoIdling(run) {
  await sleep(2500);
  assert.deepEqual(run.workers(), []);
  assert.equal(await run.text('#statusTitle'), '未开始');
  assert.equal(run.box.apiCalls().filter((c) => c.call === 'init').length, 0);
}

// ---- Settings dialog: start with the system ---------------------------------

// Splits an Exec value of a desktop entry into its arguments as GLib does:
// the value's own escapes first, then the quoting rules of the Exec key,
// then the field codes in each argument (only "%%" may appear here).
function execArgv(value) {
  const unescaped = value.replace(/\\([\\sntr])/g, (_, c) => ({ '\\': '\\', s: ' ', n: '\n', t: '\t', r: '\r' })[c]);
  const argv = [];
  let cur = null;
  for (let i = 0; i < unescaped.length; i++) {
    const c = unescaped[i];
    if (c === ' ') {
      if (cur !== null) argv.push(cur);
      cur = null;
    } else if (c === '"') {
      cur ??= '';
      for (i++; unescaped[i] !== '"'; i++) {
        assert.ok(i < unescaped.length, `unterminated quote in ${value}`);
        if (unescaped[i] === '\\') i++;
        cur += unescaped[i];
      }
    } else {
      cur = (cur ?? '') + c;
    }
  }
  if (cur !== null) argv.push(cur);
  return argv.map((a) => {
    assert.doesNotMatch(a.replaceAll('%%', ''), /%/, `a field code in ${value}`);
    return a.replaceAll('%%', '%');
  });
}

describe('settings dialog: start with the system, refusals, unknown keys (WebDriver)', () => {
  // Written by a later version of the program: keys this one does not know.
  const FUTURE = { window_layout: { columns: [2, 3], note: '保留' }, zz_future_switch: true };
  const g = programGroup({
    trayHost: true,
    appDir: 'Tarn Wick 100% $HOME`x`',
    settings: JSON.stringify({ resume: false, ...FUTURE, sort: 'library' }),
  });

  test('ticking writes a valid auto-start entry that starts this program with --hidden', async () => {
    assert.equal(fs.existsSync(g.box.autostartEntry()), false);
    await g.run.openSettings();
    assert.equal(await g.run.checked('#setStartWithSystem'), false);
    await g.run.click('#setStartWithSystem');
    await waitFor('the auto-start entry', () => fs.existsSync(g.box.autostartEntry()), WAIT);
    const check = spawnSync('desktop-file-validate', [g.box.autostartEntry()], { encoding: 'utf8' });
    assert.deepEqual([check.status, check.stdout + check.stderr], [0, '']);
    const lines = fs.readFileSync(g.box.autostartEntry(), 'utf8').split('\n');
    assert.equal(lines[0], '[Desktop Entry]');
    const exec = lines.filter((l) => l.startsWith('Exec='));
    assert.equal(exec.length, 1);
    assert.deepEqual(execArgv(exec[0].slice('Exec='.length)), [g.box.exe, '--hidden']);
    await waitFor('the setting in settings.json', () => g.box.settings()?.start_with_system === true, WAIT);
    assert.equal(await g.run.visible('#settingsError'), false);
    assert.equal(await g.run.checked('#setStartWithSystem'), true);
  });

  test('settings.json keeps the keys it does not know across a change', async () => {
    const s = g.box.settings();
    assert.deepEqual(Object.fromEntries(Object.keys(FUTURE).map((k) => [k, s[k]])), FUTURE);
    assert.equal(s.start_with_system, true);
  });

  test('unticking removes the entry', async () => {
    await g.run.click('#setStartWithSystem');
    await waitFor('the entry to go', () => !fs.existsSync(g.box.autostartEntry()), WAIT);
    await waitFor('the setting in settings.json', () => g.box.settings()?.start_with_system === false, WAIT);
    assert.equal(await g.run.checked('#setStartWithSystem'), false);
    assert.equal(g.box.settings().window_layout.note, '保留');
  });

  test('an autostart folder that cannot be written: the dialog says so, the setting stays off', async () => {
    // A file where the folder belongs (the tests run as root, for whom
    // permission bits refuse nothing).
    const folder = path.join(g.box.configHome, 'autostart');
    fs.rmSync(folder, { recursive: true, force: true });
    fs.writeFileSync(folder, 'not a folder');
    const before = fs.readFileSync(g.box.settingsFile(), 'utf8');
    await g.run.click('#setStartWithSystem');
    await waitFor('the refusal in the dialog', () => g.run.visible('#settingsError'), WAIT);
    assert.match(await g.run.text('#settingsError'), /^无法更改开机自启动: \S/);
    assert.equal(await g.run.checked('#setStartWithSystem'), false);
    assert.equal(fs.readFileSync(g.box.settingsFile(), 'utf8'), before);
    assert.equal((await g.run.session.invoke('get_settings', {})).value.startWithSystem, false);
    // Once the folder can be made, the same tick works.
    fs.rmSync(folder);
    await g.run.click('#setStartWithSystem');
    await waitFor('the auto-start entry', () => fs.existsSync(g.box.autostartEntry()), WAIT);
    await waitFor('the refusal to go', async () => !(await g.run.visible('#settingsError')), WAIT);
    assert.equal(g.box.settings().start_with_system, true);
    await g.run.closeSettings();
  });

  test('清除本地设置 removes the entry and resets the settings, also after a restart', async () => {
    await g.run.click('#sortSelect option[value="name"]');
    await waitFor('the choice in settings.json', () => g.box.settings()?.sort === 'name', WAIT);
    assert.ok(fs.existsSync(g.box.autostartEntry()));
    await g.run.click('#clearDataBtn');
    await g.run.click('#clearDataOk');
    await waitFor('the dialog to close', async () => !(await g.run.visible('#clearDataModal')), WAIT);
    await waitFor('the entry to go', () => !fs.existsSync(g.box.autostartEntry()), WAIT);
    // The page reads the settings again once the clearing has answered:
    // the defaults, not what held before.
    await waitFor('the default sort on the page', async () =>
      (await g.run.execute(`return document.getElementById('sortSelect').value;`)) === 'library', WAIT);
    await g.run.openSettings();
    assert.equal(await g.run.checked('#setStartWithSystem'), false);
    await g.run.closeSettings();
    assert.equal(fs.existsSync(g.box.settingsFile()), false);
    await g.run.quit();
    g.run = await Run.start(g.driver, g.box);
    assert.equal(fs.existsSync(g.box.autostartEntry()), false);
    // Beside the settings the answer says whether a tray shows the icon.
    const { trayAvailable, ...settings } = (await g.run.session.invoke('get_settings', {})).value;
    assert.equal(typeof trayAvailable, 'boolean');
    assert.deepEqual(settings, {
      startWithSystem: false, startHidden: false, resume: false, stopAfterMinutes: 0, stopAtHours: 0, sort: 'library',
      language: 'system', scheduleEnabled: false, scheduleWindows: [], uiLanguage: 'zh-CN',
    });
  });

  test('the entry is the truth: removed or switched off outside it shows off and is not written again', async () => {
    const setting = async () => (await g.run.session.invoke('get_settings', {})).value.startWithSystem;
    await g.run.openSettings();
    await g.run.click('#setStartWithSystem');
    await waitFor('the auto-start entry', () => fs.existsSync(g.box.autostartEntry()), WAIT);
    await g.run.closeSettings();
    const ours = fs.readFileSync(g.box.autostartEntry(), 'utf8');
    // Switched off in the desktop's start-up panel.
    fs.writeFileSync(g.box.autostartEntry(), ours + 'Hidden=true\n');
    assert.equal(await setting(), false);
    // Removed there; settings.json still says on.
    fs.rmSync(g.box.autostartEntry());
    assert.equal(g.box.settings().start_with_system, true);
    assert.equal(await setting(), false);
    await g.run.quit();
    g.run = await Run.start(g.driver, g.box);
    assert.equal(fs.existsSync(g.box.autostartEntry()), false, 'written again at the start');
    await g.run.openSettings();
    assert.equal(await g.run.checked('#setStartWithSystem'), false);
    await g.run.closeSettings();
    // Made outside, for a copy that has moved since: on, and rewritten for
    // this copy at the next start.
    fs.writeFileSync(g.box.autostartEntry(), ours.replace(/^Exec=.*$/m, 'Exec="/old place/tarn-wick" --hidden'));
    assert.equal(await setting(), true);
    await g.run.quit();
    g.run = await Run.start(g.driver, g.box);
    const exec = fs.readFileSync(g.box.autostartEntry(), 'utf8').split('\n').filter((l) => l.startsWith('Exec='));
    assert.deepEqual(execArgv(exec[0].slice('Exec='.length)), [g.box.exe, '--hidden']);
  });
});

// ---- Sort choice ------------------------------------------------------------

describe('sort choice over the local play time (WebDriver)', () => {
  // Each order differs from the others: the library's (installed games by
  // their names, byte by byte), play time, last played, name (natural).
  const GAMES = [
    { appid: 10, name: 'Game 10', minutes: 30, lastPlayed: 1700001000 },
    { appid: 20, name: 'Game 9', minutes: 600, lastPlayed: 1700003000 },
    { appid: 30, name: 'alpha', minutes: 0, lastPlayed: 0 },
    { appid: 40, name: 'Zeta', minutes: 6000, lastPlayed: 1700002000 },
    { appid: 50, name: 'beta', minutes: 125, lastPlayed: 1700005000 },
  ];
  // In this order from the default one, so that each choice changes the
  // list and the last one is not the default.
  const ORDERS = [
    { sort: 'name', ids: [30, 50, 20, 10, 40] },
    { sort: 'last_played', ids: [50, 20, 40, 10, 30] },
    { sort: 'library', ids: [30, 50, 10, 20, 40] },
    { sort: 'playtime', ids: [40, 20, 50, 10, 30] },
  ];
  const g = programGroup({}, (b) => b.useLibrary(GAMES));

  test('the rows show the most recent account\'s play time, in the library\'s order first', async () => {
    await waitFor('the five rows', async () => (await g.run.rows()).length === 5, WAIT);
    assert.equal(await g.run.execute(`return document.getElementById('sortSelect').value;`), 'library');
    assert.deepEqual(await g.run.rows(), [
      { appid: 30, played: '' }, { appid: 50, played: '已玩 2.1 小时' }, { appid: 10, played: '已玩 0.5 小时' },
      { appid: 20, played: '已玩 10 小时' }, { appid: 40, played: '已玩 100 小时' },
    ]);
    assert.match(await g.run.text('#playtimeInfo'), /^游戏时长读取于 \d\d:\d\d:\d\d$/);
  });

  for (const { sort, ids } of ORDERS) {
    test(`choosing ${sort} orders the rows and is saved`, async () => {
      await g.run.click(`#sortSelect option[value="${sort}"]`);
      assert.equal(await g.run.execute(`return document.getElementById('sortSelect').value;`), sort);
      await waitFor(`the ${sort} order`, async () =>
        JSON.stringify(await g.run.rowIds()) === JSON.stringify(ids), WAIT);
      await waitFor('the choice in settings.json', () => g.box.settings()?.sort === sort, WAIT);
    });
  }

  test('the choice survives a restart', async () => {
    await g.run.quit();
    g.run = await Run.start(g.driver, g.box);
    await waitFor('the five rows', async () => (await g.run.rows()).length === 5, WAIT);
    assert.equal(await g.run.execute(`return document.getElementById('sortSelect').value;`), 'playtime');
    await waitFor('the play-time order', async () =>
      JSON.stringify(await g.run.rowIds()) === JSON.stringify([40, 20, 50, 10, 30]), WAIT);
  });
});

// ---- Resume -----------------------------------------------------------------

describe('resume after a restart and when the Steam client appears (WebDriver, tray)', () => {
  const IDS = [10, 20];
  const g = programGroup();

  async function restart() {
    await g.run.quit();
    g.run = await Run.start(g.driver, g.box);
  }

  async function setResume(on) {
    await g.run.openSettings();
    if ((await g.run.checked('#setResume')) !== on) await g.run.click('#setResume');
    await waitFor(`resume ${on} in settings.json`, () => g.box.settings()?.resume === on, WAIT);
    await g.run.closeSettings();
  }

  test('with resume on, the games idling at 退出 idle again after a restart', async () => {
    await setResume(true);
    for (const id of IDS) await g.run.click(`#gamesList .game-item[data-appid="${id}"] .game-name`);
    await g.run.click('#startBtn');
    await expectIdling(g.run, IDS);
    await waitFor('the idling games remembered', () =>
      JSON.stringify(g.box.settings()?.resume_appids) === JSON.stringify(IDS), WAIT);
    await restart();
    await expectIdling(g.run, IDS);
    const logs = await g.run.logs();
    assert.ok(logs.some((l) => l.endsWith('恢复上次挂机的 2 个游戏')), logs.join('\n'));
  });

  test('with resume off, a restart idles nothing', async () => {
    await setResume(false);
    fs.rmSync(g.box.apiLog, { force: true });
    await restart();
    await expectNoIdling(g.run);
    assert.ok(!(await g.run.logs()).some((l) => l.includes('恢复')));
  });

  test('turned on after a run that idled nothing, a restart still idles nothing', async () => {
    // The last run ended with nothing idling: there is nothing to resume.
    await setResume(true);
    fs.rmSync(g.box.apiLog, { force: true });
    await restart();
    await expectNoIdling(g.run);
  });

  test('without the Steam client, resume waits for it and starts when it appears', async () => {
    await g.run.click('#startBtn');
    await expectIdling(g.run, IDS);
    await g.run.quit();
    await g.box.stopClient();
    fs.rmSync(g.box.apiLog, { force: true });
    g.run = await Run.start(g.driver, g.box);
    await waitFor('the waiting line', async () =>
      (await g.run.logs()).some((l) => l.endsWith('等待 Steam 客户端启动后恢复挂机 2 个游戏')), WAIT);
    await expectNoIdling(g.run);
    g.box.startClient();
    await expectIdling(g.run, IDS);
    const logs = await g.run.logs();
    assert.ok(logs.some((l) => l.endsWith('Steam 客户端已启动，恢复挂机 2 个游戏')), logs.join('\n'));
  });
});

// ---- Goals per game ---------------------------------------------------------

describe('a game\'s goal reached during a run stops that game alone (WebDriver)', () => {
  // Fixture Game (10) has idled 45 of its 60 seconds in earlier runs: about
  // 15 seconds into this one it has idled its minute.
  const g = programGroup({
    settings: JSON.stringify({ games: { 10: { maxIdleMinutes: 1, idledMinutes: 0.75, later: '保留' } } }),
  });

  test('the other game idles on, the log names the goal, settings.json counts the minute', async () => {
    for (const id of [10, 20]) await g.run.click(`#gamesList .game-item[data-appid="${id}"] .game-name`);
    await g.run.click('#startBtn');
    const [, second] = await expectIdling(g.run, [10, 20]).then((ws) => ws.sort((a, b) => a.appid - b.appid));
    await waitFor('the goal\'s run-log line', async () =>
      (await g.run.logs()).some((l) => l.endsWith('Fixture Game 已挂机满目标 1 分钟，停止挂机')), { ...WAIT, timeout: 40000 });
    await waitFor('only the second game\'s worker', () => {
      const ws = g.run.workers();
      return ws.length === 1 && ws[0].appid === 20;
    }, WAIT);
    assert.ok(alive(second.pid), 'the second game\'s worker is the same process');
    assert.equal(await g.run.text('#statusTitle'), '挂机中');
    const goal = g.box.settings().games['10'];
    assert.ok(goal.idledMinutes >= 1 && goal.idledMinutes < 1.2, JSON.stringify(goal));
    assert.equal(goal.maxIdleMinutes, 1);
    assert.equal(goal.later, '保留');
    assert.deepEqual(g.box.settings().resume_appids, [20]);
  });
});
