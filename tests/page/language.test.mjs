// The page in English beside Chinese: the language that the back end names
// (get_settings, set_settings, get_status) rules every text, the document's
// language, fonts and formats; the settings dialog switches it at once,
// without a reload; back in Chinese the page reads exactly as before.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, game, T0 } from "./harness.mjs";

const withPage = pageSuite();

const SETTINGS = { startWithSystem: false, startHidden: false, resume: false, stopAfterMinutes: 0, stopAtHours: 0, sort: "library", trayAvailable: true };
const LIBRARY = [game(10, "Alpha", { playtimeForever: 90 }), game(20, "Beta"), game(30, "Gamma", { installed: false })];
const LOGS = [{ time: T0 - 5000, message: "开始挂机：Alpha" }];

// Texts in Chinese script anywhere in the document (hidden dialogs and the
// menu included, and the title, placeholder and aria-label attributes),
// outside the run log, whose lines keep the language they were written in.
// The language choice names itself in both languages.
function chineseLeft(page) {
  return page.evaluate(() => {
    const han = /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/;
    const allowed = new Set(["语言 / Language", "简体中文"]);
    const found = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const value = node.data.trim();
      if (han.test(value) && !allowed.has(value) && !node.parentElement.closest("#logList")) found.push(value);
    }
    for (const el of document.querySelectorAll("[title], [placeholder], [aria-label]")) {
      for (const name of ["title", "placeholder", "aria-label"]) {
        const value = el.getAttribute(name);
        if (value && han.test(value)) found.push(`${name}=${value}`);
      }
    }
    if (han.test(document.title)) found.push(document.title);
    return found;
  });
}

test("English from the start: every text, the document's language, its fonts, clock and counts", async () => {
  await withPage(
    {
      locale: "en-US",
      snapshot: {
        games: LIBRARY,
        selected: [10],
        idling: true,
        idleApps: [{ appid: 10, name: "Alpha" }],
        idleStartedAt: T0 - 3722000,
        heartbeatCount: 12345,
        lastHeartbeat: T0 - 5000,
        logs: LOGS,
        idleError: "Steam refused AppID 20",
      },
      answers: { get_settings: { value: { ...SETTINGS, language: "en", uiLanguage: "en" } } },
    },
    async (d) => {
      await d.tick(1000);
      assert.equal(await d.page.getAttribute("html", "lang"), "en");
      assert.equal(await d.page.title(), "Tarn Wick · Play Time Console");
      const font = await d.page.$eval("body", (b) => getComputedStyle(b).fontFamily);
      assert.match(font, /^"Segoe UI", "Noto Sans", "DejaVu Sans"/, "a Latin font first");
      const shown = [
        ["#steamBadgeText", "Steam ready"],
        ["#gamesCount", "3 games (2 installed)"],
        ["#selectedCount", "1 selected"],
        ["#statusTitle", "Idling"],
        ["#statDuration", "01:02:03"],
        ["#statHeartbeat", "12,345"],
        ["#stopBtn", "■ Stop idling"],
        ['#gamesList .game-item[data-appid="30"] .tag-notinstalled', "Not installed"],
        ['#gamesList .game-item[data-appid="10"] .game-playtime', "1.5 h played"],
        ["#idleError", "Steam refused AppID 20"],
      ];
      for (const [selector, want] of shown) assert.equal(await d.textContent(selector), want, selector);
      assert.match(await d.textContent("#statLastHb"), /^9:59:55\sAM$/, "the system's 12-hour clock");
      assert.match(await d.textContent("#logList .log-time"), /^9:59:55\sAM$/);
      assert.equal(
        await d.row(10).getAttribute("aria-label"),
        "Alpha, AppID 10, Installed, idling, 1.5 h played",
      );
      assert.deepEqual(await chineseLeft(d.page), []);
      // Texts made on demand: the empty list and the alert of a start
      // with nothing ticked.
      await d.type("#searchInput", "zzz");
      assert.equal(await d.emptyLine(), "No matching games");
      await d.click("#favFilterBtn");
      assert.equal(await d.textContent("#favFilterBtn"), "★ Favourites");
      assert.equal(await d.emptyLine(), "No favourites yet: click ☆ beside a game");
    },
  );
});

test("the settings dialog switches the language at once without a reload; a switch made elsewhere shows at the next poll", async () => {
  const snapshot = { games: LIBRARY, selected: [20], lastHeartbeat: T0 - 5000, logs: LOGS, steamRunning: false };
  await withPage(
    {
      locale: "en-US",
      snapshot,
      answers: {
        get_settings: { value: { ...SETTINGS, language: "system", uiLanguage: "zh-CN" } },
        set_settings: { value: { ...SETTINGS, language: "en", uiLanguage: "en" } },
      },
    },
    async (d) => {
      await d.tick(1000);
      const chinese = await d.page.evaluate(() => document.body.innerText);
      assert.match(chinese, /共 3 个游戏（已安装 2）/);
      assert.equal(await d.textContent("#statLastHb"), "09:59:55");
      await d.page.evaluate(() => (window.__samePage = true));

      await d.click("#settingsBtn");
      assert.equal(await d.page.inputValue("#setLanguage"), "system");
      await d.page.selectOption("#setLanguage", "en");
      await d.settle();
      assert.deepEqual((await d.calls("set_settings")).map((c) => c.args), [{ settings: { language: "en" } }]);
      // The open dialog itself is English now, its choice kept.
      assert.equal(await d.textContent("#settingsTitle"), "Settings");
      assert.equal(await d.textContent("#settingsClose"), "Done");
      assert.equal(await d.page.inputValue("#setLanguage"), "en");
      await d.click("#settingsClose");

      assert.equal(await d.page.evaluate(() => window.__samePage), true, "no reload");
      assert.equal(await d.page.getAttribute("html", "lang"), "en");
      assert.equal(await d.textContent("#gamesCount"), "3 games (2 installed)");
      assert.equal(await d.textContent("#steamBadgeText"), "Steam not running");
      assert.equal(await d.textContent("#selectedCount"), "1 selected");
      assert.equal(await d.row(20).getAttribute("aria-label"), "Beta, AppID 20, Installed");
      assert.match(await d.textContent("#statLastHb"), /^9:59:55\sAM$/);
      // A log line keeps the language it was written in; its time follows.
      assert.match(await d.text("#logList"), /^9:59:55\sAM\s*开始挂机：Alpha$/);
      assert.deepEqual(await chineseLeft(d.page), []);

      // A language that this page does not know changes nothing.
      await d.pollWith({ ...snapshot, uiLanguage: "fr" });
      assert.equal(await d.page.getAttribute("html", "lang"), "en");
      // Chosen elsewhere (the tray): the next poll brings Chinese back,
      // every text as it was.
      await d.pollWith({ ...snapshot, uiLanguage: "zh-CN" });
      assert.equal(await d.page.getAttribute("html", "lang"), "zh-CN");
      assert.equal(await d.page.evaluate(() => document.body.innerText), chinese);
      assert.equal(await d.page.getAttribute("#searchInput", "placeholder"), "搜索游戏名称 / AppID");
      assert.equal(await d.page.title(), "Tarn Wick · 挂时长控制台");
    },
  );
});
