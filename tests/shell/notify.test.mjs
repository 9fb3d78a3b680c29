// The tray's status and idle items and the desktop notifications, with the
// real program started directly on a private session bus that holds a
// stand-in tray host and a stand-in notification server.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  alive, APP_ID, buildPaths, busNameHasOwner, clickTrayItem, closeWindow, Driver, FakeDesktop, Sandbox, startApp,
  trayMenu,
  trayTitle, waitFor, windowState,
} from './harness.mjs';

const build = buildPaths();
const IDLING = /^Tarn Wick · 挂机中 1 个游戏 · (?:不到 1 分钟|\d+ 分钟)$/;
const NOT_STARTED = 'Tarn Wick · 未开始';

// Game 10 selected, as the page saves it.
function saveSelection(box, appids) {
  const dir = path.join(box.home, '.local/share/Tarn Wick');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'config.json'), JSON.stringify({
    account_name: null, refresh_token: null, selected: appids, favorites: [], auto_idle: false,
  }));
}

function item(label) {
  return trayMenu().find((i) => i.label === label);
}

// The engine notices the client at its next watch step (every 2 s); only a
// client that it has seen can be seen to close.
async function startSteam(box) {
  box.steamProcess = spawn(build.fakeSteam, [], { stdio: 'ignore' });
  await sleep(2500);
}

async function stopSteam(box) {
  const p = box.steamProcess;
  p.kill('SIGKILL');
  await new Promise((r) => (p.exitCode !== null || p.signalCode ? r() : p.once('exit', r)));
  box.steamProcess = null;
}

// Starts idling from the tray and waits until the tray says so.
async function startFromTray() {
  const start = await waitFor('开始挂机 to be enabled', () => item('开始挂机')?.enabled && item('开始挂机'));
  clickTrayItem(start.id);
  await waitFor('the tray to show idling', () => IDLING.test(trayTitle()), { timeout: 20000 });
}

describe('tray status, tray idle items and notifications', () => {
  let desktop;
  let box;
  let app;

  before(async () => {
    desktop = await FakeDesktop.start(build);
    box = await Sandbox.create(build);
    saveSelection(box, [10]);
    app = startApp(build, box.env());
    await waitFor('the bus name', () => busNameHasOwner());
    await waitFor('the window', () => windowState(build).some((w) => w.viewable));
  });

  after(async () => {
    if (app && app.proc.exitCode === null) app.proc.kill('SIGKILL');
    if (box) await box.cleanup();
    if (desktop) await desktop.stop();
  });

  test('the menu holds the idle items first; only 开始挂机 is enabled before idling', async () => {
    const items = await waitFor('the tray menu', () => trayMenu().length === 4 && trayMenu());
    assert.deepEqual(items.map((i) => [i.label, i.enabled]),
      [['开始挂机', true], ['停止挂机', false], ['打开控制台', true], ['退出', true]]);
    assert.equal(trayTitle(), NOT_STARTED);
  });

  test('开始挂机 starts the saved selection; the status counts the time; 停止挂机 stops', async () => {
    await startFromTray();
    assert.deepEqual([item('开始挂机').enabled, item('停止挂机').enabled], [false, true]);
    // The tooltip shows whole minutes: seconds of idling send no
    // NewToolTip (a host re-reads the whole item, icons included, on each).
    const monitor = spawn('gdbus', ['monitor', '--session', '--dest', APP_ID], { stdio: ['ignore', 'pipe', 'ignore'] });
    let signals = '';
    monitor.stdout.on('data', (b) => { signals += b; });
    const first = trayTitle();
    await sleep(5000);
    monitor.kill();
    assert.equal(trayTitle(), first);
    assert.equal((signals.match(/NewToolTip/g) || []).length, 0, signals);

    clickTrayItem(item('停止挂机').id);
    await waitFor('the tray to show the stop', () => trayTitle() === NOT_STARTED);
    assert.deepEqual([item('开始挂机').enabled, item('停止挂机').enabled], [true, false]);
  });

  test('while the window is visible, Steam closing sends no notification', async () => {
    await startFromTray();
    await stopSteam(box);
    await waitFor('idling to stop', () => trayTitle() === NOT_STARTED, { timeout: 10000 });
    await sleep(1000);
    assert.deepEqual(desktop.notifications(), []);
  });

  test('with the window hidden, Steam closing sends exactly one notification', async () => {
    await startSteam(box);
    await startFromTray();
    closeWindow(build);
    await waitFor('the window to hide', () => windowState(build).every((w) => !w.viewable));
    assert.ok(alive(app.proc.pid), 'with a tray host, closing only hides the window');

    await stopSteam(box);
    await waitFor('the notification', () => desktop.notifications().length > 0, { timeout: 10000 });
    // Several more watch steps of the engine: still one.
    await sleep(4500);
    const sent = desktop.notifications();
    assert.equal(sent.length, 1, JSON.stringify(sent));
    assert.equal(sent[0].summary, 'Steam 客户端已关闭');
    assert.equal(sent[0].body, '已停止挂机（1 个游戏）。请重新打开并登录 Steam。');
    assert.equal(trayTitle(), NOT_STARTED);
  });
});

