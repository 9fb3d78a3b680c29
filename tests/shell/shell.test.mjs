// The Linux window shell, end to end: the real executable under Xvfb and a
// private session bus, driven through WebKitWebDriver (page, bridge, local-file
// protocol) and started directly (single instance, close to tray, tray menu).
// Run by scripts/test.d/shell.sh.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  alive, busNameHasOwner, buildPaths, clickTrayItem, closeWindow, Driver, FakeDesktop, popupWindows, repoRoot,
  rightClick, Sandbox, startApp, TINY_PNG, trayMenu, waitFor, windowState,
} from './harness.mjs';

const build = buildPaths();
const screenshotDir = process.env.TW_SCREENSHOT_DIR || path.join(repoRoot, 'build/screenshots');

const STATUS_KEYS = ['logged_in', 'status', 'personaName', 'idling', 'guard', 'games', 'selected',
  'hasRefreshToken', 'savedAccount', 'autoIdle', 'heartbeatCount', 'idleApps', 'idleStartedAt',
  'lastHeartbeat', 'steamRunning', 'steamPath', 'idleError', 'favorites', 'logs', 'goalsRevision',
  'uiLanguage'];

describe('page, invoke bridge and local files (WebDriver)', () => {
  let box;
  let driver;
  let session;
  const outside = {};

  before(async () => {
    box = await Sandbox.create(build);
    // Files outside the Steam folder that must never be served, and links
    // inside it that lead out of it or stay inside.
    outside.png = path.join(box.root, 'outside.png');
    fs.writeFileSync(outside.png, TINY_PNG);
    fs.symlinkSync(outside.png, path.join(box.coverDir, 'leak.png'));
    fs.symlinkSync(box.cover, path.join(box.steamDir, 'inner-link.png'));
    fs.mkdirSync(path.join(box.steamDir, 'appcache/librarycache/30'), { recursive: true });
    spawnSync('mkfifo', [path.join(box.coverDir, 'pipe.png')]);
    driver = await Driver.start({ env: box.env() });
    session = await driver.newSession(build.exe);
  });

  after(async () => {
    if (session) await session.close().catch(() => {});
    if (driver) await driver.stop();
    if (box) await box.cleanup();
  });

  test('the page comes from the application scheme with its content types', async () => {
    assert.equal(await session.url(), 'app://localhost/index.html');
    const types = await session.executeAsync(`
      const done = arguments[0];
      Promise.all(['index.html', 'app.js', 'js/game_list.js', 'style.css', 'missing.js'].map((f) =>
        fetch(f).then((r) => [f, r.status, r.headers.get('content-type')])))
        .then(done, (e) => done(String(e)));`);
    assert.deepEqual(types, [
      ['index.html', 200, 'text/html; charset=utf-8'],
      ['app.js', 200, 'text/javascript; charset=utf-8'],
      ['js/game_list.js', 200, 'text/javascript; charset=utf-8'],
      ['style.css', 200, 'text/css; charset=utf-8'],
      ['missing.js', 404, 'text/plain; charset=utf-8'],
    ]);
    // The embedded page is the one in public/, byte for byte.
    const served = await session.executeAsync(`
      fetch('app.js').then((r) => r.text()).then(arguments[0]);`);
    assert.equal(served, fs.readFileSync(path.join(repoRoot, 'public/app.js'), 'utf8'));
  });

  test('the page\'s modules all loaded: the first poll has drawn the page', async () => {
    await waitFor('the first poll', () => session.execute(
      `return document.getElementById('steamBadgeText').textContent !== '检测中...';`));
    assert.equal(await session.execute(`return document.getElementById('startBtn').textContent;`), '▶ 开始挂机');
  });

  test('the bridge objects exist before the page script and convert paths', async () => {
    const shape = await session.execute(`
      const pub = window.__SHELL__.core, internal = window.__SHELL_INTERNALS__;
      return [typeof pub.invoke, typeof pub.convertFileSrc, typeof internal.invoke,
              typeof internal.convertFileSrc, pub.convertFileSrc('/a b/封面#1.png')];`);
    assert.deepEqual(shape, ['function', 'function', 'function', 'function',
      'asset://localhost/%2Fa%20b%2F%E5%B0%81%E9%9D%A2%231.png']);
  });

  test('get_status answers the snapshot as a JSON object', async () => {
    const status = await waitFor('the game list', async () => {
      const r = await session.invoke('get_status');
      assert.equal(r.ok, true, JSON.stringify(r));
      return r.value.games.length === 2 ? r.value : null;
    });
    // Key order as the page receives it (the driver's own encoding may
    // reorder keys, so ask the page).
    const keys = await session.executeAsync(`
      window.__SHELL__.core.invoke('get_status').then((s) => arguments[0](Object.keys(s)));`);
    assert.deepEqual(keys, STATUS_KEYS);
    assert.equal(status.steamRunning, true);
    assert.equal(fs.realpathSync(status.steamPath), fs.realpathSync(box.steamDir));
    assert.deepEqual(status.games.map((g) => [g.appid, g.name]).sort(),
      [[10, 'Fixture Game'], [20, 'Second Game']]);
  });

  test('arguments reach the command and its answer comes back', async () => {
    assert.deepEqual(await session.invoke('save_selection', { appids: [30, 10, 30] }),
      { ok: true, value: null });
    assert.deepEqual((await session.invoke('toggle_favorite', { appid: 4294967295 })).value,
      [4294967295]);
    const status = (await session.invoke('get_status')).value;
    assert.deepEqual(status.selected, [30, 10, 30]);
    assert.deepEqual(status.favorites, [4294967295]);
  });

  test('unknown commands and bad arguments reject with a text', async () => {
    const cases = [
      ['unknown name', `window.__SHELL__.core.invoke('no_such_command', {})`],
      ['name in other letter case', `window.__SHELL__.core.invoke('Get_Status')`],
      ['appids holds a string', `window.__SHELL__.core.invoke('save_selection', { appids: ['x'] })`],
      ['appid missing', `window.__SHELL__.core.invoke('toggle_favorite', {})`],
      ['appid negative', `window.__SHELL__.core.invoke('toggle_favorite', { appid: -1 })`],
      ['appid too large', `window.__SHELL__.core.invoke('toggle_favorite', { appid: 4294967296 })`],
      ['arguments not JSON', `window.__SHELL__.core.invoke('get_status', () => 1)`],
      ['arguments cyclic', `(() => { const a = {}; a.a = a; return window.__SHELL__.core.invoke('get_status', a); })()`],
      ['name not a string', `window.__SHELL_INTERNALS__.invoke(42)`],
    ];
    for (const [what, call] of cases) {
      const r = await session.executeAsync(`
        const done = arguments[0];
        ${call}.then((v) => done({ settled: 'resolved', v }),
                     (e) => done({ settled: 'rejected', type: typeof e, text: String(e) }));`);
      assert.equal(r.settled, 'rejected', `${what}: ${JSON.stringify(r)}`);
      assert.equal(r.type, 'string', what);
      assert.ok(r.text.length > 0, what);
    }
    // The rejected calls changed nothing.
    assert.deepEqual((await session.invoke('get_status')).value.selected, [30, 10, 30]);
  });

  test('the page shows the cover from the Steam folder', async () => {
    const cover = await waitFor('the cover image', () => session.execute(`
      const img = document.querySelector('[data-appid="10"] img.game-cover');
      return img && img.complete && img.naturalWidth > 0 ? img.src : null;`));
    assert.ok(cover.startsWith('asset://localhost/'), cover);
  });

  test('the local-file protocol serves only files inside the Steam folder', async () => {
    const enc = encodeURIComponent;
    const url = (p) => `asset://localhost/${enc(p)}`;
    const cases = [
      ['cover inside', url(box.cover), true],
      ['cover through ~/.steam/steam', url(path.join(box.home, '.steam/steam/appcache/librarycache/10/library_600x900.png')), true],
      ['link inside to a file inside', url(path.join(box.steamDir, 'inner-link.png')), true],
      ['encoded .. out of the folder', url(`${box.steamDir}/../../../outside.png`), false],
      ['plain .. out of the folder', `asset://localhost/${enc(box.steamDir)}/../../../outside.png`, false],
      ['link inside to a file outside', url(path.join(box.coverDir, 'leak.png')), false],
      ['other absolute path', url(outside.png), false],
      ['missing file inside', url(path.join(box.coverDir, 'header.png')), false],
      ['folder inside', url(box.coverDir), false],
      ['named pipe inside', url(path.join(box.coverDir, 'pipe.png')), false],
      ['malformed escape', `asset://localhost/${enc(box.cover).replace('%2F', '%zz')}`, false],
      ['encoded NUL', `asset://localhost/${enc(box.cover)}%00.png`, false],
      ['relative path', `asset://localhost/${enc(path.relative('/', box.cover))}`, false],
      ['other host', `asset://elsewhere/${enc(box.cover)}`, false],
    ];
    for (const [what, u, expected] of cases) {
      assert.equal(await session.imageLoads(u), expected, `${what}: ${u}`);
    }
  });

  test('the view never leaves the embedded page', async () => {
    // Anything loaded in this view could call every command: a script that
    // navigates, a frame and a new window to a web page are all refused
    // before a request goes out.
    const hits = [];
    const server = http.createServer((req, res) => {
      hits.push(req.url);
      res.setHeader('content-type', 'text/html');
      res.end('<title>elsewhere</title>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const site = `http://127.0.0.1:${server.address().port}`;
    try {
      await session.execute(`
        const site = arguments[0];
        const f = document.createElement('iframe');
        f.src = site + '/frame';
        document.body.appendChild(f);
        window.open(site + '/window');
        location.href = site + '/top';`, site);
      await sleep(1000);
      assert.equal(await session.url(), 'app://localhost/index.html');
      assert.deepEqual(hits, []);
      assert.equal((await session.cmd('GET', '/window/handles')).value.length, 1);
      assert.equal((await session.invoke('get_status')).ok, true);
    } finally {
      server.close();
    }
  });

  test('a right click opens no context menu (its Reload would drop unsaved ticks)', async () => {
    await session.execute(`
      window.__contextMenus = 0;
      window.addEventListener('contextmenu', () => { window.__contextMenus += 1; });`);
    assert.deepEqual(popupWindows(build), []);
    // A click through the X server, as a mouse gives it (the driver's own
    // pointer actions do not reach WebKit's menu), on the list's heading: a
    // place with no tooltip of its own, which would be a popup window too.
    const [x, y] = await session.execute(`
      const r = document.getElementById('gamesTitle').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`);
    rightClick(build, x, y);
    // The click reached the page: WebKit would have shown its menu now.
    await waitFor('the page saw the right click',
      async () => (await session.execute('return window.__contextMenus;')) > 0);
    await sleep(500);
    assert.deepEqual(popupWindows(build), []);
  });

  test('the text is drawn in the system\'s sans-serif font for Chinese; the run log keeps its monospaced fonts', async () => {
    const chinese = spawnSync('fc-match', ['-f', '%{family[0]}', 'sans-serif:lang=zh-cn'], { encoding: 'utf8' });
    assert.equal(chinese.status, 0, chinese.stderr);
    const families = await session.execute(`
      const family = (css) => getComputedStyle(document.querySelector(css)).fontFamily;
      return ['body', '#searchInput', '#startBtn', '.brand h1', '#logList'].map(family);`);
    assert.deepEqual(families.slice(0, 4), Array(4).fill(`"${chinese.stdout}", sans-serif`));
    assert.match(families[4], /^"DejaVu Sans Mono", .*monospace$/);
  });

  test('the window cannot be made smaller than 900 x 600', async () => {
    const rect = (await session.cmd('POST', '/window/rect', { width: 500, height: 400 })).value;
    assert.deepEqual([rect.width, rect.height], [900, 600]);
    const back = (await session.cmd('POST', '/window/rect', { width: 1120, height: 760 })).value;
    assert.deepEqual([back.width, back.height], [1120, 760]);
  });

  test('a screenshot of the window', async () => {
    const file = await session.screenshot(path.join(screenshotDir, 'shell-main.png'));
    const png = fs.readFileSync(file);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1120, 760]);
  });
});

describe('a window closed to the tray (WebDriver, tray host)', () => {
  test('reports the page hidden, so that the page stops polling', async () => {
    const desktop = await FakeDesktop.start(build, { watcher: true, notifications: false });
    const box = await Sandbox.create(build);
    const driver = await Driver.start({ env: box.env() });
    try {
      const session = await driver.newSession(build.exe);
      const state = () => session.execute('return document.visibilityState;');
      await waitFor('the first poll', () => session.execute(
        `return document.getElementById('steamBadgeText').textContent !== '检测中...';`));
      await waitFor('a tray host seen', async () => (await session.invoke('get_settings', {})).value.trayAvailable);
      assert.equal(await state(), 'visible');
      closeWindow(build);
      await waitFor('the window to hide', () => windowState(build).every((w) => !w.viewable));
      await waitFor('the page to be hidden', async () => (await state()) === 'hidden');
      assert.ok(alive(session.pid));
      await session.close().catch(() => {});
    } finally {
      await driver.stop();
      await box.cleanup();
      await desktop.stop();
    }
  });
});

describe('the desktop\'s light or dark choice (WebDriver, desktop portal)', () => {
  test('the page\'s colour scheme follows the portal\'s, at start and when it changes', async () => {
    const desktop = await FakeDesktop.start(build, { watcher: false, notifications: false, colorScheme: 1 });
    const box = await Sandbox.create(build);
    const driver = await Driver.start({ env: box.env() });
    let session = null;
    try {
      session = await driver.newSession(build.exe);
      const scheme = () => session.execute(`
        return [matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light',
                getComputedStyle(document.body).backgroundColor];`);
      const becomes = (want) => waitFor(`the page to turn ${want}`, async () => {
        const got = await scheme();
        return got[0] === want ? got : null;
      });
      // Dark at start: the page draws on its dark background.
      const [, darkBackground] = await becomes('dark');
      assert.equal(darkBackground, 'rgb(15, 20, 28)');
      // The user picks light, then no preference (the toolkit's own, light
      // here), then dark again: each change reaches the open page.
      for (const [value, want] of [[2, 'light'], [1, 'dark'], [0, 'light']]) {
        await desktop.setColorScheme(value);
        const [, background] = await becomes(want);
        if (want === 'light') assert.notEqual(background, darkBackground);
      }
    } finally {
      // Closing the session ends the program, also after a failed step.
      if (session) await session.close().catch(() => {});
      await driver.stop();
      await box.cleanup();
      await desktop.stop();
    }
  });
});

describe('uninstall ends the application (WebDriver)', () => {
  test('the process ends about 300 ms after the answer', async () => {
    const box = await Sandbox.create(build);
    // A copy of the program in the sandbox: the uninstall removes it.
    const appDir = path.join(box.root, 'app');
    fs.mkdirSync(path.join(appDir, 'icons'), { recursive: true });
    for (const f of ['tarn-wick', 'libtarn-wick-shell.so', 'icons/tarn-wick.png']) {
      fs.copyFileSync(path.join(path.dirname(build.exe), f), path.join(appDir, f));
    }
    fs.chmodSync(path.join(appDir, 'tarn-wick'), 0o755);
    const driver = await Driver.start({ env: box.env() });
    try {
      const session = await driver.newSession(path.join(appDir, 'tarn-wick'));
      assert.ok(session.pid && alive(session.pid));
      // The page has drawn its first poll, as it has for a user who gets to
      // the button: an answer that the page is still too busy to take would
      // reach the driver late, or after the process has gone.
      await waitFor('the first poll', () => session.execute(
        `return document.getElementById('steamBadgeText').textContent !== '检测中...';`));
      const r = await session.invoke('uninstall');
      const answered = Date.now();
      assert.deepEqual(r, { ok: true, value: null });
      await waitFor('the process to end', () => !alive(session.pid), { timeout: 5000, interval: 10 });
      const gap = Date.now() - answered;
      assert.ok(gap >= 200 && gap < 3000, `ended ${gap} ms after the answer`);
    } finally {
      await driver.stop();
      await box.cleanup();
    }
  });
});

describe('single instance, close to tray and tray menu (direct start)', () => {
  let box;
  let first;
  let desktop;

  before(async () => {
    // A tray host: without one, closing the window ends the program.
    desktop = await FakeDesktop.start(build, { notifications: false });
    box = await Sandbox.create(build);
  });

  after(async () => {
    if (first && first.proc.exitCode === null) first.proc.kill('SIGKILL');
    if (box) await box.cleanup();
    if (desktop) await desktop.stop();
  });

  test('the window opens centred at 1120 x 760 and owns the application id', async () => {
    first = startApp(build, box.env());
    await waitFor('the bus name', () => busNameHasOwner());
    const [win] = await waitFor('the window', () => windowState(build).filter((w) => w.viewable).length && windowState(build));
    // Xvfb runs a 1600 x 1000 screen without a window manager.
    assert.deepEqual(win, { viewable: true, width: 1120, height: 760, x: 240, y: 120 });
  });

  test('closing the window hides it and the process goes on', async () => {
    closeWindow(build);
    await waitFor('the window to hide', () => windowState(build).every((w) => !w.viewable));
    await sleep(500);
    assert.ok(alive(first.proc.pid));
    assert.equal(windowState(build).length, 1);
  });

  test('a second start shows the first window and ends with code 0', async () => {
    const second = startApp(build, box.env());
    const result = await second.exited;
    assert.deepEqual([result.code, result.stderr], [0, ''], JSON.stringify(result));
    await waitFor('the window to show', () => windowState(build).some((w) => w.viewable));
    assert.equal(windowState(build).length, 1, 'the second start made no window of its own');
    assert.ok(alive(first.proc.pid));
  });

  test('the tray menu holds 开始挂机, 停止挂机, 打开控制台 and 退出; 打开控制台 shows the window', async () => {
    const items = await waitFor('the tray menu', () => trayMenu());
    assert.deepEqual(items.map((i) => i.label), ['开始挂机', '停止挂机', '打开控制台', '退出']);
    closeWindow(build);
    await waitFor('the window to hide', () => windowState(build).every((w) => !w.viewable));
    clickTrayItem(items.find((i) => i.label === '打开控制台').id);
    await waitFor('the window to show', () => windowState(build).some((w) => w.viewable));
  });

  test('退出 ends the application with code 0', async () => {
    const items = trayMenu();
    clickTrayItem(items.find((i) => i.label === '退出').id);
    const result = await first.exited;
    assert.deepEqual([result.code, result.signal], [0, null], result.stderr);
    await waitFor('the bus name to go', () => !busNameHasOwner());
  });
});

describe('process modes', () => {
  test('without its window module the program says so and ends with code 1', async () => {
    const dir = fs.mkdtempSync(path.join(path.dirname(build.exe), '..', 'tw-no-module-'));
    try {
      const exe = path.join(dir, 'tarn-wick');
      fs.copyFileSync(build.exe, exe);
      fs.chmodSync(exe, 0o755);
      const r = spawnSync(exe, [], { encoding: 'utf8', env: { ...process.env, HOME: dir }, timeout: 10000 });
      assert.equal(r.status, 1);
      assert.match(r.stderr, /^cannot start the window: .*libtarn-wick-shell\.so/);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('the executable itself links no GUI library', () => {
    const r = spawnSync('readelf', ['-d', build.exe], { encoding: 'utf8' });
    assert.equal(r.status, 0);
    const needed = [...r.stdout.matchAll(/\(NEEDED\).*\[(.+)\]/g)].map((m) => m[1]);
    assert.ok(needed.length > 0);
    assert.deepEqual(needed.filter((n) => /gtk|gdk|webkit|soup|javascriptcore|dbusmenu|glib|gio/.test(n)), []);
  });
});
