// What the program costs while it runs for hours: processor time, in % of
// one core, of its processes (the app process, its WebKit web and network
// processes, and the idle workers together) in four states, window shown or
// hidden x idling or not, with a Steam folder of real size (10,000 games
// with covers and a localconfig.vdf of about 3 MB, whose play time the
// program reads once a minute while it idles) and 32 games idling through
// the stand-in Steam client and Steamworks library. Beside it, in the same
// time windows, a bare WebKitGTK window whose page changes one number each
// second (bench_bare_webview --tick): the yardstick of the web process.
//
// The program is started as a user starts it (no automation) on a private
// session bus with a stand-in tray host; it is hidden with the window's
// close button and shown again with the tray menu's "打开控制台"; idling
// starts and stops with the tray menu's "开始挂机" and "停止挂机", on the 32
// games ticked in its config.json. The states not idling are measured first
// (rounds alternate shown and hidden), then the idling states in one
// continuous stretch of idling, so that the play-time read falls into the
// idling windows at its own pace (once a minute): each state's figure is its
// processor time over its windows' total time, with the rounds' range.
//
// Targets: the web process shown while idling at most 2x the bare window's;
// each process at most 0.2 % of a core while hidden.
//
// Run (linux build; a private PID namespace keeps other stand-in clients
// out):
//   cmake --build build/linux --target tarn_wick tw_fake_steam fake_steam_api tw_x11_window \
//     tw_fake_desktop bench_bare_webview bench_steam_folder
//   unshare --pid --fork --mount-proc -- dbus-run-session -- \
//     xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/idle_cost.mjs
// Defaults: 3 rounds of 30 s per state, 12 windows of 30 s: about 7 minutes
// in all with the start and the changes between states.
// TW_IDLE_SECONDS (window length; 60 for minute-long windows), TW_IDLE_ROUNDS,
// TW_IDLE_SETTLE (s after each change before measuring, default 3),
// TW_BENCH_GAMES (library size), TW_IDLE_GAMES (games idled, default 32),
// TW_BUILD_DIR.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import {
  buildPaths,
  clickTrayItem,
  closeWindow,
  FakeDesktop,
  idleWorkers,
  Sandbox,
  startApp,
  TRAY_MENU_PATH,
  trayItemName,
  trayMenu,
  waitFor,
  windowState,
} from "../tests/shell/harness.mjs";

process.env.NO_AT_BRIDGE ??= "1";

const SECONDS = Number(process.env.TW_IDLE_SECONDS || 30);
const ROUNDS = Number(process.env.TW_IDLE_ROUNDS || 3);
const SETTLE = Number(process.env.TW_IDLE_SETTLE || 3);
const GAMES = Number(process.env.TW_BENCH_GAMES || 10000);
const IDLED = Number(process.env.TW_IDLE_GAMES || 32);
const HIDDEN_TARGET = 0.2; // % of a core
const SHOWN_RATIO_TARGET = 2;

const build = buildPaths();
const bare = path.join(build.buildDir, "bench/bench_bare_webview");
const steamFolder = path.join(build.buildDir, "bench/bench_steam_folder");
for (const f of [bare, steamFolder, build.fakeDesktop]) {
  if (!fs.existsSync(f)) throw new Error(`missing ${f} (build the targets named in this file's header)`);
}
if (!process.env.DISPLAY || !process.env.DBUS_SESSION_BUS_ADDRESS) {
  throw new Error("needs an X display and a private session bus (see this file's header)");
}

const CLK_TCK = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
const loadAverage = () =>
  fs
    .readFileSync("/proc/loadavg", "utf8")
    .split(" ")
    .slice(0, 3)
    .join(" ");

// utime + stime of a process (its threads, ended ones included), in clock
// ticks; null once it has gone.
function ticks(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(f[11]) + Number(f[12]);
  } catch {
    return null;
  }
}

function parentOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return null;
  }
}

// The WebKit helper processes below pid (directly or through a sandbox
// launcher): { web, network } process ids.
function webkitProcesses(pid) {
  const out = { web: null, network: null };
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let comm;
    try {
      comm = fs.readFileSync(`/proc/${name}/comm`, "utf8").trim();
    } catch {
      continue;
    }
    const kind = comm.startsWith("WebKitWebProces") ? "web" : comm.startsWith("WebKitNetworkPr") ? "network" : null;
    if (!kind) continue;
    for (let p = Number(name), depth = 0; p > 1 && depth < 6; p = parentOf(p), depth++) {
      if (p === pid) {
        out[kind] = Number(name);
        break;
      }
    }
  }
  return out;
}

