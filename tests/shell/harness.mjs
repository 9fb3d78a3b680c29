// Drives the real Tarn Wick executable through WebKitWebDriver, with a
// sandbox HOME holding a fixture Steam folder, the stand-in Steam client
// process and the stand-in Steamworks library. Plain fetch to the driver's
// W3C WebDriver endpoints; no npm packages.
//
//   const build = buildPaths();                 // paths inside the build folder
//   const box = await Sandbox.create(build);     // HOME with ~/.steam/steam
//   const driver = await Driver.start({ env: box.env() });
//   const s = await driver.newSession(build.exe);
//   await s.invoke('get_status');                // { ok, value } or { ok, error }
//   await s.screenshot('build/screenshots/main.png');
//   await s.close(); await driver.stop(); await box.cleanup();

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

export const WINDOW_TITLE = 'Tarn Wick · 挂时长控制台';
export const APP_ID = 'com.tarnwick.app';
export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// Paths of the programs under test in a CMake build folder (TW_BUILD_DIR,
// default build/linux).
export function buildPaths(buildDir = process.env.TW_BUILD_DIR || path.join(repoRoot, 'build/linux')) {
  const b = path.resolve(buildDir);
  const p = {
    buildDir: b,
    exe: path.join(b, 'src/tarn-wick'),
    module: path.join(b, 'src/libtarn-wick-shell.so'),
    fakeSteam: path.join(b, 'tests/support/fake_steam/steam'),
    fakeDesktop: path.join(b, 'tests/support/fake_desktop/fake_desktop'),
    fakeSteamApi: path.join(b, 'tests/support/fake_steam_api/fake_steam_api/libsteam_api.so'),
    x11Window: path.join(b, 'tests/support/x11_window/x11_window'),
  };
  for (const [k, v] of Object.entries(p)) {
    // The desktop stand-in is looked for when a test starts it.
    if (k !== 'buildDir' && k !== 'fakeDesktop' && !fs.existsSync(v)) throw new Error(`missing ${k}: ${v} (build first)`);
  }
  return p;
}

// The tray tests' helpers in the same build folder (the stand-in tray hosts
// and the tray on its own), which only scripts/test.d/shell.sh builds.
export function trayHelperPaths(build) {
  const p = {
    sniWatcher: path.join(build.buildDir, 'tests/support/sni_watcher/sni_watcher'),
    xembedTray: path.join(build.buildDir, 'tests/support/xembed_tray/xembed_tray'),
    trayProbe: path.join(build.buildDir, 'tests/support/tray_probe/tray_probe'),
  };
  for (const [k, v] of Object.entries(p)) {
    if (!fs.existsSync(v)) throw new Error(`missing ${k}: ${v} (build first)`);
  }
  return { ...build, ...p };
}

export async function waitFor(what, fn, { timeout = 15000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(interval);
  }
}

// A 4x6 PNG (red pixels) for the cover images.
export const TINY_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAGCAIAAABrW6giAAAAFElEQVQI12N8amnKAANMDEiAHA4AZ3YBX6ySJx8AAAAASUVORK5CYII=',
  'base64');

