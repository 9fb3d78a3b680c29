// Console page with a large library (10,000 games by default) in headless
// Chromium with the browser's real clock. Side by side in one run:
//  - polls that leave the list alone (the normal case, once a second),
//  - polls whose library size changes every time (each one redraws the list),
//  - a search keystroke that redraws every row.
// Poll costs are the renderer's main-thread script, style and layout time
// (Chrome's performance metrics) divided by the number of polls in a window;
// the scripted bridge's own JSON copy of the snapshot is measured apart.
// Run: (cd tests/page && npm ci) && node bench/page_render.mjs
import { launchBrowser, openPage, game, T0 } from "../tests/page/harness.mjs";

const N = Number(process.env.TW_BENCH_GAMES || 10000);
const WINDOW_MS = Number(process.env.TW_BENCH_WINDOW_MS || 6000);

const library = Array.from({ length: N }, (_, i) =>
  game(10 + i * 10, `Game ${i} 游戏 ${i % 97}`, {
    installed: i % 3 !== 0,
    icon: i % 4 === 0 ? "" : `/home/u/.steam/steam/appcache/librarycache/${10 + i * 10}/library_600x900.jpg`,
  }),
);
const logs = Array.from({ length: 120 }, (_, i) => ({ time: T0 - (120 - i) * 1000, message: `已开始挂机 AppID ${i}` }));

// Counts get_status calls; in "alternate" mode every answer drops or restores
// the library's last game, so that every poll redraws the list.
function pollHooks() {
  window.__pollCount = 0;
  window.__alternate = false;
  const core = window.__SHELL__.core;
  const inner = core.invoke;
  core.invoke = (cmd, args) => {
    if (cmd === "get_status") {
      window.__pollCount++;
      if (window.__alternate) {
        return inner(cmd, args).then((s) => {
          if (window.__pollCount % 2) s.games.pop();
          return s;
        });
      }
    }
    return inner(cmd, args);
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function metrics(cdp) {
  return Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
}

async function perPoll(d, cdp) {
  const polls0 = await d.page.evaluate(() => window.__pollCount);
  const a = await metrics(cdp);
  await new Promise((r) => setTimeout(r, WINDOW_MS));
  const b = await metrics(cdp);
  const polls = (await d.page.evaluate(() => window.__pollCount)) - polls0;
  const ms = (k) => ((b[k] - a[k]) * 1000) / polls;
  return { polls, script: ms("ScriptDuration"), layout: ms("LayoutDuration") + ms("RecalcStyleDuration"), task: ms("TaskDuration") };
}

const browser = await launchBrowser();
try {
  const d = await openPage(browser, {
    snapshot: { games: library, selected: [10, 20], idling: true, idleStartedAt: Date.now(), idleApps: library.slice(0, 2), logs },
    clock: false,
    initScript: pollHooks,
  });
  await d.page.locator(`#gamesList .game-item >> nth=${N - 1}`).waitFor({ state: "attached" });
  const cdp = await d.context.newCDPSession(d.page);
  await cdp.send("Performance.enable");

  const quiet = await perPoll(d, cdp);
  await d.page.evaluate(() => (window.__alternate = true));
  const redraw = await perPoll(d, cdp);
  await d.page.evaluate(() => (window.__alternate = false));

  const search = [];
  for (let r = 0; r < 7; r++) {
    search.push(
      await d.page.evaluate((v) => {
        const input = document.getElementById("searchInput");
        input.value = v;
        const t0 = performance.now();
        input.dispatchEvent(new Event("input"));
        void document.body.offsetHeight; // include style and layout
        return performance.now() - t0;
      }, r % 2 ? "" : "游戏"),
    );
  }
  const copy = [];
  for (let r = 0; r < 7; r++) {
    copy.push(
      await d.page.evaluate(() => {
        const t0 = performance.now();
        JSON.parse(JSON.stringify(window.__test.snapshot));
        return performance.now() - t0;
      }),
    );
  }
  const nodes = await d.page.evaluate(() => document.getElementsByTagName("*").length);
  const f = (x) => x.toFixed(1).padStart(7);
  console.log(`games: ${N}; ms per poll over ${WINDOW_MS / 1000} s windows (${quiet.polls} and ${redraw.polls} polls)`);
  console.log(`                                 script  style+layout  all main-thread tasks`);
  console.log(`  poll, list left alone:        ${f(quiet.script)}  ${f(quiet.layout)}      ${f(quiet.task)}`);
  console.log(`  poll, list redrawn:           ${f(redraw.script)}  ${f(redraw.layout)}      ${f(redraw.task)}`);
  console.log(`  ratio redrawn / left alone:   ${f(redraw.script / quiet.script)}x ${f(redraw.layout / quiet.layout)}x     ${f(redraw.task / quiet.task)}x`);
  console.log(`  search keystroke, all rows redrawn (script+style+layout, median of 7): ${median(search).toFixed(1)} ms`);
  console.log(`  scripted bridge's JSON copy of one snapshot (median of 7): ${median(copy).toFixed(1)} ms`);
  console.log(`  elements in the document: ${nodes}`);
  await d.close();
} finally {
  await browser.close();
}
