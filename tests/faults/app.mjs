// Helpers of the fault suite: a sandbox HOME with the sample Steam library
// (the demo library generator), the stand-in Steam client and Steamworks
// library, and the real program started through WebKitWebDriver, whose page
// bridge carries the commands. Process facts come from /proc.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { alive, buildPaths, childPids, cmdline, Driver } from '../shell/harness.mjs';

export const build = buildPaths();
export const demoTool = path.join(build.buildDir, 'tests/e2e/demo_library/tw_demo_library');

// The sample library: 36 games listed, 22 of them installed.
export const SAMPLE_GAMES = 36;
export const SAMPLE_INSTALLED = 22;
export const STARTUP_LINE = /^已检测到 Steam 客户端，游戏 (\d+) 个$/;

// A throw-away HOME holding the sample Steam folder (~/.steam/steam links to
// it) and, unless told otherwise, a running stand-in client. extraEnv goes to
// the program and so to its workers and the stand-in library.
export class Box {
  constructor({ client = true, extraEnv = {} } = {}) {
    this.extraEnv = extraEnv;
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-faults-'));
    this.home = path.join(this.root, 'home');
    this.steamDir = path.join(this.home, '.local/share/Steam');
    this.dataDir = path.join(this.home, '.local/share/Tarn Wick');
    this.runtime = path.join(this.root, 'run');
    this.tmp = path.join(this.root, 'tmp');
    this.apiLog = path.join(this.root, 'steam_api.log');
    fs.mkdirSync(this.runtime, { mode: 0o700 });
    fs.mkdirSync(this.tmp);
    fs.mkdirSync(path.join(this.home, '.steam'), { recursive: true });
    const made = spawnSync(demoTool, [this.steamDir, build.fakeSteamApi], { encoding: 'utf8' });
    if (made.status !== 0) throw new Error(`tw_demo_library: ${made.stderr}`);
    fs.symlinkSync(this.steamDir, path.join(this.home, '.steam/steam'));
    this.client = client ? spawn(build.fakeSteam, [], { stdio: 'ignore' }) : null;
  }

  steamapps(...parts) {
    return path.join(this.steamDir, 'steamapps', ...parts);
  }

  env() {
    const env = {
      ...process.env, HOME: this.home, XDG_RUNTIME_DIR: this.runtime, TMPDIR: this.tmp,
      NO_AT_BRIDGE: '1', TW_FAKE_STEAM_LOG: this.apiLog, ...this.extraEnv,
    };
    for (const k of ['XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME',
      'WEBKIT_INSPECTOR_SERVER', 'TW_FAKE_STEAM_INIT', 'TW_FAKE_STEAM_STDERR']) {
      if (!(k in this.extraEnv)) delete env[k];
    }
    return env;
  }

  // Lines "<call> <appid> <pid> <us>" that the stand-in library wrote; us is
  // CLOCK_MONOTONIC, as monotonicUs() here.
  apiCalls() {
    if (!fs.existsSync(this.apiLog)) return [];
    return fs.readFileSync(this.apiLog, 'utf8').split('\n').filter(Boolean).map((l) => {
      const [call, appid, pid, us] = l.split(' ');
      return { call, appid: Number(appid), pid: Number(pid), us: Number(us) };
    });
  }