// A throw-away HOME: ~/.steam/steam links to a fixture Steam folder with two
// installed games (10 "Fixture Game" with a cover, 20 "Second Game"), the
// stand-in Steamworks library below steamapps/common, and a running
// stand-in client process named "steam".
export class Sandbox {
  static async create(build, { steamRunning = true } = {}) {
    const box = new Sandbox();
    box.root = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-shell-'));
    box.home = path.join(box.root, 'home');
    box.steamDir = path.join(box.home, '.local/share/Steam');
    const apps = path.join(box.steamDir, 'steamapps');
    fs.mkdirSync(path.join(apps, 'common/Fixture Game'), { recursive: true });
    fs.writeFileSync(path.join(apps, 'libraryfolders.vdf'),
      `"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"${box.steamDir}"\n\t\t"apps"\n\t\t{\n\t\t\t"10"\t\t"1"\n\t\t\t"20"\t\t"1"\n\t\t}\n\t}\n}\n`);
    for (const [id, name, dir] of [[10, 'Fixture Game', 'Fixture Game'], [20, 'Second Game', 'Second Game']]) {
      fs.writeFileSync(path.join(apps, `appmanifest_${id}.acf`),
        `"AppState"\n{\n\t"appid"\t\t"${id}"\n\t"name"\t\t"${name}"\n\t"installdir"\t\t"${dir}"\n\t"StateFlags"\t\t"4"\n}\n`);
    }
    fs.copyFileSync(build.fakeSteamApi, path.join(apps, 'common/Fixture Game/libsteam_api.so'));
    box.coverDir = path.join(box.steamDir, 'appcache/librarycache/10');
    fs.mkdirSync(box.coverDir, { recursive: true });
    box.cover = path.join(box.coverDir, 'library_600x900.png');
    fs.writeFileSync(box.cover, TINY_PNG);
    fs.mkdirSync(path.join(box.home, '.steam'), { recursive: true });
    fs.symlinkSync(box.steamDir, path.join(box.home, '.steam/steam'));
    if (steamRunning) {
      box.steamProcess = spawn(build.fakeSteam, [], { stdio: 'ignore', detached: false });
    }
    return box;
  }