describe('without a tray host', () => {
  let box;
  let app;

  before(async () => {
    box = await Sandbox.create(build);
  });

  after(async () => {
    if (app && app.proc.exitCode === null) app.proc.kill('SIGKILL');
    if (box) await box.cleanup();
  });

  test('closing the window ends the program with code 0', async () => {
    app = startApp(build, box.env());
    await waitFor('the window', () => windowState(build).some((w) => w.viewable));
    await waitFor('the tray menu', () => trayMenu().length === 4);
    closeWindow(build);
    const result = await app.exited;
    assert.deepEqual([result.code, result.signal], [0, null], result.stderr);
  });
});

describe('start hidden', () => {
  let desktop;
  let box;
  let app;

  before(async () => {
    desktop = await FakeDesktop.start(build, { notifications: false });
    box = await Sandbox.create(build);
  });

  after(async () => {
    if (app && app.proc.exitCode === null) app.proc.kill('SIGKILL');
    if (box) await box.cleanup();
    if (desktop) await desktop.stop();
  });

  test('--hidden never maps the window; 打开控制台 shows it', async () => {
    const proc = spawn(build.exe, ['--hidden'], { env: box.env(), stdio: 'ignore' });
    app = { proc };
    // Watched from the start on, so that a window that flashes up is seen.
    let seen = false;
    const until = Date.now() + 20000;
    let readySince = 0;
    while (Date.now() < until && (!readySince || Date.now() - readySince < 1500)) {
      if (windowState(build).some((w) => w.viewable)) seen = true;
      try {
        if (!readySince && trayMenu().length === 4) readySince = Date.now();
      } catch {
        // not on the bus yet
      }
      await sleep(20);
    }
    assert.ok(readySince, 'the tray came up');
    assert.equal(seen, false, 'the window was mapped at start');
    clickTrayItem(item('打开控制台').id);
    await waitFor('the window to show', () => windowState(build).some((w) => w.viewable));
  });

  test('--hidden while a copy runs ends with code 0 and leaves that copy\'s window hidden', async () => {
    closeWindow(build);
    await waitFor('the window to hide', () => windowState(build).every((w) => !w.viewable));
    const second = startApp(build, box.env(), ['--hidden']);
    const result = await second.exited;
    assert.deepEqual([result.code, result.signal], [0, null], result.stderr);
    await sleep(1500);
    assert.ok(windowState(build).every((w) => !w.viewable), 'the running copy showed its window');
    assert.ok(alive(app.proc.pid));
  });
});

