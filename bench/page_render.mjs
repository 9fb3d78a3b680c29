// The console page with a large library (10,000 games by default): this
// page beside an earlier one (by default the page before the virtual list,
// commit 880305a; TW_BENCH_OLD names another commit), measured side by side
// in one run, with the real clock, first in headless Chromium (normal frame
// rate, vsync on), then in WebKitGTK (each page in a bare WebKitGTK window,
// bench_bare_webview, under WebKitWebDriver). Both pages are open at once and
// every repeat measures the old page and then the new one, so that both see
// the same machine load; the load average is printed beside every figure.
//
// The benchmark drives the pages only through what they show and what they
// ask of the shell: the DOM (element ids, rows, the sort selector) and the
// bridge (window.__SHELL__.core.invoke), whose answers it scripts. Both
// pages are served over HTTP on 127.0.0.1 from their own files (every file
// of the page's folder, modules included), with the bridge script put first
// into their head. The library is as large as a real one of that size:
// cover paths under a home folder, names of 6 to 40 characters in Latin and
// CJK script, play times and last-played dates, the run log full.
//
// Each measurement runs in the page and gives three figures, defined alike
// in both browsers (medians in ms):
//   - to layout: from the event to the page's work done and the document
//     laid out (layout forced at once);
//   - to next frame: from the event to the task after the next frame that
//     shows it (style, layout and paint done), waits included;
//   - busy: the main thread's work inside that interval: the part to layout
//     plus the frame's own work (from the frame's start to its end), without
//     the wait for the frame to begin.
// Every measurement starts on a painted page, and after every measurement
// the page is left to draw and fall idle before the other page is measured.
// A figure below the page clock's step (WebKitGTK 1 ms, Chromium 0.1 ms) is
// printed as "< step", with no ratio.
//   - one search keystroke: input event -> list replaced
//   - star click: click -> toggle_favorite answered -> list redrawn
//   - "全选": click -> list redrawn
//   - ticking a row: click -> row ticked
//   - a poll while the library is unchanged: the page's get_status call
//     answered (JSON text parsed, as the shell's bridge delivers it; a page
//     that names the revision it holds gets the answer without the list) ->
//     answer drawn
//   - one counter's text changed (the floor: the least that a frame shows)
//   - ticking and polling eight times in one measurement (to layout only),
//     for a figure above the clock's step
//   - a search keystroke ("" -> "e", most of the library matching) in each
//     sort order (library, play time, last played, name), every order in
//     every repeat, with the ratio of each order to the library order; only
//     on a page with the sort selector (the old page's keystroke is in the
//     first line); measured first
// Last, the real window's first contentful paint beside the bare window's
// (WebKitGTK under WebKitWebDriver, started alternately): the whole start
// (exec -> first paint) and its part from the page's navigation start, with
// the two-game sandbox and with a Steam folder of 10,000 games with covers
// (bench_steam_folder), and, for the program, exec -> the list's first rows
// drawn (polled every 25 ms).
//
// Repeats are bounded by time: the measuring takes about TW_BENCH_MINUTES
// (default 4) minutes, shared out among the parts and their actions (page loads
// included); every action is measured at least 3 times (after its
// unrecorded warm-up, cut short on a slow action) unless that would take
// more than twice its share, and at most TW_BENCH_REPS times; the tables
// print the number of repeats. Page loads, window starts and the least
// number of repeats come on top: on 2 processors at a load average of 20 to
// 35, the whole run took 11 minutes with 5 minutes given, hence the default.
//
// Run: (cd tests/page && npm ci) && cmake --build build/linux --target tarn_wick bench_bare_webview \
//        bench_steam_folder tw_fake_steam fake_steam_api && \
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" node bench/page_render.mjs
// TW_BENCH_GAMES, TW_BENCH_REPS (default 15), TW_BENCH_WARM_UP (default 2),
// TW_BENCH_MINUTES, TW_RUNS (window starts, default 5), TW_BUILD_DIR;
// TW_BENCH_PARTS chooses among chromium, webkit and paint (default all),
// TW_BENCH_ACTIONS among the actions below (default all).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { launchBrowser, game, snapshot, T0 } from "../tests/page/harness.mjs";

// No accessibility bus for the browsers (as in the shell and end-to-end
// tests): its traffic would dominate every DOM change.
process.env.NO_AT_BRIDGE ??= "1";