  // The environment for the driver and for direct starts of the program.
  env(extra = {}) {
    const env = { ...process.env, HOME: this.home, NO_AT_BRIDGE: '1', ...extra };
    for (const k of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME',
      'WEBKIT_INSPECTOR_SERVER']) delete env[k];
    return env;
  }

  async cleanup() {
    if (this.steamProcess) {
      this.steamProcess.kill('SIGKILL');
      await new Promise((r) => (this.steamProcess.exitCode !== null || this.steamProcess.signalCode
        ? r() : this.steamProcess.once('exit', r)));
    }
    // The program's web processes may still be writing their caches below
    // the home for a moment after the program has ended.
    fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export class Driver {
  static async start({ env = process.env, binary = 'WebKitWebDriver' } = {}) {
    const d = new Driver();
    d.port = await freePort();
    d.base = `http://127.0.0.1:${d.port}`;
    d.log = [];
    d.env = env;
    d.proc = spawn(binary, [`--port=${d.port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    d.proc.stdout.on('data', (b) => d.log.push(String(b)));
    d.proc.stderr.on('data', (b) => d.log.push(String(b)));
    await waitFor('WebKitWebDriver', async () => (await d.request('GET', '/status')).value?.ready);
    return d;
  }

  async request(method, route, body, { signal } = {}) {
    const res = await fetch(this.base + route, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal,
    });
    const json = await res.json();
    if (!res.ok) {
      const v = json.value || {};
      throw new Error(`${method} ${route}: ${v.error}: ${v.message}`);
    }
    return json;
  }

  // Starts the program under automation and opens a session on its window.
  // The driver waits for ever on a program that ended before its window
  // opened: that fails at once (or, when it ended too soon to be seen, once
  // 10 s have passed without it) with the driver's output, which holds the
  // program's standard error. A start that has not opened its window within
  // timeoutMs fails with what the program's and the driver's threads were
  // doing.
  async newSession(exe, { args = [], timeoutMs = 90000 } = {}) {
    const before = new Set(childPids(this.proc.pid));
    const program = () => childPids(this.proc.pid).find((p) => !before.has(p)) ?? null;
    const stop = new AbortController();
    const asked = performance.now();
    let started = null;
    const watch = setInterval(() => {
      started ??= program();
      if (started ? !alive(started) : performance.now() - asked > 10000) {
        stop.abort(new Error('the program ended before its window opened'));
      }
    }, 50);
    const timer = setTimeout(() => stop.abort(new Error(`no window within ${timeoutMs} ms`)), timeoutMs);
    let res;
    try {
      res = await this.request('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: exe, args } } },
      }, { signal: stop.signal });
    } catch (e) {
      const why = stop.signal.aborted ? stop.signal.reason.message : e.message;
      const pid = started ?? program();
      const pids = [...(pid && alive(pid) ? [pid, ...childPids(pid)] : []), this.proc.pid];
      throw new Error(`new session: ${why}\n${describeDisplay(this.env)}\n${describeThreads(pids)}\n` +
        `driver output:\n${this.log.join('').slice(-4000)}`);
    } finally {
      clearInterval(watch);
      clearTimeout(timer);
    }
    const s = new Session(this, res.value.sessionId);
    s.pid = started ?? program();
    return s;
  }

  async stop() {
    // The driver's output holds the program's standard error stream.
    if (process.env.TW_DRIVER_LOG) fs.appendFileSync(process.env.TW_DRIVER_LOG, this.log.join(''));
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      this.proc.kill('SIGTERM');
      await new Promise((r) => this.proc.once('exit', r));
    }
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  cmd(method, route, body) {
    return this.driver.request(method, `/session/${this.id}${route}`, body);
  }

  async execute(script, ...args) {
    return (await this.cmd('POST', '/execute/sync', { script, args })).value;
  }

  async executeAsync(script, ...args) {
    return (await this.cmd('POST', '/execute/async', { script, args })).value;
  }

  // Calls a command through the page's bridge: { ok: true, value } or
  // { ok: false, error, errorType }.
  async invoke(command, args) {
    return this.executeAsync(`
      const [command, args, done] = arguments;
      const core = window.__SHELL__ && window.__SHELL__.core;
      core.invoke(command, args).then(
        (value) => done({ ok: true, value }),
        (error) => done({ ok: false, error, errorType: typeof error }));`, command, args);
  }

  // Loads an image URL in the page: true when it decodes, false otherwise.
  async imageLoads(url) {
    return this.executeAsync(`
      const [url, done] = arguments;
      const img = new Image();
      img.onload = () => done(img.naturalWidth > 0);
      img.onerror = () => done(false);
      img.src = url;`, url);
  }

  async url() {
    return (await this.cmd('GET', '/url')).value;
  }

  async windowRect() {
    return (await this.cmd('GET', '/window/rect')).value;
  }

  async screenshot(file) {
    const b64 = (await this.cmd('GET', '/screenshot')).value;
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, Buffer.from(b64, 'base64'));
    return file;
  }

  async close() {
    await this.cmd('DELETE', '');
  }
}

// Whether the X display of this environment takes a new client now.
function describeDisplay(env) {
  const r = spawnSync('xdpyinfo', [], { env, encoding: 'utf8', timeout: 10000 });
  const how = r.error ? r.error.message : r.status === 0 ? 'takes clients' : `refuses: ${r.stderr.trim()}`;
  let server = '';
  try {
    const lines = fs.readFileSync(process.env.TW_XVFB_LOG, 'utf8').trimEnd().split('\n');
    server = `\nthe X server's last messages:\n${lines.slice(-20).join('\n')}`;
  } catch {
    // no log of the X server kept
  }
  return `display ${env.DISPLAY}: ${how}${server}`;
}

// What each thread of these processes is doing: name, state and kernel wait
// channel, then the threads' stacks as gdb sees them (when gdb is there).
function describeThreads(pids) {
  const out = [];
  for (const pid of pids) {
    out.push(`process ${pid}: ${(cmdline(pid) || []).join(' ').trim()}`);
    let tids = [];
    try {
      tids = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      out.push('  (gone)');
      continue;
    }
    for (const tid of tids) {
      const read = (f) => {
        try {
          return fs.readFileSync(`/proc/${pid}/task/${tid}/${f}`, 'utf8').trim();
        } catch {
          return '?';
        }
      };
      const stat = read('stat');
      out.push(`  ${tid} ${read('comm')} ${stat.slice(stat.lastIndexOf(')') + 2)[0]} ${read('wchan')}`);
    }
    const gdb = spawnSync('gdb', ['-p', String(pid), '-batch', '-nx', '-ex', 'thread apply all bt 12'],
      { encoding: 'utf8', timeout: 60000 });
    if (gdb.stdout) {
      // One short line a frame: its number, function and library.
      out.push(gdb.stdout.split('\n').filter((l) => /^(Thread |#)/.test(l)).map((l) => {
        const m = /^(#\d+)\s+(?:0x[0-9a-f]+ in )?(\S+)[^]*? (?:at|from) (\S+)$/.exec(l);
        return m ? `    ${m[1]} ${m[2]} ${path.basename(m[3])}` : l.replace(/^Thread \d+ \(Thread 0x[0-9a-f]+ /, '  (');
      }).join('\n'));
    }
  }
  return out.join('\n');
}

// A process's arguments (argv[0] first), or null once it has gone.
export function cmdline(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
  } catch {
    return null;
  }
}

// Process IDs whose parent is `pid`.
export function childPids(pid) {
  const out = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

// Idle workers of the program: children started with "--idle-worker",
// [{ pid, appid }].
export function idleWorkers(appPid) {
  return childPids(appPid).flatMap((pid) => {
    try {
      const argv = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      return argv[1] === '--idle-worker' && alive(pid) ? [{ pid, appid: Number(argv[2]) }] : [];
    } catch {
      return [];
    }
  });
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// The main window as X sees it: [{ viewable, width, height, x, y }], one
// entry per top-level window with the title.
export function windowState(build, title = WINDOW_TITLE) {
  const r = spawnSync(build.x11Window, ['state', title], { encoding: 'utf8' });
  if (r.status === 2) throw new Error(`x11_window: ${r.stderr}`);
  return r.stdout.trim().split('\n').filter(Boolean).map((line) => {
    const m = /^(viewable|unmapped) (\d+)x(\d+)\+(-?\d+)\+(-?\d+)$/.exec(line);
    return { viewable: m[1] === 'viewable', width: +m[2], height: +m[3], x: +m[4], y: +m[5] };
  });
}

// Viewable override-redirect windows (popup menus, tooltips): [{ width, height }].
export function popupWindows(build) {
  const r = spawnSync(build.x11Window, ['popups'], { encoding: 'utf8' });
  if (r.status === 2) throw new Error(`x11_window: ${r.stderr}`);
  return r.stdout.trim().split('\n').filter(Boolean).map((line) => {
    const m = /^popup viewable (\d+)x(\d+)\+(-?\d+)\+(-?\d+)$/.exec(line);
    return { width: +m[1], height: +m[2], x: +m[3], y: +m[4] };
  });
}

// A real right click at (x, y) inside the window, through the X server.
export function rightClick(build, x, y, title = WINDOW_TITLE) {
  const r = spawnSync(build.x11Window, ['rightclick', title, String(x), String(y)],
    { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`x11_window rightclick: ${r.status} ${r.stderr}`);
}

// Presses the window's close button (WM_DELETE_WINDOW).
export function closeWindow(build, title = WINDOW_TITLE) {
  const r = spawnSync(build.x11Window, ['close', title], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`x11_window close: ${r.status} ${r.stderr}`);
}

function gdbus(dest, objectPath, method, params) {
  const r = spawnSync('gdbus', ['call', '--session', '--dest', dest, '--object-path', objectPath,
    '--method', method, '--', ...params], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`gdbus ${method}: ${r.stderr.trim()}`);
  return r.stdout.trim();
}

export function busNameHasOwner(name = APP_ID) {
  return gdbus('org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.NameHasOwner', [name]) === '(true,)';
}

// The tray menu is served over com.canonical.dbusmenu on the application's
// own bus connection, at the path that the tray item's Menu property names.
export const TRAY_MENU_PATH = '/MenuBar';
const TRAY_MENU = { dest: APP_ID, objectPath: TRAY_MENU_PATH };

// The top level of the tray menu as served over com.canonical.dbusmenu (on
// the application's own bus connection; `dest` names another connection,
// e.g. the unique name of a program started under automation, which owns no
// well-known name): [{ id, label, enabled }], in order.
export function trayMenu({ dest = TRAY_MENU.dest, objectPath = TRAY_MENU.objectPath } = {}) {
  const out = gdbus(dest, objectPath, 'com.canonical.dbusmenu.GetLayout', ['0', '-1', '@as []']);
  const items = [];
  const re = /\((\d+), \{([^}]*)\}, (?:@av )?\[\]\)/g;
  for (let m; (m = re.exec(out));) {
    const label = /'label': <'([^']*)'>/.exec(m[2]);
    if (label) items.push({ id: Number(m[1]), label: label[1], enabled: !/'enabled': <false>/.test(m[2]) });
  }
  return items;
}

// The title of the tray item's tooltip (the status text), as the item
// exports it on the application's bus connection.
export function trayTitle() {
  const out = gdbus(APP_ID, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get',
    ['org.kde.StatusNotifierItem', 'ToolTip']);
  const m = /'((?:[^'\\]|\\.)*)', '(?:[^'\\]|\\.)*'\)>,\)$/.exec(out);
  return m ? m[1] : null;
}

// Chooses a tray menu item, as the tray host does on a click.
export function clickTrayItem(id, { dest = TRAY_MENU.dest, objectPath = TRAY_MENU.objectPath } = {}) {
  gdbus(dest, objectPath, 'com.canonical.dbusmenu.Event', [String(id), 'clicked', '<0>', '0']);
}

// The well-known bus name of the tray item of process `pid`.
export function trayItemName(pid) {
  return `org.kde.StatusNotifierItem-${pid}-1`;
}

// A property of the tray item, as gdbus prints it: "(<'Active'>,)".
export function trayItemProperty(dest, name) {
  return gdbus(dest, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get',
    ['org.kde.StatusNotifierItem', name]);
}

// Calls a method of the tray item, as the tray host does on a click.
export function callTrayItem(dest, method, args = ['0', '0']) {
  return gdbus(dest, '/StatusNotifierItem', `org.kde.StatusNotifierItem.${method}`, args);
}

// A helper program that prints one event a line on standard output and
// reads commands, one a line, on standard input; it ends when its input
// closes.
class LineProcess {
  constructor(exe, args, env) {
    this.proc = spawn(exe, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    this.lines = [];
    this.stderr = '';
    let buf = '';
    this.proc.stdout.on('data', (b) => {
      buf += b;
      const parts = buf.split('\n');
      buf = parts.pop();
      this.lines.push(...parts);
    });
    this.proc.stderr.on('data', (b) => { this.stderr += b; });
    this.exited = new Promise((resolve) => this.proc.once('exit', (code, signal) => resolve({ code, signal })));
  }

  // Starts the program and waits for its first line, `ready`.
  static async start(exe, args, env, what, ready = 'ready') {
    const p = new this(exe, args, env);
    await p.waitForLine(what, (l) => l === ready);
    return p;
  }

  waitForLine(what, pred, opts) {
    return waitFor(what, () => this.lines.find(pred), opts);
  }

  send(line) {
    this.proc.stdin.write(`${line}\n`);
  }

  async stop() {
    this.proc.stdin.end();
    return this.exited;
  }
}

// The stand-in StatusNotifierWatcher (tests/support/sni_watcher): `lines`
// holds "registered <service> <sender>" and "signal <member> <sender>".
export class Watcher extends LineProcess {
  static start(build, { host = true, env = process.env } = {}) {
    return super.start(build.sniWatcher, host ? [] : ['--no-host'], env, 'the watcher to own its name');
  }

  registrations() {
    return this.lines.filter((l) => l.startsWith('registered ')).map((l) => l.split(' ')[1]);
  }

  signals(member) {
    return this.lines.filter((l) => l.startsWith(`signal ${member} `)).length;
  }

  // A status-notifier host starts: IsStatusNotifierHostRegistered turns true
  // and the watcher says so.
  hostStarts() {
    this.send('host');
  }
}

// The stand-in XEmbed system tray (tests/support/xembed_tray): `lines` holds
// "docked <n>" and "undocked <n>".
export class XembedTray extends LineProcess {
  static start(build, env = process.env) {
    return super.start(build.xembedTray, [], env, 'the system tray');
  }

  // A real click on icon n (1 = the first docked) with the given button.
  click(n, button) {
    this.send(`click ${n} ${button}`);
  }

  // One half of a click: 'press' or 'release'.
  button(n, half, button) {
    this.send(`${half} ${n} ${button}`);
  }

  clickAt(x, y, button) {
    this.send(`clickat ${Math.round(x)} ${Math.round(y)} ${button}`);
  }

  hover(n) {
    this.send(`hover ${n}`);
  }
}

// The tray on its own (tests/support/tray_probe) with the menu items start,
// stop, show (chosen by a click on the icon) and quit.
export class TrayProbe extends LineProcess {
  static async start(build, env = process.env) {
    const t = await super.start(build.trayProbe, [], env, 'the tray');
    t.name = trayItemName(t.proc.pid);
    return t;
  }

  // The chosen item ids so far.
  chosen() {
    return this.lines.filter((l) => l.startsWith('menu ')).map((l) => l.slice(5));
  }

  async present() {
    const before = this.lines.length;
    this.send('present');
    const line = await waitFor('the answer', () => this.lines.slice(before).find((l) => l.startsWith('present ')));
    return line === 'present 1';
  }
}

// Starts the program directly (no driver), with the given command-line
// arguments: { proc, exited: Promise<{code, signal, ms}> }.
export function startApp(build, env, args = []) {
  const t0 = process.hrtime.bigint();
  const proc = spawn(build.exe, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (b) => { stderr += b; });
  proc.stdout.resume();
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({
    code, signal, stderr, ms: Number(process.hrtime.bigint() - t0) / 1e6,
  })));
  return { proc, exited };
}

