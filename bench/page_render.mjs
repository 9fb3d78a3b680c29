// The console page with a large library (10,000 games by default): this
// page beside an earlier one (by default the page before the virtual list,
// commit 880305a; TW_BENCH_OLD names another commit), measured side by side
// in one run, with the real clock. Both pages are open at once and every
// repeat measures the old page and then the new one, so that both see the
// same machine load. The library is as large as a real one of that size:
// cover paths under a home folder, names of 6 to 40 characters in Latin
// and CJK script, the run log full (the answer's JSON size is printed).
// Figures are medians in ms, each action timed twice over:
// "to layout" (forced at the end) and "to next frame": from the action to
// the task after the frame that shows it (style, layout and paint done),
// with Chromium's frame rate unlimited and vsync off so that no frame
// deadline waits in it, and in both browsers also its busy part alone
// (the action's script plus the frame's own work, without the wait for
// the frame to begin). Every frame measurement starts on a painted page,
// and after every measurement the page is left to draw and fall idle before
// the other page is measured.
//   - one search keystroke: input event -> list replaced and laid out
//   - star click: click -> toggle_favorite answered -> list redrawn, laid out
//   - "全选": click -> list redrawn and laid out
//   - ticking a row: click -> row ticked and laid out
//   - a poll while the library is unchanged: the page's own poll function,
//     with an answer parsed from JSON text as the shell's bridge delivers it
//     (the old page gets the whole list every time, as it asks for it; this
//     page names the revision it holds and gets the answer without the list)
//   - ticking and polling again, eight times in one measurement (per action),
//     for a figure above the clock's step
// first in headless Chromium, then (with a Linux build and an X display) in
// WebKitGTK: each page in a bare WebKitGTK window (bench_bare_webview) under
// WebKitWebDriver. Last, exec -> first contentful paint of the real window
// beside the bare window with a minimal page, started alternately, and the
// part of it from the page's navigation start on.
//
// Run: (cd tests/page && npm ci) && cmake --build build/linux --target tarn_wick bench_bare_webview && \
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/page_render.mjs
// TW_BENCH_GAMES, TW_BENCH_REPS, TW_BENCH_WARM_UP, TW_RUNS (window starts), TW_BUILD_DIR;
// TW_BENCH_PARTS chooses among chromium, webkit and paint (default all),
// TW_BENCH_ACTIONS among the actions below (default all).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { launchBrowser, openPage, game, snapshot, T0 } from "../tests/page/harness.mjs";

// No accessibility bus for the browsers (as in the shell and end-to-end
// tests): its traffic would dominate every DOM change.
process.env.NO_AT_BRIDGE ??= "1";

const here = path.dirname(fileURLToPath(import.meta.url));
const N = Number(process.env.TW_BENCH_GAMES || 10000);
const REPS = Number(process.env.TW_BENCH_REPS || 15);
const WARM_UP = Number(process.env.TW_BENCH_WARM_UP ?? 4); // unrecorded rounds per action first
const OLD = process.env.TW_BENCH_OLD || "880305a";
const PARTS = (process.env.TW_BENCH_PARTS || "chromium,webkit,paint").split(",");
const ONLY = process.env.TW_BENCH_ACTIONS ? process.env.TW_BENCH_ACTIONS.split(",") : null;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The old page's three files, from git, in a temporary folder.
function checkOut(rev) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tw-page-old-"));
  for (const f of ["index.html", "app.js", "style.css"]) {
    const text = execFileSync("git", ["show", `${rev}:public/${f}`], { cwd: here, maxBuffer: 1 << 26 });
    fs.writeFileSync(path.join(dir, f), text);
  }
  return dir;
}