const here = path.dirname(fileURLToPath(import.meta.url));
const N = Number(process.env.TW_BENCH_GAMES || 10000);
const REPS = Number(process.env.TW_BENCH_REPS || 15);
const MIN_REPS = 3;
const WARM_UP = Number(process.env.TW_BENCH_WARM_UP ?? 2); // unrecorded rounds per action first
const MINUTES = Number(process.env.TW_BENCH_MINUTES || 4);
const OLD = process.env.TW_BENCH_OLD || "880305a";
const PARTS = (process.env.TW_BENCH_PARTS || "chromium,webkit,paint").split(",");
const ONLY = process.env.TW_BENCH_ACTIONS ? process.env.TW_BENCH_ACTIONS.split(",") : null;
// Shares of the run's time.
const SHARE = { chromium: 0.3, webkit: 0.45, paint: 0.25 };

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const load1 = () => os.loadavg()[0].toFixed(1);
// A figure whose load average rose above 2 while it was measured comes from
// a busy machine: its line is marked, and the ratio is not the page's own.
const LOADED = 2;
const busy = (loads) => (loads.some((l) => Number(l) > LOADED) ? `  ! load > ${LOADED}` : "");

// The old page's files (everything under public/ at that commit), in a
// temporary folder.
function checkOut(rev) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tw-page-old-"));
  const files = execFileSync("git", ["ls-tree", "-r", "--name-only", rev, "--", "public"], {
    cwd: path.resolve(here, ".."),
    encoding: "utf8",
  })
    .split("\n")
    .filter(Boolean);
  for (const f of files) {
    const text = execFileSync("git", ["show", `${rev}:${f}`], { cwd: here, maxBuffer: 1 << 26 });
    const to = path.join(dir, path.relative("public", f));
    fs.mkdirSync(path.dirname(to), { recursive: true });
    fs.writeFileSync(to, text);
  }
  return dir;
}