// The desktop's services on the private session bus: with watcher a tray
// host (status-notifier watcher), with notifications a notification server
// whose Notify calls are read back with notifications(); with markup that
// server reads markup in the body.
// colorScheme: also the desktop portal, whose appearance color-scheme is
// this number (0 no preference, 1 dark, 2 light); setColorScheme changes it.
export class FakeDesktop {
  static async start(build, { watcher = true, notifications = true, markup = false, colorScheme = null } = {}) {
    const d = new FakeDesktop();
    d.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-desktop-'));
    d.file = path.join(d.dir, 'notify.jsonl');
    const args = [];
    if (watcher) args.push('--watcher');
    if (notifications) args.push('--notifications', d.file);
    if (markup) args.push('--markup');
    if (colorScheme !== null) args.push('--color-scheme', String(colorScheme));
    d.proc = spawn(build.fakeDesktop, args, { stdio: [colorScheme !== null ? 'pipe' : 'ignore', 'pipe', 'inherit'] });
    d.out = '';
    d.proc.stdout.on('data', (b) => { d.out += b; });
    await new Promise((resolve, reject) => {
      d.proc.stdout.on('data', () => {
        if (d.out.includes('ready')) resolve();
      });
      d.proc.once('exit', (code) => reject(new Error(`fake_desktop ended with ${code}`)));
    });
    return d;
  }

  // Changes the portal's color-scheme and waits until its SettingChanged
  // signal went out.
  async setColorScheme(value) {
    const seen = this.out.split('changed').length;
    this.proc.stdin.write(`color-scheme ${value}\n`);
    await waitFor('the portal to announce the change', () => this.out.split('changed').length > seen);
  }

  // The Notify calls so far: [{ app, replaces, summary, body }].
  notifications() {
    if (!fs.existsSync(this.file)) return [];
    return fs.readFileSync(this.file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
  }

  async stop() {
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      this.proc.kill('SIGTERM');
      await new Promise((r) => this.proc.once('exit', r));
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}