// Runs in each page after the test bridge: get_status answers are parsed
// from JSON text encoded once (the back end keeps its encoded list too), and
// the page's poll runs only when the benchmark calls it.
function benchBridge() {
  const core = window.__SHELL__.core;
  const inner = core.invoke;
  let texts = null;
  core.invoke = (cmd, args) => {
    if (cmd !== "get_status") return inner(cmd, args);
    if (texts === null) {
      const s = window.__test.snapshot;
      const { games, ...rest } = s;
      texts = {
        plain: JSON.stringify(s),
        withList: JSON.stringify({ ...s, gamesRevision: 1 }),
        withoutList: JSON.stringify({ ...rest, gamesRevision: 1 }),
      };
    }
    const held = args && args.gamesRevision;
    const text = held === undefined ? texts.plain : held === 1 ? texts.withoutList : texts.withList;
    return Promise.resolve(JSON.parse(text));
  };
  const realSetInterval = window.setInterval;
  window.setInterval = (fn, ms, ...rest) => {
    if (ms === 1000) {
      window.__poll = fn;
      return 0;
    }
    return realSetInterval(fn, ms, ...rest);
  };
  // Time from fn() to the page's answer handled (a few promise turns) and
  // the document laid out.
  window.__time = async (fn) => {
    const t0 = performance.now();
    await fn();
    for (let i = 0; i < 10; i++) await null;
    void document.body.offsetHeight;
    return performance.now() - t0;
  };
  // The next frame: the rAF callback begins it (style, layout and paint
  // follow), and a message posted from there arrives once it is done.
  const frame = () =>
    new Promise((resolve) =>
      requestAnimationFrame(() => {
        const begun = performance.now();
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve({ begun, done: performance.now() });
        channel.port2.postMessage(0);
      }),
    );
  // Time from fn() to the next frame done: "wall" with every wait in it,
  // "busy" the script and the frame's own work (wall less the wait for the
  // frame to begin). Starts after a frame, so that nothing earlier is left
  // to draw.
  window.__frame = async (fn) => {
    await frame();
    const t0 = performance.now();
    await fn();
    for (let i = 0; i < 10; i++) await null;
    const t1 = performance.now();
    const { begun, done } = await frame();
    return { wall: done - t0, busy: t1 - t0 + (done - begun) };
  };
  // Waits until this page has drawn what it changed and is idle, so that
  // none of its work runs on into the other page's measurement.
  window.__quiet = () =>
    new Promise((resolve) =>
      requestAnimationFrame(() =>
        requestAnimationFrame(() =>
          window.requestIdleCallback ? requestIdleCallback(resolve, { timeout: 1000 }) : setTimeout(resolve, 50),
        ),
      ),
    );
  window.__row = (k) => document.querySelectorAll("#gamesList .game-item")[k];
}

// The measured actions: functions that run in the page, time themselves
// with the given timer (window.__time or window.__frame) and answer its
// figure; the argument for repeat r.
const SEARCHES = ["1", "12", "123", "12", "1", "", "9", "99", ""];
const ACTIONS = {
  search: {
    fn: ([timer, v]) => {
      const input = document.getElementById("searchInput");
      return window[timer](() => {
        input.value = v;
        input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText" }));
      });
    },
    arg: (r) => SEARCHES[r % SEARCHES.length],
  },
  star: { fn: ([timer]) => window[timer](() => window.__row(2).querySelector(".fav-btn").click()) },
  selectAll: {
    fn: async ([timer]) => {
      const ms = await window[timer](() => document.getElementById("selectAllBtn").click());
      document.getElementById("selectNoneBtn").click();
      return ms;
    },
  },
  tick: { fn: ([timer]) => window[timer](() => window.__row(3).querySelector(".game-name").click()) },
  poll: { fn: ([timer]) => window[timer](() => window.__poll()) },
  // The browser's own floor: one short text outside the list changed (the
  // badge's dot stays), the least that a frame can show.
  touch: {
    fn: ([timer]) => {
      const t = document.getElementById("statHeartbeat");
      return window[timer](() => (t.firstChild.data = t.firstChild.data === "5" ? "6" : "5"));
    },
  },
  // The two short actions again, eight times over in one measurement, per
  // action: the page's clock counts in steps of 0.1 ms (Chromium) or 1 ms
  // (WebKitGTK), and a single one is close to a step.
  tick8: {
    layoutOnly: true,
    fn: () =>
      window
        .__time(() => {
          for (let k = 0; k < 8; k++) {
            window.__row(k).querySelector(".game-name").click();
            void document.body.offsetHeight;
          }
        })
        .then((ms) => ms / 8),
  },
  poll8: {
    layoutOnly: true,
    fn: () =>
      window
        .__time(async () => {
          for (let k = 0; k < 8; k++) {
            await window.__poll();
            void document.body.offsetHeight;
          }
        })
        .then((ms) => ms / 8),
  },
};

const LABELS = {
  search: "one search keystroke",
  star: "star click",
  selectAll: "全选 (select all)",
  tick: "ticking a row",
  poll: "a poll, library unchanged",
  touch: "one counter's text (floor)",
  tick8: "ticking a row, 8 in a row",
  poll8: "a poll, 8 in a row",
};

