// Loads the console page in headless Chromium (Debian's /usr/bin/chromium,
// driven by playwright-core) with a scripted shell bridge that records every
// command call and answers snapshots that the test sets. The browser's clock
// is under the test's control: no test waits for real seconds.
import assert from "node:assert/strict";
import { before, after } from "node:test";
import { chromium } from "playwright-core";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const PUBLIC_DIR = process.env.TW_PAGE_DIR || path.resolve(here, "../../public");
const ORIGIN = "http://tarn.test";

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// A fixed wall-clock start (local time 10:00:00 in Shanghai).
export const T0 = Date.parse("2024-05-01T10:00:00+08:00");

// extraArgs: further switches for this launch (benchmarks).
export async function launchBrowser(extraArgs = []) {
  // Playwright gives each launch a new, empty profile directory.
  return chromium.launch({
    executablePath: process.env.TW_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
  });
}

const CONTENT_TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css" };

// Runs in the page before its own script: the scripted bridge.
function installBridge(cfg) {
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  // Calls survive a reload of the page (the tests look at what was sent
  // while the page went away).
  const kept = JSON.parse(sessionStorage.getItem("tw-test-calls") || "[]");
  const t = {
    calls: kept,
    snapshot: cfg.snapshot,
    statusMode: cfg.statusMode || "answer", // "answer" | "fail" | "hold"
    heldStatus: [],
    answers: cfg.answers || {},
    held: {},
    favorites: (cfg.favorites || []).slice(),
    converted: [],
  };
  window.__test = t;
  // Answers every held get_status, oldest first, with the given snapshots.
  t.releaseStatus = (snapshots) => {
    const waiting = t.heldStatus.splice(0);
    waiting.forEach((resolve, i) => resolve(clone(snapshots[i] ?? snapshots[snapshots.length - 1])));
  };
  t.release = (cmd, outcome) => {
    const h = t.held[cmd];
    delete t.held[cmd];
    if (outcome && "reject" in outcome) h.reject(outcome.reject);
    else h.resolve(outcome ? outcome.value : null);
  };
  const record = (call) => {
    t.calls.push(call);
    sessionStorage.setItem("tw-test-calls", JSON.stringify(t.calls));
  };
  // Like the back end: a snapshot with a gamesRevision leaves the list out
  // for a page that holds that revision.
  const status = (args) => {
    const s = clone(t.snapshot);
    if (typeof s.gamesRevision === "number" && args && args.gamesRevision === s.gamesRevision) delete s.games;
    return s;
  };
  const invoke = (cmd, args) => {
    record({ cmd, args: clone(args) });
    if (cmd === "get_status") {
      if (t.statusMode === "fail") return Promise.reject(new Error("bridge down"));
      if (t.statusMode === "hold") return new Promise((resolve) => t.heldStatus.push(resolve));
      return Promise.resolve(status(args));
    }
    const a = t.answers[cmd];
    if (a && a.hold) return new Promise((resolve, reject) => (t.held[cmd] = { resolve, reject }));
    if (a && "rejectWithError" in a) return Promise.reject(new Error(a.rejectWithError));
    if (a && "reject" in a) return Promise.reject(a.reject);
    if (a && "value" in a) return Promise.resolve(clone(a.value));
    if (cmd === "toggle_favorite") {
      // Behaves like the back end: first match removed, else appended.
      const i = t.favorites.indexOf(args.appid);
      if (i >= 0) t.favorites.splice(i, 1);
      else t.favorites.push(args.appid);
      return Promise.resolve(t.favorites.slice());
    }
    return Promise.resolve(null);
  };
  const convertFileSrc = (p) => {
    if (cfg.convert === "throw") throw new Error("not allowed");
    t.converted.push(p);
    return "asset://localhost/" + encodeURIComponent(p);
  };
  if (cfg.bridge === "public" || cfg.bridge === "both") {
    window.__SHELL__ = { core: { invoke, convertFileSrc } };
  }
  if (cfg.bridge === "internal" || cfg.bridge === "both") {
    const internalInvoke = (cmd, args) => {
      record({ cmd, args: clone(args), via: "internal" });
      return Promise.resolve(cmd === "get_status" ? clone(t.snapshot) : null);
    };
    window.__SHELL_INTERNALS__ = {
      invoke: cfg.bridge === "both" ? internalInvoke : invoke,
      convertFileSrc: cfg.convert === "missing" ? undefined : convertFileSrc,
    };
  }
  if (cfg.bridge === "public" && cfg.convert === "missing") delete window.__SHELL__.core.convertFileSrc;
}