// The processes measured: per name a function that gives the pids now.
function processSets(appPid, barePid) {
  const app = webkitProcesses(appPid);
  const ref = webkitProcesses(barePid);
  for (const [who, set] of [
    ["the program", app],
    ["the bare window", ref],
  ]) {
    if (!set.web) throw new Error(`no WebKit web process found below ${who}`);
  }
  console.log(
    `processes: app ${appPid}, its web ${app.web}, network ${app.network ?? "none found"}; ` +
      `bare window ${barePid}, its web ${ref.web}, network ${ref.network ?? "none found"}`,
  );
  return {
    app: () => [appPid],
    web: () => [app.web],
    network: () => (app.network ? [app.network] : []),
    workers: () => idleWorkers(appPid).map((w) => w.pid),
    bareApp: () => [barePid],
    bareWeb: () => [ref.web],
    bareNetwork: () => (ref.network ? [ref.network] : []),
  };
}

// Processor time of each set over `seconds`: { name: ticks }, and the wall
// time. A process counts when it lives at both ends.
async function measure(sets, seconds) {
  const before = {};
  for (const [k, pids] of Object.entries(sets)) before[k] = new Map(pids().map((p) => [p, ticks(p)]));
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const wall = (performance.now() - t0) / 1000;
  const used = {};
  for (const [k, m] of Object.entries(before)) {
    used[k] = 0;
    for (const [p, t] of m) {
      const t1 = ticks(p);
      if (t !== null && t1 !== null) used[k] += t1 - t;
    }
  }
  return { used, wall, load: loadAverage() };
}

// The tray menu, on the program's bus connection, as a tray host reads it.
let menuAt = null;
const menu = () => trayMenu(menuAt);
const tray = (label) => {
  const item = menu().find((i) => i.label === label);
  if (!item) throw new Error(`no tray item ${label}`);
  if (!item.enabled) throw new Error(`the tray item ${label} is disabled`);
  clickTrayItem(item.id, menuAt);
};
const shown = () => windowState(build).some((w) => w.viewable);

// Until the program's processes are quiet (web and app process below 5 % of
// a core for two seconds running): the library has been read and drawn.
async function untilQuiet(sets, limitS = 120) {
  const end = Date.now() + limitS * 1000;
  let calm = 0;
  while (Date.now() < end && calm < 2) {
    const { used, wall } = await measure({ app: sets.app, web: sets.web }, 1);
    calm = used.app / CLK_TCK / wall < 0.05 && used.web / CLK_TCK / wall < 0.05 ? calm + 1 : 0;
  }
}