// A library like a real one of n games, the same in every run: AppIDs
// rising in irregular steps, names of 10 to 40 characters (Latin words)
// or 6 to 20 (mostly CJK words), most games with a cover in Steam's cache
// under a home folder, a third of them installed.
const LATIN = ("Dark Souls Legend Fallen Kingdom Space Station Simulator Tactics Chronicles Edition " +
  "Remastered Definitive Online Battle Farm Story Craft Survival Heroes Empire Tower Defense " +
  "Racing World Night City Shadow Dragon Quest Zero Hunter Island Galaxy Knight Rogue").split(" ");
const CJK = ("三国 志 仙剑 奇侠传 古剑 奇谭 太吾 绘卷 江湖 侠客 风云 修仙 模拟器 大战 传说 英雄 无双 " +
  "战记 物语 黑神话 悟空 永劫 无间 烟雨 江南 重制版 豪华版 中文版").split(" ");
function realLibrary(n) {
  let seed = 12345;
  const rand = (k) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return Math.floor((seed / 4294967296) * k);
  };
  const name = () => {
    const cjk = rand(10) < 3;
    // CJK names are shorter in characters than Latin ones.
    const target = cjk ? 6 + rand(15) : 10 + rand(16) + rand(16);
    let text = "";
    while (text.length < target) {
      const word = cjk && rand(4) > 0 ? CJK[rand(CJK.length)] : LATIN[rand(LATIN.length)];
      text += text === "" ? word : rand(6) === 0 ? ": " + word : (cjk ? "" : " ") + word;
    }
    return text.slice(0, target).trim();
  };
  let appid = 10;
  return Array.from({ length: n }, () => {
    appid += 10 * (1 + rand(60));
    return game(appid, name(), {
      installed: rand(3) === 0,
      icon: rand(20) < 3 ? "" : `/home/lin/.local/share/Steam/appcache/librarycache/${appid}/library_600x900.jpg`,
    });
  });
}

// The snapshot both pages poll: the library, two ticked games, idling with
// two games, the run log full (120 entries).
function benchSnapshot() {
  const library = realLibrary(N);
  const logs = Array.from({ length: 120 }, (_, i) => {
    const app = library[(i * 37) % library.length];
    const message = i % 3 === 0 ? `已开始挂机 AppID ${app.appid}` : i % 3 === 1 ? `读取到 ${N} 个游戏` : `AppID ${app.appid} 挂机进程已退出: 退出码 0`;
    return { time: T0 + i * 1000, message };
  });
  return {
    ...snapshot({
      games: library,
      selected: [library[2].appid, library[3].appid],
      favorites: [library[1].appid],
      idling: true,
      idleStartedAt: Date.now(),
      idleApps: library.slice(1, 3),
      heartbeatCount: 5,
      logs,
    }),
  };
}

// Old and new page side by side: every action WARM_UP times unrecorded,
// then REPS times recorded, alternating between the pages.
// The figures: per action "to layout" and, for the single actions, the
// next frame's "wall" and "busy".
async function measureBoth(run) {
  const out = { layout: {}, wall: {}, busy: {} };
  for (const [name, action] of Object.entries(ACTIONS)) {
    if (ONLY && !ONLY.includes(name)) continue;
    for (const timer of action.layoutOnly ? ["__time"] : ["__time", "__frame"]) {
      for (const kind of timer === "__time" ? ["layout"] : ["wall", "busy"]) out[kind][name] = { old: [], new: [] };
      for (let r = -WARM_UP; r < REPS; r++) {
        for (const which of ["old", "new"]) {
          const got = await run[which](action.fn, [timer, action.arg ? action.arg(r + WARM_UP) : null]);
          await run[which](() => window.__quiet());
          if (r < 0) continue;
          if (timer === "__time") out.layout[name][which].push(got);
          else for (const kind of ["wall", "busy"]) out[kind][name][which].push(got[kind]);
        }
      }
    }
  }
  return out;
}