// A snapshot with the back end's start values, overridden by `fields`.
export function snapshot(fields = {}) {
  return {
    logged_in: false,
    status: "offline",
    personaName: null,
    idling: false,
    guard: null,
    games: [],
    selected: [],
    hasRefreshToken: false,
    savedAccount: null,
    autoIdle: false,
    heartbeatCount: 0,
    idleApps: [],
    idleStartedAt: 0,
    lastHeartbeat: 0,
    steamRunning: true,
    steamPath: "/home/u/.steam/steam",
    idleError: null,
    favorites: [],
    logs: [],
    ...fields,
  };
}

export function game(appid, name, fields = {}) {
  return { appid, name, icon: "", playtimeForever: 0, installed: true, ...fields };
}

/**
 * Opens the page. Options:
 *  snapshot   fields of the snapshot that get_status answers (the rest keep
 *             the back end's start values, with Steam running)
 *  bridge     "public" (default), "internal", "both" or "none" (preview mode)
 *  convert    undefined, "throw" or "missing"
 *  answers    per command: {value}, {reject}, {rejectWithError} or {hold: true}
 *  favorites  the scripted back end's favourites list for toggle_favorite
 *  initScript a further script that runs after the bridge is installed
 *  clock      false keeps the browser's real clock (benchmarks)
 *  dir        the folder of the page's files (default: public/)
 *  viewport   { width, height } (default 1280 x 900)
 *  locale     the browser's locale (default zh-CN)
 *  loadTimeout ms to wait for the page's load event (default 30000)
 *  statusMode "answer" (default), "fail" or "hold" (get_status never settles
 *             until releaseStatus)
 */