const runStart = performance.now();
const desktop = await FakeDesktop.start(build, { watcher: true, notifications: true });
const box = await Sandbox.create(build);
let app = null;
let refWindow = null;
try {
  console.log(execFileSync(steamFolder, [box.steamDir, String(GAMES)], { encoding: "utf8" }).trim());
  // The ticked games: installed ones, as a user would tick them (the
  // stand-in Steamworks library serves every AppID).
  const installed = fs
    .readdirSync(path.join(box.steamDir, "steamapps"))
    .map((f) => /^appmanifest_(\d+)\.acf$/.exec(f))
    .filter(Boolean)
    .map((m) => Number(m[1]))
    .sort((a, b) => a - b);
  const selected = installed.slice(0, IDLED);
  const data = path.join(box.home, ".local/share/Tarn Wick");
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(
    path.join(data, "config.json"),
    JSON.stringify({ account_name: null, refresh_token: null, selected, favorites: [], auto_idle: false }, null, 2),
  );

  const t0 = performance.now();
  app = startApp(build, box.env());
  menuAt = { dest: trayItemName(app.proc.pid), objectPath: TRAY_MENU_PATH };
  await waitFor("the window", shown, { timeout: 60000 });
  await waitFor("the tray menu", () => menu().length > 0, { timeout: 30000 });
  refWindow = spawn(bare, ["--tick"], { env: box.env(), stdio: "ignore" });
  const sets = await waitFor(
    "the WebKit processes",
    () => {
      try {
        return processSets(app.proc.pid, refWindow.pid);
      } catch {
        return null;
      }
    },
    { timeout: 60000 },
  );
  await untilQuiet(sets);
  console.log(
    `program started and quiet after ${((performance.now() - t0) / 1000).toFixed(1)} s; ` +
      `${ROUNDS} rounds of ${SECONDS} s per state, ${SETTLE} s to settle after each change; load average ${loadAverage()}`,
  );

  const states = {};
  const record = (state, m) => (states[state] ??= []).push(m);
  const show = async () => {
    if (shown()) return;
    tray("打开控制台");
    await waitFor("the window to show", shown);
  };
  const hide = async () => {
    if (!shown()) return;
    closeWindow(build);
    await waitFor("the window to hide", () => !shown());
  };
  const settle = () => sleep(SETTLE * 1000);

  for (let r = 0; r < ROUNDS; r++) {
    await show();
    await settle();
    record("shown, not idling", await measure(sets, SECONDS));
    await hide();
    await settle();
    record("hidden, not idling", await measure(sets, SECONDS));
  }
  tray("开始挂机");
  await waitFor(`${IDLED} idle workers`, () => idleWorkers(app.proc.pid).length === IDLED, { timeout: 60000 });
  for (let r = 0; r < ROUNDS; r++) {
    await show();
    await settle();
    record("shown, idling", await measure(sets, SECONDS));
    await hide();
    await settle();
    record("hidden, idling", await measure(sets, SECONDS));
  }
  if (idleWorkers(app.proc.pid).length !== IDLED) {
    console.log(`warning: ${idleWorkers(app.proc.pid).length} of ${IDLED} workers still running at the end`);
  }
  tray("停止挂机");

  // % of a core over all of a state's windows, and the rounds' range.
  const pct = (ms, k) => (100 * ms.reduce((s, m) => s + m.used[k], 0)) / CLK_TCK / ms.reduce((s, m) => s + m.wall, 0);
  const range = (ms, k) => {
    const each = ms.map((m) => (100 * m.used[k]) / CLK_TCK / m.wall);
    return `${Math.min(...each).toFixed(2)}-${Math.max(...each).toFixed(2)}`;
  };
  const cell = (ms, k) => `${pct(ms, k).toFixed(2).padStart(6)} (${range(ms, k)})`.padEnd(22);
  console.log(
    `\n% of one core, over ${ROUNDS} x ${SECONDS} s per state (rounds' range); ${GAMES} games, ${IDLED} idling; ` +
      `clock step ${(100 / CLK_TCK / SECONDS / ROUNDS).toFixed(3)} %`,
  );
  console.log(
    `  ${"window".padEnd(20)}${"app process".padEnd(22)}${"web process".padEnd(22)}${"network process".padEnd(22)}` +
      `${"workers (all)".padEnd(22)}${"bare: web".padEnd(22)}${"bare: app".padEnd(22)}load average`,
  );
  for (const [state, ms] of Object.entries(states)) {
    console.log(
      `  ${state.padEnd(20)}${cell(ms, "app")}${cell(ms, "web")}${cell(ms, "network")}${cell(ms, "workers")}` +
        `${cell(ms, "bareWeb")}${cell(ms, "bareApp")}${ms.map((m) => m.load.split(" ")[0]).join(" ")}`,
    );
  }
  const si = states["shown, idling"];
  const ratio = pct(si, "web") / pct(si, "bareWeb");
  console.log(
    `\nweb process shown while idling / bare window's web process: ${ratio.toFixed(2)}x ` +
      `(target at most ${SHOWN_RATIO_TARGET}x: ${ratio <= SHOWN_RATIO_TARGET ? "met" : "not met"}); ` +
      `app process ${(pct(si, "app") / pct(si, "bareApp")).toFixed(2)}x the bare window's`,
  );
  for (const state of ["hidden, idling", "hidden, not idling"]) {
    const parts = ["app", "web", "network"].map((k) => {
      const v = pct(states[state], k);
      return `${k} ${v.toFixed(2)} % (${v <= HIDDEN_TARGET ? "met" : "not met"})`;
    });
    console.log(`${state}: ${parts.join(", ")}; target at most ${HIDDEN_TARGET} % each`);
  }
} finally {
  if (app && app.proc.exitCode === null) {
    try {
      tray("退出");
      await Promise.race([app.exited, sleep(10000)]);
    } catch {
      // ended below
    }
    if (app.proc.exitCode === null) app.proc.kill("SIGKILL");
  }
  if (refWindow && refWindow.exitCode === null) refWindow.kill("SIGTERM");
  await box.cleanup();
  await desktop.stop();
}
console.log(`whole run: ${((performance.now() - runStart) / 60000).toFixed(1)} min; load average ${loadAverage()}`);