async function chromiumFigures(oldDir) {
  // Frames as soon as asked for: no vsync or frame-rate deadline in a
  // "to next frame" figure.
  const browser = await launchBrowser([
    "--disable-gpu-vsync",
    "--disable-frame-rate-limit",
    "--run-all-compositor-stages-before-draw",
  ]);
  try {
    const open = (dir) =>
      openPage(browser, {
        snapshot: benchSnapshot(),
        clock: false,
        dir,
        initScript: benchBridge,
        viewport: { width: 1120, height: 760 },
        loadTimeout: 300000,
      });
    const pages = { old: await open(oldDir), new: await open(undefined) };
    const run = {};
    for (const [which, d] of Object.entries(pages)) {
      await d.page.locator("#gamesList .game-item").first().waitFor();
      run[which] = (fn, arg) => d.page.evaluate(fn, arg);
    }
    const out = await measureBoth(run);
    const elements = {};
    for (const [which, d] of Object.entries(pages)) {
      elements[which] = await d.page.evaluate(() => document.getElementsByTagName("*").length);
      await d.close();
    }
    return { out, elements };
  } finally {
    await browser.close();
  }
}

// The same in WebKitGTK: both pages served over HTTP on 127.0.0.1 with a
// bridge script put first into their head, each in a bare WebKitGTK window
// under WebKitWebDriver.
async function webkitFigures(oldDir, bare) {
  const { Driver, waitFor } = await import("../tests/shell/harness.mjs");
  const bridge =
    `window.__benchSnapshot = ${JSON.stringify(benchSnapshot())};\n` +
    `(${plainBridge})();\n(${benchBridge})();\n`;
  const dirs = { old: oldDir, new: path.resolve(here, "../public") };
  const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css" };
  const server = http.createServer((req, res) => {
    const [, which, name] = req.url.split("/");
    let body;
    if (which === "bridge.js") body = bridge;
    else if (dirs[which] && ["index.html", "app.js", "style.css"].includes(name)) {
      body = fs.readFileSync(path.join(dirs[which], name), "utf8");
      if (name === "index.html") body = body.replace("<head>", '<head><script src="/bridge.js"></script>');
    }
    if (body === undefined) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": types[path.extname(req.url)] || types[".js"] }).end(body);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const sessions = [];
  try {
    const run = {};
    for (const which of ["old", "new"]) {
      const driver = await Driver.start({ env: process.env });
      const s = await driver.newSession(bare, { args: ["--automation", `${base}/${which}/index.html`] });
      sessions.push({ driver, s });
      await waitFor(
        `the ${which} page's rows`,
        () => s.execute(`return document.querySelectorAll('#gamesList .game-item').length > 0;`),
        { timeout: 300000, interval: 200 },
      );
      run[which] = (fn, arg) =>
        s.executeAsync(
          `const done = arguments[arguments.length - 1];
           Promise.resolve((${fn})(arguments[0])).then(done, (e) => done(String(e)));`,
          arg,
        );
    }
    return { out: await measureBoth(run) };
  } finally {
    for (const { driver, s } of sessions) {
      await s.close().catch(() => {});
      await driver.stop();
    }
    server.close();
  }
}

// The shell's bridge as a page outside the shell sees it: answers like the
// back end's (favourites toggled, everything else null).
function plainBridge() {
  const favorites = [];
  window.__test = { snapshot: window.__benchSnapshot };
  window.__SHELL__ = {
    core: {
      invoke: (cmd, args) => {
        if (cmd === "toggle_favorite") {
          const i = favorites.indexOf(args.appid);
          if (i >= 0) favorites.splice(i, 1);
          else favorites.push(args.appid);
          return Promise.resolve(favorites.slice());
        }
        if (cmd === "get_status") return Promise.resolve(JSON.parse(JSON.stringify(window.__test.snapshot)));
        return Promise.resolve(null);
      },
      convertFileSrc: (p) => "asset://localhost/" + encodeURIComponent(p),
    },
  };
}

// exec -> first contentful paint, under WebKitWebDriver, of the program and
// of a bare WebKitGTK window, started alternately.
async function paintFigures() {
  if (!canWebKit) return { skipped: `needs an X display and ${bare} (linux build with TW_BUILD_BENCH)` };
  const { buildPaths, Driver, Sandbox, waitFor } = await import("../tests/shell/harness.mjs");
  const build = buildPaths(buildDir);
  const runs = Number(process.env.TW_RUNS || 5);
  const clockTick = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
  const bootTime = Number(/^btime (\d+)$/m.exec(fs.readFileSync("/proc/stat", "utf8"))[1]);
  const startedAt = (pid) => {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return (bootTime + Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]) / clockTick) * 1000;
  };
  const box = await Sandbox.create(build);
  // exec -> first paint, and its part from the page's navigation start on.
  const times = { app: [], bare: [] };
  const pageParts = { app: [], bare: [] };
  try {
    for (let i = 0; i < runs; i++) {
      for (const [which, exe] of [
        ["app", build.exe],
        ["bare", bare],
      ]) {
        const driver = await Driver.start({ env: box.env() });
        const s = await driver.newSession(exe, { args: which === "bare" ? ["--automation"] : [] });
        const t0 = startedAt(s.pid);
        const paint = await waitFor("the first paint", () =>
          s.execute(`const e = performance.getEntriesByName('first-contentful-paint')[0];
            return e ? { at: performance.timeOrigin + e.startTime, sinceNavigation: e.startTime } : null;`),
        );
        times[which].push(paint.at - t0);
        pageParts[which].push(paint.sinceNavigation);
        await s.close().catch(() => {});
        await driver.stop();
      }
    }
  } finally {
    await box.cleanup();
  }
  return { times, pageParts, runs };
}