  // The folders where the stand-in Steamworks library lies (the program
  // searches steamapps/common for it).
  libraryCopies() {
    const out = [];
    const walk = (dir) => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        const p = path.join(dir, e.name);
        if (e.isDirectory()) walk(p);
        else if (e.name === 'libsteam_api.so') out.push(p);
      }
    };
    walk(this.steamapps('common'));
    return out;
  }

  async cleanup() {
    if (this.client && this.client.exitCode === null && this.client.signalCode === null) {
      const gone = new Promise((r) => this.client.once('exit', r));
      this.client.kill('SIGKILL');
      await gone;
    }
    // Restore modes that a test took away, so that the folder can go.
    spawnSync('chmod', ['-R', 'u+rwX', this.root]);
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// A script that starts WebKitWebDriver through a command prefix (such as
// setpriv or nice), so that the program it starts runs that way too; for
// App.start's driverBinary.
export function driverThrough(box, name, prefix) {
  const file = path.join(box.root, name);
  const quoted = prefix.map((a) => `'${a.replaceAll("'", "'\\''")}'`).join(' ');
  fs.writeFileSync(file, `#!/bin/sh\nexec ${quoted} WebKitWebDriver "$@"\n`, { mode: 0o755 });
  return file;
}

// One run of the program under WebKitWebDriver.
export class App {
  // driverBinary: what to start in place of WebKitWebDriver (a wrapper that
  // changes the privileges of the driver and so of the program).
  static async start(box, { driverBinary } = {}) {
    const app = new App();
    app.box = box;
    app.t0 = performance.now();
    app.driver = await Driver.start({ env: box.env(), ...(driverBinary ? { binary: driverBinary } : {}) });
    try {
      app.session = await app.driver.newSession(build.exe);
    } catch (e) {
      await app.driver.stop();
      throw e;
    }
    app.pid = app.session.pid;
    if (!app.pid) throw new Error('the program process was not found');
    app.statusMs = [];
    app.maxRssKb = 0;
    return app;
  }

  // A page command; throws when the bridge rejects it.
  async invoke(command, args = {}) {
    const r = await this.session.invoke(command, args);
    if (!r.ok) throw new Error(`${command}: ${JSON.stringify(r.error)}`);
    return r.value;
  }

  // get_status, timed inside the page as the page's own poll would see it
  // (without the driver's round trip); every time is kept in statusMs.
  async status() {
    const r = await this.session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const t = performance.now();
      window.__SHELL__.core.invoke('get_status', {}).then(
        (value) => done({ ok: true, value, ms: performance.now() - t }),
        (error) => done({ ok: false, error }));`);
    if (!r.ok) throw new Error(`get_status: ${JSON.stringify(r.error)}`);
    this.statusMs.push(r.ms);
    return r.value;
  }

  async logs() {
    return (await this.status()).logs.map((l) => l.message);
  }

  alive() {
    return alive(this.pid);
  }

  rssKb() {
    const kb = procStatusKb(this.pid, 'VmRSS');
    this.maxRssKb = Math.max(this.maxRssKb, kb);
    return kb;
  }

  // CPU time of the program process (all its threads) so far.
  cpuMs() {
    const stat = fs.readFileSync(`/proc/${this.pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return ((Number(f[11]) + Number(f[12])) * 1000) / CLK_TCK;
  }

  // The scheduling nice value of the program.
  nice() {
    const stat = fs.readFileSync(`/proc/${this.pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[16]);
  }

  // What each open descriptor refers to ("pipe:[…]", "socket:[…]", a path).
  fdTargets() {
    const dir = `/proc/${this.pid}/fd`;
    return fs.readdirSync(dir).flatMap((fd) => {
      try {
        return [`${fd} -> ${fs.readlinkSync(`${dir}/${fd}`)}`];
      } catch {
        return [];
      }
    });
  }

  threadCount() {
    return fs.readdirSync(`/proc/${this.pid}/task`).length;
  }

  // Idle workers: children started with "--idle-worker" that have not ended.
  workers() {
    return childPids(this.pid).flatMap((pid) => {
      const argv = cmdline(pid);
      return argv && argv[1] === '--idle-worker' && alive(pid) ? [{ pid, appid: Number(argv[2]) }] : [];
    });
  }

  // Every child of the program with its state letter and command line.
  children() {
    return childPids(this.pid).map((pid) => ({ pid, state: procState(pid), argv: cmdline(pid) }));
  }

  // Polls fn until it returns something truthy; each round also samples the
  // program's memory and fails early when it passes rssLimitKb or the
  // program has ended.
  async until(what, fn, { timeout = 20000, interval = 50, rssLimitKb = 1500 * 1024 } = {}) {
    const end = performance.now() + timeout;
    let last;
    for (;;) {
      if (!this.alive()) throw new Error(`the program ended while waiting for ${what}`);
      const rss = this.rssKb();
      if (rss > rssLimitKb) throw new Error(`the program grew to ${mb(rss)} while waiting for ${what}`);
      try {
        last = await fn();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      if (performance.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${what} (last: ${last})`);
      await sleep(interval);
    }
  }

  // The engine's start-up line: { games, ms } with ms counted from the start
  // of the driver.
  async startupDone(opts) {
    const line = await this.until('the engine start-up line', async () =>
      (await this.logs()).find((l) => STARTUP_LINE.test(l)), opts);
    return { games: Number(STARTUP_LINE.exec(line)[1]), ms: performance.now() - this.t0 };
  }

  kill() {
    if (this.pid && alive(this.pid)) process.kill(this.pid, 'SIGKILL');
  }

  // Ends the program (SIGKILL), waits until it has ended, ends the driver.
  async stop() {
    this.kill();
    const end = performance.now() + 10000;
    while (alive(this.pid) && performance.now() < end) await sleep(5);
    await this.driver.stop();
  }
}

// Workers of this sandbox anywhere on the machine (children of the program
// or not): processes in worker mode whose library path lies inside the box.
export function boxWorkers(box) {
  return fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number).flatMap((pid) => {
    const argv = cmdline(pid);
    return argv && argv[1] === '--idle-worker' && argv[4]?.startsWith(box.root) && alive(pid)
      ? [{ pid, appid: Number(argv[2]) }] : [];
  });
}

export function monotonicUs() {
  return Number(process.hrtime.bigint() / 1000n);
}

export function procState(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0];
  } catch {
    return null;
  }
}

export function procStatusKb(pid, field) {
  const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text);
  return m ? Number(m[1]) : 0;
}

// Clock ticks per second of /proc/<pid>/stat.
const CLK_TCK = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout) || 100;

export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
}

export function mb(kb) {
  return `${(kb / 1024).toFixed(1)} MB`;
}

// A small seeded generator (xorshift32), so that a failing run can be
// repeated with the seed it printed.
export function rng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    return x / 0x100000000;
  };
}

export function seedFromEnv() {
  const s = Number(process.env.TW_FAULT_SEED);
  return Number.isInteger(s) && s > 0 ? s : (Date.now() % 0x7fffffff) + 1;
}
