// The console page with a large library (10,000 games by default): this
// page beside an earlier one (by default the page before the virtual list,
// commit 880305a; TW_BENCH_OLD names another commit), measured side by side
// in one run, in headless Chromium with the real clock. Both pages are open
// at once and every repeat measures the old page and then the new one, so
// that both see the same machine load. Figures are medians in ms:
//   - one search keystroke: input event -> list replaced and laid out
//   - star click: click -> toggle_favorite answered -> list redrawn, laid out
//   - "全选": click -> list redrawn and laid out
//   - ticking a row: click -> row ticked and laid out
//   - a poll while the library is unchanged: the page's own poll function,
//     with an answer parsed from JSON text as the shell's bridge delivers it
//     (the old page gets the whole list every time, as it asks for it; this
//     page names the revision it holds and gets the answer without the list)
// and, when a Linux build and an X display are at hand (run under
// dbus-run-session and xvfb-run), exec -> first contentful paint of the real
// window beside a bare WebKitGTK window with a minimal page
// (bench_bare_webview), started alternately under WebKitWebDriver.
//
// Run: (cd tests/page && npm ci) && \
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" node bench/page_render.mjs
// TW_BENCH_GAMES, TW_BENCH_REPS, TW_RUNS (window starts), TW_BUILD_DIR.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { launchBrowser, openPage, bigLibrary, T0 } from "../tests/page/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const N = Number(process.env.TW_BENCH_GAMES || 10000);
const REPS = Number(process.env.TW_BENCH_REPS || 15);
const WARM_UP = 4; // unrecorded rounds per action first (compiled code, caches)
const OLD = process.env.TW_BENCH_OLD || "880305a";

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
  window.__row = (k) => document.querySelectorAll("#gamesList .game-item")[k];
}

// One measured action per name: runs in the page, answers ms.
const ACTIONS = {
  search: (d, r) =>
    d.page.evaluate((v) => {
      const input = document.getElementById("searchInput");
      return window.__time(() => {
        input.value = v;
        input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText" }));
      });
    }, ["1", "12", "123", "12", "1", "", "9", "99", ""][r % 9]),
  star: (d) => d.page.evaluate(() => window.__time(() => window.__row(2).querySelector(".fav-btn").click())),
  selectAll: async (d) => {
    const ms = await d.page.evaluate(() => window.__time(() => document.getElementById("selectAllBtn").click()));
    await d.page.evaluate(() => document.getElementById("selectNoneBtn").click());
    return ms;
  },
  tick: (d) => d.page.evaluate(() => window.__time(() => window.__row(3).querySelector(".game-name").click())),
  poll: (d) => d.page.evaluate(() => window.__time(() => window.__poll())),
};

const LABELS = {
  search: "one search keystroke",
  star: "star click",
  selectAll: "全选 (select all)",
  tick: "ticking a row",
  poll: "a poll, library unchanged",
};

async function pageFigures() {
  const library = bigLibrary(N);
  const logs = Array.from({ length: 120 }, (_, i) => ({ time: T0 + i * 1000, message: `已开始挂机 AppID ${i}` }));
  const snapshot = {
    games: library,
    selected: [20, 30],
    favorites: [10],
    idling: true,
    idleStartedAt: Date.now(),
    idleApps: library.slice(1, 3),
    heartbeatCount: 5,
    logs,
  };
  const oldDir = checkOut(OLD);
  const browser = await launchBrowser();
  try {
    const open = (dir) =>
      openPage(browser, {
        snapshot,
        clock: false,
        dir,
        initScript: benchBridge,
        viewport: { width: 1120, height: 760 },
        loadTimeout: 300000,
      });
    const pages = { old: await open(oldDir), new: await open(undefined) };
    for (const d of Object.values(pages)) {
      // The first poll draws the library; a few more settle everything.
      for (let i = 0; i < 4; i++) await ACTIONS.poll(d);
      await d.page.locator("#gamesList .game-item").first().waitFor();
    }
    const out = {};
    for (const name of Object.keys(ACTIONS)) {
      out[name] = { old: [], new: [] };
      for (let r = -WARM_UP; r < REPS; r++) {
        for (const which of ["old", "new"]) {
          const ms = await ACTIONS[name](pages[which], r + WARM_UP);
          if (r >= 0) out[name][which].push(ms);
        }
      }
    }
    const elements = {};
    for (const [which, d] of Object.entries(pages)) {
      elements[which] = await d.page.evaluate(() => document.getElementsByTagName("*").length);
      await d.close();
    }
    return { out, elements };
  } finally {
    await browser.close();
    fs.rmSync(oldDir, { recursive: true, force: true });
  }
}

// exec -> first contentful paint, under WebKitWebDriver, of the program and
// of a bare WebKitGTK window, started alternately.
async function paintFigures() {
  const buildDir = process.env.TW_BUILD_DIR || path.resolve(here, "../build/linux");
  const bare = path.join(buildDir, "bench/bench_bare_webview");
  if (!process.env.DISPLAY || !fs.existsSync(bare)) {
    return { skipped: `needs an X display and ${path.relative(process.cwd(), bare)} (linux build with TW_BUILD_BENCH)` };
  }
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

const { out, elements } = await pageFigures();
const f = (x) => x.toFixed(2).padStart(9);
console.log(`Console page, ${N} games, 1120 x 760, headless Chromium; medians of ${REPS} after ${WARM_UP} unrecorded (ms)`);
console.log(`  ${"action".padEnd(28)}  old (${OLD})        new     old/new`);
for (const [name, m] of Object.entries(out)) {
  const o = median(m.old);
  const n = median(m.new);
  console.log(`  ${LABELS[name].padEnd(28)}${f(o)}  ${f(n)}  ${(o / n).toFixed(1).padStart(7)}x`);
}
console.log(`  elements in the document:   ${String(elements.old).padStart(9)}  ${String(elements.new).padStart(9)}`);

const paint = await paintFigures();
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