// A worker that fails names its game; "&" and "<" in the name reach a server
// that reads markup escaped, and one that does not as they are.
describe('notification texts and markup', () => {
  for (const markup of [true, false]) {
    test(`a game name with & and < ${markup ? 'escaped for' : 'as it is for'} a server ${markup ? 'that reads' : 'without'} markup`, async () => {
      const desktop = await FakeDesktop.start(build, { markup });
      const box = await Sandbox.create(build);
      let app;
      try {
        const manifest = path.join(box.steamDir, 'steamapps/appmanifest_10.acf');
        fs.writeFileSync(manifest, fs.readFileSync(manifest, 'utf8').replace('"Fixture Game"', '"Fish & <Chips>"'));
        saveSelection(box, [10]);
        await waitFor('no copy on the bus', () => !busNameHasOwner());
        app = startApp(build, box.env({ TW_FAKE_STEAM_INIT: 'fail' }), ['--hidden']);
        const start = await waitFor('开始挂机 to be enabled', () => {
          try {
            return item('开始挂机')?.enabled && item('开始挂机');
          } catch {
            return false;
          }
        }, { timeout: 20000 });
        await sleep(2500);  // the engine has seen the client
        clickTrayItem(start.id);
        const sent = await waitFor('the notification', () => desktop.notifications().find((n) => n.summary === '挂机进程已退出'),
          { timeout: 20000 });
        const name = markup ? 'Fish &amp; &lt;Chips&gt;' : 'Fish & <Chips>';
        assert.ok(sent.body.startsWith(name), sent.body);
      } finally {
        if (app && app.proc.exitCode === null) app.proc.kill('SIGKILL');
        await box.cleanup();
        await desktop.stop();
      }
    });
  }
});

describe('start hidden without a tray host', () => {
  let box;
  let app;

  before(async () => {
    box = await Sandbox.create(build);
  });

  after(async () => {
    if (app && app.proc.exitCode === null) app.proc.kill('SIGKILL');
    if (box) await box.cleanup();
  });

  test('the window shows once no tray host has appeared for 5 s', async () => {
    // The copy of the tests before must be gone, or this start would end at once.
    await waitFor('no copy on the bus', () => !busNameHasOwner());
    const t0 = Date.now();
    app = startApp(build, box.env(), ['--hidden']);
    await waitFor('the tray menu', () => {
      try {
        return trayMenu().length === 4;
      } catch {
        return false;
      }
    }, { timeout: 20000 });
    await waitFor('the window to show', () => windowState(build).some((w) => w.viewable), { timeout: 20000 });
    assert.ok(Date.now() - t0 >= 5000, 'shown before the tray host had its time');
    assert.ok(alive(app.proc.pid));
  });
});

// The settings dialog says, in one line, when closing the window will end
// the program; the tray host may come and go while the program runs.
describe('the settings dialog and the tray host (WebDriver)', () => {
  let box;
  let driver;
  let session;
  let desktop;

  before(async () => {
    box = await Sandbox.create(build);
    driver = await Driver.start({ env: box.env() });
    session = await driver.newSession(build.exe);
  });

  after(async () => {
    if (session) await session.close().catch(() => {});
    if (driver) await driver.stop();
    if (box) await box.cleanup();
    if (desktop) await desktop.stop();
  });

  // Opens the dialog and answers the note's text once it has settled, or ''
  // while it is hidden, and whether the two hidden starts can be ticked;
  // closes the dialog again.
  async function noteAfterOpening() {
    await session.execute(`document.getElementById('settingsBtn').click();`);
    await sleep(500);
    const note = await session.execute(`
      const n = document.getElementById('settingsNoTray');
      const on = ['setStartWithSystem', 'setStartHidden'].map((id) => !document.getElementById(id).disabled);
      return [n.getClientRects().length > 0 ? n.textContent : '', ...on];`);
    await session.execute(`document.getElementById('settingsClose').click();`);
    return note;
  }

  test('without a tray host the dialog says that closing quits and the hidden starts are off limits; with one it does not', async () => {
    await waitFor('the page', () => session.execute(`return !!document.getElementById('settingsBtn');`));
    assert.equal((await session.invoke('get_settings')).value.trayAvailable, false);
    assert.deepEqual(await noteAfterOpening(),
      ['未检测到系统托盘：关闭窗口将退出程序；没有托盘时无法只显示托盘图标，因此两项隐藏启动不可用。', false, false]);

    desktop = await FakeDesktop.start(build, { notifications: false });
    await waitFor('the tray host to take the icon',
      async () => (await session.invoke('get_settings')).value.trayAvailable === true);
    assert.deepEqual(await noteAfterOpening(), ['', true, true]);
  });
});