// Runs in each page before its own scripts: the shell's bridge as the page
// sees it, answering like the back end (favourites toggled, settings kept,
// play time from the library), plus the benchmark's timers.
function benchBridge() {
  const data = window.__benchData;
  const favorites = data.snapshot.favorites.slice();
  let settings = {
    startWithSystem: false,
    startHidden: false,
    resume: false,
    stopAfterMinutes: 0,
    stopAtHours: 0,
    sort: "library",
    trayAvailable: true,
  };
  // get_status answers, parsed from JSON text encoded once (the back end
  // keeps its encoded list too). A page that names the revision of the list
  // it holds gets the answer without the list once it holds revision 1.
  const { games, ...rest } = data.snapshot;
  const texts = {
    plain: JSON.stringify(data.snapshot),
    withList: JSON.stringify({ ...data.snapshot, gamesRevision: 1 }),
    withoutList: JSON.stringify({ ...rest, gamesRevision: 1 }),
  };
  const statusText = (args) => {
    if (!args || !("gamesRevision" in args)) return texts.plain;
    return args.gamesRevision === 1 ? texts.withoutList : texts.withList;
  };
  // Once the benchmark holds the polls, the page's get_status calls wait
  // here until a measured poll answers one.
  let holding = false;
  const held = [];
  const invoke = (cmd, args) => {
    switch (cmd) {
      case "get_status":
        if (holding) return new Promise((resolve) => held.push({ resolve, text: statusText(args) }));
        return Promise.resolve(JSON.parse(statusText(args)));
      case "toggle_favorite": {
        const i = favorites.indexOf(args.appid);
        if (i >= 0) favorites.splice(i, 1);
        else favorites.push(args.appid);
        return Promise.resolve(favorites.slice());
      }
      case "get_settings":
        return Promise.resolve({ ...settings });
      case "set_settings":
        settings = { ...settings, ...(args && args.settings) };
        return Promise.resolve({ ...settings });
      case "get_playtime":
        return Promise.resolve(JSON.parse(JSON.stringify(data.playtime)));
      default:
        return Promise.resolve(null);
    }
  };
  window.__SHELL__ = {
    core: { invoke, convertFileSrc: (p) => "asset://localhost/" + encodeURIComponent(p) },
  };

  // The page's one-second timers (its poll, however it schedules it), so
  // that a measured poll need not wait for the next second: the benchmark
  // fires them itself, and the get_status call they make is held.
  const ticking = new Map();
  const real = {
    setInterval: window.setInterval.bind(window),
    setTimeout: window.setTimeout.bind(window),
    clearInterval: window.clearInterval.bind(window),
    clearTimeout: window.clearTimeout.bind(window),
  };
  window.setInterval = (fn, ms, ...a) => {
    const id = real.setInterval(fn, ms, ...a);
    if (Number(ms) === 1000 && typeof fn === "function") ticking.set(id, { fn, a, once: false });
    return id;
  };
  window.setTimeout = (fn, ms, ...a) => {
    if (Number(ms) !== 1000 || typeof fn !== "function") return real.setTimeout(fn, ms, ...a);
    const id = real.setTimeout(
      (...x) => {
        ticking.delete(id);
        fn(...x);
      },
      ms,
      ...a,
    );
    ticking.set(id, { fn, a, once: true });
    return id;
  };
  window.clearInterval = (id) => {
    ticking.delete(id);
    real.clearInterval(id);
  };
  window.clearTimeout = (id) => {
    ticking.delete(id);
    real.clearTimeout(id);
  };

  const turns = async () => {
    for (let i = 0; i < 10; i++) await null;
  };
  window.__holdPolls = () => {
    holding = true;
  };
  // A held get_status call: the newest (older ones are dropped unanswered,
  // as if still on their way); fires the page's one-second timers when none
  // is held, and waits for the page's own second when that makes none.
  const nextCall = async () => {
    if (held.length === 0) {
      for (const [id, t] of [...ticking]) {
        if (t.once) {
          ticking.delete(id);
          real.clearTimeout(id);
        }
        t.fn(...t.a);
      }
      await turns();
    }
    for (let waited = 0; held.length === 0 && waited < 3000; waited += 20) {
      await new Promise((r) => real.setTimeout(r, 20));
    }
    if (held.length === 0) throw new Error("the page made no get_status call");
    const call = held.pop();
    held.length = 0;
    return call;
  };
  // One poll: the held call answered, the answer handled.
  window.__poll = async () => {
    const call = await nextCall();
    return () => call.resolve(JSON.parse(call.text));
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
  // fn() is the event; prepare() (untimed) may answer the event to run.
  // Starts after a frame, so that nothing earlier is left to draw; answers
  // { layout, frame, busy } (see the file's header).
  window.__measure = async (prepare, withFrame = true) => {
    if (withFrame) await frame();
    const fn = await prepare();
    const t0 = performance.now();
    await fn();
    await turns();
    void document.body.offsetHeight;
    const laidOut = performance.now();
    if (!withFrame) return { layout: laidOut - t0 };
    const { begun, done } = await frame();
    return { layout: laidOut - t0, frame: done - t0, busy: laidOut - t0 + (done - begun) };
  };
  // Waits until this page has drawn what it changed and is idle, so that
  // none of its work runs on into the other page's measurement.
  window.__quiet = () =>
    new Promise((resolve) =>
      requestAnimationFrame(() =>
        requestAnimationFrame(() =>
          window.requestIdleCallback ? requestIdleCallback(resolve, { timeout: 1000 }) : real.setTimeout(resolve, 50),
        ),
      ),
    );
  // The smallest step of the page's clock, in ms.
  // At least 50 ticks seen (on a busy machine the thread may be off the
  // processor for many of them), at most for 2 s.
  window.__clockStep = () => {
    let step = Infinity;
    let last = performance.now();
    const end = last + 2000;
    for (let t = last, seen = 0; seen < 50 && t < end; t = performance.now()) {
      if (t !== last) {
        step = Math.min(step, t - last);
        last = t;
        seen++;
      }
    }
    return step;
  };
  window.__rows = () => document.querySelectorAll("#gamesList .game-item");
  // Sets the list's order through the sort selector, as a user does; false
  // when the page has none or does not offer the order.
  window.__sortBy = async (order) => {
    const select = document.getElementById("sortSelect");
    if (!select || ![...select.options].some((o) => o.value === order)) return false;
    if (select.value !== order) {
      select.value = order;
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await turns();
    }
    return true;
  };
  window.__search = (v) => {
    const input = document.getElementById("searchInput");
    input.value = v;
    input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText" }));
  };
}

// The measured actions: functions that run in the page and answer the
// figures of window.__measure; the argument for repeat r.
const SEARCHES = ["1", "12", "123", "12", "1", "", "9", "99", ""];
const ACTIONS = {
  search: {
    fn: ([v]) => window.__measure(() => () => window.__search(v)),
    arg: (r) => SEARCHES[r % SEARCHES.length],
  },
  star: {
    fn: () =>
      window.__measure(() => {
        const row = window.__rows()[2];
        const star = row.querySelector(".fav-btn") || row.querySelector('[aria-label*="收藏"], [title*="收藏"]');
        return () => star.click();
      }),
  },
  selectAll: {
    fn: async () => {
      const ms = await window.__measure(() => () => document.getElementById("selectAllBtn").click());
      document.getElementById("selectNoneBtn").click();
      return ms;
    },
  },
  tick: {
    fn: () =>
      window.__measure(() => {
        const row = window.__rows()[3];
        const name = row.querySelector(".game-name") || row;
        return () => name.click();
      }),
  },
  poll: { fn: () => window.__measure(() => window.__poll()) },
  // The browser's own floor: one short text outside the list changed (the
  // badge's dot stays), the least that a frame can show.
  touch: {
    fn: () =>
      window.__measure(() => {
        const t = document.getElementById("statHeartbeat");
        return () => (t.firstChild.data = t.firstChild.data === "5" ? "6" : "5");
      }),
  },
  // The two short actions again, eight times over in one measurement, per
  // action, to layout only: a single one is close to the clock's step.
  tick8: {
    fn: async () => {
      const m = await window.__measure(
        () => () => {
          for (let k = 0; k < 8; k++) {
            const row = window.__rows()[k];
            (row.querySelector(".game-name") || row).click();
            void document.body.offsetHeight;
          }
        },
        false,
      );
      return { layout: m.layout / 8 };
    },
  },
  poll8: {
    fn: async () => {
      let total = 0;
      for (let k = 0; k < 8; k++) total += (await window.__measure(() => window.__poll(), false)).layout;
      return { layout: total / 8 };
    },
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
const ORDERS = ["library", "playtime", "last_played", "name"];
// The keystroke timed in every sort order: from an empty box to a letter
// that most names hold, so that most of the library is filtered (and, where
// a keystroke sorts, sorted) and drawn.
const SORT_SEARCH = ["", "e"];
const ORDER_LABELS = {
  library: "library order",
  playtime: "play time",
  last_played: "last played",
  name: "name",
};

// A library like a real one of n games, the same in every run: AppIDs
// rising in irregular steps, names of 10 to 40 characters (Latin words)
// or 6 to 20 (mostly CJK words), most games with a cover in Steam's cache
// under a home folder, a third of them installed, most with play time and
// a last-played date.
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
  const games = [];
  const apps = {};
  for (let i = 0; i < n; i++) {
    appid += 10 * (1 + rand(60));
    const played = rand(5) > 0;
    const minutes = played ? rand(30000) : 0;
    games.push(
      game(appid, name(), {
        installed: rand(3) === 0,
        playtimeForever: minutes,
        icon: rand(20) < 3 ? "" : `/home/lin/.local/share/Steam/appcache/librarycache/${appid}/library_600x900.jpg`,
      }),
    );
    if (played) apps[String(appid)] = { minutes, lastPlayed: 1500000000 + rand(200000000) };
  }
  return { games, playtime: { readAt: T0, apps } };
}

// The snapshot both pages poll: the library, two ticked games, idling with
// two games, the run log full (120 entries); and the play time.
function benchData() {
  const { games: library, playtime } = realLibrary(N);
  const logs = Array.from({ length: 120 }, (_, i) => {
    const app = library[(i * 37) % library.length];
    const message = i % 3 === 0 ? `已开始挂机 AppID ${app.appid}` : i % 3 === 1 ? `读取到 ${N} 个游戏` : `AppID ${app.appid} 挂机进程已退出: 退出码 0`;
    return { time: T0 + i * 1000, message };
  });
  return {
    snapshot: snapshot({
      games: library,
      selected: [library[2].appid, library[3].appid],
      favorites: [library[1].appid],
      idling: true,
      idleStartedAt: Date.now(),
      idleApps: library.slice(1, 3),
      heartbeatCount: 5,
      logs,
    }),
    playtime,
  };
}

// Both pages over HTTP on 127.0.0.1: /old/... and /new/... from their
// folders, /bridge.js first in each page's head.
async function servePages(oldDir) {
  const bridge = `window.__benchData = ${JSON.stringify(benchData())};\n(${benchBridge})();\n`;
  const dirs = { old: oldDir, new: path.resolve(here, "../public") };
  const types = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript",
    ".mjs": "text/javascript",
    ".css": "text/css",
    ".json": "application/json",
    ".svg": "image/svg+xml",
    ".png": "image/png",
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const [, which, ...rest] = url.pathname.split("/");
    let body;
    if (which === "bridge.js") body = bridge;
    else if (dirs[which]) {
      const file = path.resolve(dirs[which], decodeURIComponent(rest.join("/")) || "index.html");
      if (file.startsWith(dirs[which] + path.sep) && fs.existsSync(file) && fs.statSync(file).isFile()) {
        body = fs.readFileSync(file);
        if (path.basename(file) === "index.html") {
          body = String(body).replace("<head>", '<head><script src="/bridge.js"></script>');
        }
      }
    }
    if (body === undefined) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": types[path.extname(url.pathname)] || types[".js"] }).end(body);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// Repeats bounded by a time slot of ms: r < 0 are warm-up rounds. Warm-up
// ends early once a quarter of the slot is spent (none when the part's time
// is already spent); recorded repeats go on
// until the slot is spent (at least MIN_REPS), and stop after twice the
// slot whatever their number (an action of many seconds; the tables print
// the number of repeats).
function bounded(ms) {
  const start = performance.now();
  return {
    // The next round: r itself, or 0 when warm-up ends early, or null to
    // stop.
    next(r) {
      const spent = performance.now() - start;
      if (r < 0) return spent < ms / 4 ? r : 0;
      if (r === 0) return 0;
      return (r < MIN_REPS ? spent < 2 * ms : spent < ms) ? r : null;
    },
  };
}

// Old and new page side by side, every repeat both pages in turn, bounded
// by `budgetMs` for the whole part: per action its warm-up, then repeats
// until its share of the time is spent (at least MIN_REPS, at most REPS).
// The figures: per action and page the lists of layout, frame and busy ms,
// the load average at its start and end.
async function measureBoth(run, budgetMs) {
  const end = performance.now() + budgetMs;
  const names = Object.keys(ACTIONS).filter((n) => !ONLY || ONLY.includes(n));
  const sortsWanted = !ONLY || ONLY.includes("sorts");
  const out = { actions: {}, sorts: null };
  // The sort orders first, with two slots' time.
  if (sortsWanted) out.sorts = await measureSorts(run, performance.now() + (2 * (end - performance.now())) / (names.length + 2));
  const slots = names.length;
  for (const [k, name] of names.entries()) {
    const action = ACTIONS[name];
    const repeats = bounded((end - performance.now()) / (slots - k));
    const m = { old: [], new: [], load: [load1()] };
    for (let r = -WARM_UP; r < REPS; r++) {
      r = repeats.next(r);
      if (r === null) break;
      for (const which of ["old", "new"]) {
        const got = await run[which](action.fn, [action.arg ? action.arg(r + WARM_UP) : null]);
        await run[which](() => window.__quiet());
        if (r >= 0) m[which].push(got);
      }
    }
    m.load.push(load1());
    out.actions[name] = m;
    // The next action starts on the whole list.
    for (const which of ["old", "new"]) {
      await run[which](async () => {
        if (document.getElementById("searchInput").value === "") return;
        window.__search("");
        await window.__quiet();
      });
    }
  }
  return out;
}

// A search keystroke in each sort order, every order in every repeat, each
// prepared (untimed) with the order chosen and the empty search box.
async function measureSorts(run, end) {
  const has = {};
  for (const which of ["old", "new"]) {
    has[which] = {};
    for (const order of ORDERS) has[which][order] = await run[which]((o) => window.__sortBy(o), order);
  }
  const m = { has, load: [load1()] };
  for (const which of ["old", "new"]) m[which] = Object.fromEntries(ORDERS.map((o) => [o, []]));
  const repeats = bounded(end - performance.now());
  for (let r = -WARM_UP; r < REPS; r++) {
    // One warm-up round at least (a round is cheap).
    r = r === -1 ? r : repeats.next(r);
    if (r === null) break;
    const [from, to] = SORT_SEARCH;
    // Each round begins with another order.
    const k = (r + ORDERS.length * WARM_UP) % ORDERS.length;
    for (const order of [...ORDERS.slice(k), ...ORDERS.slice(0, k)]) {
      for (const which of ["old", "new"]) {
        if (!has[which][order]) continue;
        const got = await run[which](
          ([o, a, b]) =>
            window.__measure(async () => {
              await window.__sortBy(o);
              window.__search(a);
              await window.__quiet();
              return () => window.__search(b);
            }),
          [order, from, to],
        );
        await run[which](() => window.__quiet());
        if (r >= 0) m[which][order].push(got);
      }
    }
  }
  for (const which of ["old", "new"]) {
    await run[which](async () => {
      await window.__sortBy("library");
      window.__search("");
      await window.__quiet();
    });
  }
  m.load.push(load1());
  return m;
}

// Headless Chromium at its normal frame rate (vsync and the frame-rate
// limit on), each page in its own context.
async function chromiumFigures(site, budgetMs) {
  const started = performance.now();
  const browser = await launchBrowser(["--run-all-compositor-stages-before-draw"]);
  try {
    const run = {};
    const pages = {};
    for (const which of ["old", "new"]) {
      const context = await browser.newContext({
        locale: "zh-CN",
        timezoneId: "Asia/Shanghai",
        viewport: { width: 1120, height: 760 },
      });
      const page = await context.newPage();
      await page.route(/^(?!http:\/\/127\.0\.0\.1)/, (route) => route.abort());
      await page.goto(`${site.base}/${which}/index.html`, { timeout: 300000 });
      await page.waitForFunction(() => window.__rows().length > 0, null, { timeout: 300000 });
      await page.evaluate(() => window.__holdPolls());
      pages[which] = { page, context };
      run[which] = (fn, arg) => page.evaluate(fn, arg);
    }
    const step = Number((await run.new(() => window.__clockStep())).toPrecision(2));
    const out = await measureBoth(run, budgetMs - (performance.now() - started));
    const elements = {};
    for (const [which, p] of Object.entries(pages)) {
      elements[which] = await p.page.evaluate(() => document.getElementsByTagName("*").length);
      await p.context.close();
    }
    return { out, elements, step };
  } finally {
    await browser.close();
  }
}

// The same in WebKitGTK: each page in a bare WebKitGTK window under
// WebKitWebDriver, with the driver's script limit at 10 minutes or the
// part's time, whichever is longer.
const SCRIPT_LIMIT_MS = 600000;
async function webkitFigures(site, budgetMs) {
  const { Driver, waitFor } = await import("../tests/shell/harness.mjs");
  const sessions = [];
  const started = performance.now();
  try {
    const run = {};
    for (const which of ["old", "new"]) {
      const driver = await Driver.start({ env: process.env });
      const s = await driver.newSession(bare, { args: ["--automation", `${site.base}/${which}/index.html`] });
      sessions.push({ driver, s });
      // The limit only guards against a page that never answers: on a busy
      // machine one measurement of the old page can outlast the part's
      // whole share (select all took over 108 s at a load average of 30).
      await s.cmd("POST", "/timeouts", { script: Math.max(SCRIPT_LIMIT_MS, Math.round(budgetMs)) });
      await waitFor(`the ${which} page's rows`, () => s.execute(`return window.__rows().length > 0;`), {
        timeout: 300000,
        interval: 200,
      });
      await s.execute(`window.__holdPolls();`);
      run[which] = async (fn, arg) => {
        const got = await s.executeAsync(
          `const done = arguments[arguments.length - 1];
           Promise.resolve((${fn})(arguments[0])).then((v) => done({ v }), (e) => done({ e: String(e) }));`,
          arg,
        );
        if (got && "e" in got) throw new Error(`in the ${which} page: ${got.e}`);
        return got ? got.v : got;
      };
    }
    const step = Number((await run.new(() => window.__clockStep())).toPrecision(2));
    const out = await measureBoth(run, budgetMs - (performance.now() - started));
    return { out, step };
  } finally {
    for (const { driver, s } of sessions) {
      await s.close().catch(() => {});
      await driver.stop();
    }
  }
}

// exec -> first contentful paint, under WebKitWebDriver, of the program and
// of a bare WebKitGTK window, started alternately; with the sandbox's two
// games and with a Steam folder of N games with covers.
async function paintFigures(budgetMs) {
  if (!canWebKit) return { skipped: `needs an X display and ${bare} (linux build with TW_BUILD_BENCH)` };
  const { buildPaths, Driver, Sandbox, waitFor } = await import("../tests/shell/harness.mjs");
  const build = buildPaths(buildDir);
  const steamFolder = path.join(buildDir, "bench/bench_steam_folder");
  const runs = Number(process.env.TW_RUNS || 5);
  const clockTick = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;
  const bootTime = Number(/^btime (\d+)$/m.exec(fs.readFileSync("/proc/stat", "utf8"))[1]);
  const startedAt = (pid) => {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return (bootTime + Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]) / clockTick) * 1000;
  };
  const libraries = [{ name: "the sandbox (2 games)", games: 0 }];
  if (fs.existsSync(steamFolder)) libraries.push({ name: `${N} games with covers`, games: N });
  const end = performance.now() + budgetMs;
  const out = [];
  for (const [k, lib] of libraries.entries()) {
    const stop = performance.now() + (end - performance.now()) / (libraries.length - k);
    const box = await Sandbox.create(build);
    const fig = { name: lib.name, whole: { app: [], bare: [] }, page: { app: [], bare: [] }, rows: [], load: [load1()] };
    try {
      if (lib.games) execFileSync(steamFolder, [box.steamDir, String(lib.games)]);
      for (let i = 0; i < runs; i++) {
        if (i >= 3 && performance.now() > stop) break;
        for (const [which, exe] of [
          ["app", build.exe],
          ["bare", bare],
        ]) {
          const driver = await Driver.start({ env: box.env() });
          const s = await driver.newSession(exe, { args: which === "bare" ? ["--automation"] : [] });
          const t0 = startedAt(s.pid);
          const paint = await waitFor(
            "the first paint",
            () =>
              s.execute(`const e = performance.getEntriesByName('first-contentful-paint')[0];
                return e ? { at: performance.timeOrigin + e.startTime, sinceNavigation: e.startTime } : null;`),
            { timeout: 120000 },
          );
          fig.whole[which].push(paint.at - t0);
          fig.page[which].push(paint.sinceNavigation);
          if (which === "app") {
            const at = await waitFor(
              "the list's rows",
              () =>
                s.execute(`return document.querySelector('#gamesList .game-item')
                  ? performance.timeOrigin + performance.now() : null;`),
              { timeout: 120000, interval: 25 },
            );
            fig.rows.push(at - t0);
          }
          await s.close().catch(() => {});
          await driver.stop();
        }
      }
    } finally {
      await box.cleanup();
    }
    fig.load.push(load1());
    out.push(fig);
  }
  return { libraries: out };
}

// A figure and its ratio, "< step" below the clock's step.
const fmt = (x, step) => (x < step ? `< ${step} ms`.padStart(10) : x.toFixed(2).padStart(10));
const ratio = (a, b, step) => (a < step || b < step ? "—".padStart(9) : `${(a / b).toFixed(2)}x`.padStart(9));

function table(title, result, kinds) {
  const { out, step } = result;
  console.log(title);
  for (const kind of kinds) {
    console.log(`  ${KINDS[kind]}`);
    console.log(`    ${"action".padEnd(28)}${`old (${OLD})`.padStart(10)}${"new".padStart(10)}     old/new  repeats  load`);
    for (const [name, m] of Object.entries(out.actions)) {
      if (!(kind in (m.new[0] || {}))) continue;
      const o = median(m.old.map((x) => x[kind]));
      const n = median(m.new.map((x) => x[kind]));
      console.log(
        `    ${LABELS[name].padEnd(28)}${fmt(o, step)}${fmt(n, step)}${ratio(o, n, step)}  ${String(m.new.length).padStart(7)}  ${m.load.join("-")}${busy(m.load)}`,
      );
    }
  }
  const s = out.sorts;
  if (!s) return;
  console.log(`  one search keystroke ("" -> "${SORT_SEARCH[1]}") in each sort order (each order's ratio to the library order; target at most 1.2x)`);
  for (const kind of kinds) {
    console.log(`    ${KINDS[kind]}`);
    const base = {};
    for (const which of ["old", "new"]) base[which] = s.has[which].library ? median(s[which].library.map((x) => x[kind])) : NaN;
    for (const order of ORDERS) {
      const cells = ["old", "new"].map((which) => {
        if (!s.has[which][order]) return `${"—".padStart(10)}${"".padStart(9)}`;
        const v = median(s[which][order].map((x) => x[kind]));
        return `${fmt(v, step)}${order === "library" ? "".padStart(9) : ratio(v, base[which], step)}`;
      });
      console.log(`      ${ORDER_LABELS[order].padEnd(16)} old ${cells[0]}   new ${cells[1]}`);
    }
  }
  console.log(`    (${s.new.library.length} repeats; load ${s.load.join("-")}${busy(s.load)})`);
}

const KINDS = {
  layout: "to layout",
  frame: "to next frame",
  busy: "to next frame, main thread busy",
};

const buildDir = process.env.TW_BUILD_DIR || path.resolve(here, "../build/linux");
const bare = path.join(buildDir, "bench/bench_bare_webview");
const canWebKit = !!process.env.DISPLAY && fs.existsSync(bare);
const runStart = performance.now();
const minutesSince = (t) => ((performance.now() - t) / 60000).toFixed(1);
const budget = (part) => MINUTES * 60000 * SHARE[part];
const oldDir = checkOut(OLD);
const site = await servePages(oldDir);
try {
  const answer = Buffer.byteLength(JSON.stringify(benchData().snapshot));
  console.log(
    `get_status answer with the list: ${(answer / 1e6).toFixed(2)} MB of JSON; ${os.cpus().length} processors; ` +
      `load average ${os.loadavg().map((x) => x.toFixed(2)).join(" ")}; a line marked "! load > ${LOADED}" was measured ` +
      `on a busy machine (load average above ${LOADED} at its start or end): its ratio is not to be taken as the page's own`,
  );
  if (PARTS.includes("chromium")) {
    const chromium = await chromiumFigures(site, budget("chromium"));
    table(
      `Console page, ${N} games, 1120 x 760, headless Chromium (normal frame rate); clock step ${chromium.step} ms; ` +
        `medians after ${WARM_UP} unrecorded (ms); ${minutesSince(runStart)} min so far`,
      chromium,
      ["layout", "frame", "busy"],
    );
    console.log(`  elements in the document:   ${String(chromium.elements.old).padStart(10)}${String(chromium.elements.new).padStart(10)}`);
  }
  if (PARTS.includes("webkit") && canWebKit) {
    const webkit = await webkitFigures(site, budget("webkit"));
    table(
      `The same in WebKitGTK (bench_bare_webview under WebKitWebDriver, 60 Hz display); clock step ${webkit.step} ms; ` +
        `${minutesSince(runStart)} min so far`,
      webkit,
      ["layout", "frame", "busy"],
    );
  } else if (PARTS.includes("webkit")) {
    console.log(`WebKitGTK figures: skipped (needs an X display and ${bare})`);
  }
} finally {
  site.close();
  fs.rmSync(oldDir, { recursive: true, force: true });
}

if (PARTS.includes("paint")) {
  const left = MINUTES * 60000 - (performance.now() - runStart);
  const paint = await paintFigures(Math.max(left, 60000));
  if (paint.skipped) {
    console.log(`first contentful paint: skipped (${paint.skipped})`);
  } else {
    console.log(`First contentful paint, WebKitGTK under WebKitWebDriver, the program's window beside a bare WebKitGTK window (medians, ms)`);
    for (const fig of paint.libraries) {
      const line = (what, part) => {
        const a = median(fig[part].app);
        const b = median(fig[part].bare);
        console.log(`    ${what.padEnd(40)}${a.toFixed(0).padStart(7)}${b.toFixed(0).padStart(7)}   ${(a / b).toFixed(2)}x`);
      };
      console.log(`  ${fig.name}: ${fig.whole.app.length} starts each, load ${fig.load.join("-")}${busy(fig.load)}`);
      console.log(`    ${"".padEnd(40)}${"window".padStart(7)}${"bare".padStart(7)}   ratio`);
      line("exec -> first paint", "whole");
      line("navigation start -> first paint", "page");
      console.log(`    ${"exec -> the list's first rows drawn".padEnd(40)}${median(fig.rows).toFixed(0).padStart(7)}`);
      console.log(
        `    (all starts: window ${fig.whole.app.map((x) => x.toFixed(0)).join(" ")}; bare ${fig.whole.bare.map((x) => x.toFixed(0)).join(" ")})`,
      );
    }
  }
}
console.log(`whole run: ${((performance.now() - runStart) / 60000).toFixed(1)} min; load average ${os.loadavg().map((x) => x.toFixed(2)).join(" ")}`);