export async function openPage(browser, opts = {}) {
  const context = await browser.newContext({
    locale: opts.locale ?? "zh-CN",
    timezoneId: "Asia/Shanghai",
    viewport: opts.viewport ?? { width: 1280, height: 900 },
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  const dialogs = [];
  page.on("dialog", async (d) => {
    dialogs.push({ type: d.type(), message: d.message() });
    await d.dismiss();
  });
  await page.route(`${ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    const name = url.pathname.replace(/^\/+/, "") || "index.html";
    try {
      const body = await readFile(path.join(opts.dir ?? PUBLIC_DIR, name));
      await route.fulfill({ status: 200, contentType: CONTENT_TYPES[path.extname(name)] || "application/octet-stream", body });
    } catch {
      await route.fulfill({ status: 404, body: "" });
    }
  });
  // Covers and anything else stay off the network.
  await page.route(/^(?!http:\/\/tarn\.test\/)/, (route) => route.abort());
  // Installed clocks run in real time until paused: pause at T0 so that only
  // runFor moves time and fires timers. The clock starts a minute early, so
  // that a slow machine cannot pass T0 before the pause.
  if (opts.clock !== false) {
    await page.clock.install({ time: T0 - 60000 });
    await page.clock.pauseAt(T0);
  }
  const cfg = {
    snapshot: snapshot(opts.snapshot),
    bridge: opts.bridge ?? "public",
    convert: opts.convert,
    answers: opts.answers ?? {},
    favorites: opts.favorites ?? [],
    statusMode: opts.statusMode,
  };
  await page.addInitScript(installBridge, cfg);
  if (opts.initScript) await page.addInitScript(opts.initScript);
  await page.goto(`${ORIGIN}/index.html`, { timeout: opts.loadTimeout ?? 30000 });
  await settle(page);
  return new PageDriver(page, context, dialogs, errors);
}

// One round trip to the page: every promise callback that the last task
// queued has run by then (the bridge answers without real I/O).
async function settle(page) {
  await page.evaluate(() => 0);
}

export class PageDriver {
  constructor(page, context, dialogs, errors) {
    this.page = page;
    this.context = context;
    this.dialogs = dialogs;
    this.errors = errors;
  }
  async close() {
    await this.context.close();
  }
  // Moves the page's clock forward, running the timers that fall due.
  async tick(ms) {
    await this.page.clock.runFor(ms);
    await settle(this.page);
  }
  async settle() {
    await settle(this.page);
  }
  async setSnapshot(fields) {
    await this.page.evaluate((s) => (window.__test.snapshot = s), snapshot(fields));
  }
  // Sets the snapshot and lets one poll (1000 ms) apply it.
  async pollWith(fields) {
    await this.setSnapshot(fields);
    await this.tick(1000);
  }
  async calls(cmd) {
    const all = await this.page.evaluate(() => window.__test.calls);
    return cmd ? all.filter((c) => c.cmd === cmd) : all;
  }
  // The calls that act: everything but the page's reads.
  async commandCalls() {
    const reads = new Set(["get_status", "get_settings", "get_playtime", "uninstall_info"]);
    return (await this.calls()).filter((c) => !reads.has(c.cmd));
  }
  async text(selector) {
    return this.page.locator(selector).innerText();
  }
  async textContent(selector) {
    return this.page.locator(selector).textContent();
  }
  async display(selector) {
    return this.page.locator(selector).evaluate((e) => getComputedStyle(e).display);
  }
  async visible(selector) {
    return this.page.locator(selector).isVisible();
  }
  // AppIDs of the rows in the list, in order.
  async rowIds() {
    return this.page.$$eval("#gamesList .game-item", (rows) => rows.map((r) => Number(r.dataset.appid)));
  }
  async emptyLine() {
    const empty = this.page.locator("#gamesList .empty");
    return (await empty.count()) ? empty.innerText() : null;
  }
  // Whether a row shows its game as ticked (the option's selected state).
  async ticked(appid) {
    return (await this.row(appid).getAttribute("aria-selected")) === "true";
  }
  row(appid) {
    return this.page.locator(`#gamesList .game-item[data-appid="${appid}"]`);
  }
  async click(selector) {
    await this.page.locator(selector).click();
    await settle(this.page);
  }
  async type(selector, text) {
    await this.page.locator(selector).fill(text);
    await settle(this.page);
  }
  async press(key) {
    await this.page.keyboard.press(key);
    await settle(this.page);
  }
  // What has the focus: its id, else its class and the row's AppID.
  async focused() {
    return this.page.evaluate(() => {
      const a = document.activeElement;
      if (!a || a === document.body) return "body";
      if (a.id) return "#" + a.id;
      const row = a.closest(".game-item");
      return "." + a.className.split(" ")[0] + (row ? "@" + row.dataset.appid : "");
    });
  }
  async setStatusMode(mode) {
    await this.page.evaluate((m) => (window.__test.statusMode = m), mode);
  }
  async releaseStatus(snapshots) {
    await this.page.evaluate((list) => window.__test.releaseStatus(list), snapshots.map((f) => snapshot(f)));
    await settle(this.page);
  }
  async release(cmd, outcome) {
    await this.page.evaluate(([c, o]) => window.__test.release(c, o), [cmd, outcome]);
    await settle(this.page);
  }
}

// Opens the page, runs fn with its driver, checks that the page raised no
// script error and closes it.
export async function withPage(browser, opts, fn) {
  const d = await openPage(browser, opts);
  try {
    await fn(d);
    assert.deepEqual(
      d.errors.map((e) => String(e)),
      [],
      "the page raised no script error",
    );
  } finally {
    await d.close();
  }
}

// One browser for a test file (launched before its tests, closed after
// them); the answer opens pages in it like withPage.
export function pageSuite() {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return (opts, fn) => withPage(browser, opts, fn);
}

// A library of n games: AppIDs 10, 20, ... named "Game <i>".
export function bigLibrary(n) {
  return Array.from({ length: n }, (_, i) =>
    game(10 + i * 10, `Game ${i}`, {
      installed: i % 3 !== 0,
      icon: i % 4 === 0 ? "" : `/steam/appcache/librarycache/${10 + i * 10}/library_600x900.jpg`,
    }),
  );
}