const f = (x) => x.toFixed(2).padStart(9);
const KINDS = {
  layout: "to layout",
  wall: "to next frame",
  busy: "to next frame, busy part",
};
function table(title, out, kinds) {
  console.log(title);
  for (const kind of kinds) {
    console.log(`  ${KINDS[kind]}`);
    console.log(`    ${"action".padEnd(28)}  old (${OLD})        new     old/new`);
    for (const [name, m] of Object.entries(out[kind])) {
      const o = median(m.old);
      const n = median(m.new);
      console.log(`    ${LABELS[name].padEnd(28)}${f(o)}  ${f(n)}  ${(o / n).toFixed(1).padStart(7)}x`);
    }
  }
}

const buildDir = process.env.TW_BUILD_DIR || path.resolve(here, "../build/linux");
const bare = path.join(buildDir, "bench/bench_bare_webview");
const canWebKit = !!process.env.DISPLAY && fs.existsSync(bare);
const oldDir = checkOut(OLD);
try {
  const answer = Buffer.byteLength(JSON.stringify(benchSnapshot()));
  console.log(`get_status answer with the list: ${(answer / 1e6).toFixed(2)} MB of JSON; load average ${os.loadavg().map((x) => x.toFixed(2)).join(" ")}`);
  if (PARTS.includes("chromium")) {
    const chromium = await chromiumFigures(oldDir);
    table(
      `Console page, ${N} games, 1120 x 760, headless Chromium; medians of ${REPS} after ${WARM_UP} unrecorded (ms)`,
      chromium.out,
      ["layout", "wall", "busy"],
    );
    console.log(`  elements in the document:   ${String(chromium.elements.old).padStart(9)}  ${String(chromium.elements.new).padStart(9)}`);
  }
  if (PARTS.includes("webkit") && canWebKit) {
    const webkit = await webkitFigures(oldDir, bare);
    // The wall figure here waits for the display's next frame (60 Hz).
    table(`The same in WebKitGTK (bench_bare_webview under WebKitWebDriver)`, webkit.out, ["layout", "busy"]);
  } else if (PARTS.includes("webkit")) {
    console.log(`WebKitGTK figures: skipped (needs an X display and ${bare})`);
  }
} finally {
  fs.rmSync(oldDir, { recursive: true, force: true });
}

const paint = PARTS.includes("paint") ? await paintFigures() : { skipped: "not asked for" };
if (paint.skipped) {
  console.log(`exec -> first contentful paint: skipped (${paint.skipped})`);
} else {
  const a = median(paint.times.app);
  const b = median(paint.times.bare);
  console.log(`exec -> first contentful paint, WebKitGTK under WebKitWebDriver, medians of ${paint.runs} starts (ms)`);
  console.log(`  Tarn Wick window: ${a.toFixed(0)}   bare WebKitGTK window: ${b.toFixed(0)}   ratio ${(a / b).toFixed(2)}x`);
  const pa = median(paint.pageParts.app);
  const pb = median(paint.pageParts.bare);
  console.log(`  of which navigation start -> first paint: ${pa.toFixed(0)} and ${pb.toFixed(0)}   ratio ${(pa / pb).toFixed(2)}x`);
  console.log(`  (all starts: app ${paint.times.app.map((x) => x.toFixed(0)).join(" ")}; bare ${paint.times.bare.map((x) => x.toFixed(0)).join(" ")})`);
}
