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

test("goals and the schedule follow a switch of language: filter, rows, the goal dialog and its errors, the schedule's windows", async () => {
  // Progress texts come from the back end, in its language; these are
  // written without Chinese so that no Chinese is left in English.
  const goals = {
    games: {
      20: { targetHours: 20, maxIdleMinutes: 0, progress: "12.3 / 20", fraction: 0.615, reached: false },
      30: { targetHours: 0, maxIdleMinutes: 90, progress: "90 / 90", fraction: 1, reached: true },
    },
  };
  const windows = [
    { days: [1, 2, 3, 4, 5], start: "18:00", end: "02:00" },
    { days: [6, 7], start: "09:00", end: "12:00" },
  ];
  const settings = { ...SETTINGS, scheduleEnabled: true, scheduleWindows: windows };
  const snapshot = { games: LIBRARY, goalsRevision: 1 };
  await withPage(
    {
      locale: "en-US",
      snapshot,
      answers: {
        get_goals: { value: goals },
        get_settings: { value: { ...settings, language: "system", uiLanguage: "zh-CN" } },
        set_settings: { value: { ...settings, language: "en", uiLanguage: "en" } },
      },
    },
    async (d) => {
      await d.tick(1000);
      const win = (i) => d.page.locator(".schedule-window").nth(i);
      const days = (i) => win(i).locator(".day-toggle").evaluateAll((bs) => bs.map((b) => [b.textContent, b.getAttribute("aria-label")]));
      await d.click("#settingsBtn");
      assert.deepEqual((await days(0))[0], ["一", "周一"]);
      // A wrong time in the second window: its error, kept across the switch.
      await win(1).locator("[data-part=end]").fill("25:00");
      await win(1).locator("[data-part=end]").dispatchEvent("change");
      await d.settle();
      assert.equal(await win(1).locator(".schedule-note").textContent(), "结束时间应写成 时:分，例如 23:30");
      await win(1).locator("[data-part=start]").focus();

      await d.page.selectOption("#setLanguage", "en");
      await d.settle();
      assert.deepEqual(await days(0), [
        ["Mon", "Monday"], ["Tue", "Tuesday"], ["Wed", "Wednesday"], ["Thu", "Thursday"],
        ["Fri", "Friday"], ["Sat", "Saturday"], ["Sun", "Sunday"],
      ]);
      assert.equal(await win(0).getAttribute("aria-label"), "Time slot 1");
      assert.equal(await win(0).locator(".schedule-to").textContent(), " to ");
      assert.equal(await win(1).locator(".schedule-remove").textContent(), "Remove");
      assert.equal(await win(1).locator(".schedule-remove").getAttribute("aria-label"), "Remove time slot 2");
      assert.equal(await win(1).locator("[data-part=start]").getAttribute("aria-label"), "Time slot 2 start");
      assert.equal(await win(0).locator(".schedule-note").textContent(), "Runs past midnight: ends at 02:00 the next day");
      // The user's edit and the focus stay; the error is English now.
      assert.equal(await win(1).locator("[data-part=end]").inputValue(), "25:00");
      assert.equal(await win(1).locator(".schedule-note").textContent(), "Write the end time as hours:minutes, e.g. 23:30");
      assert.equal(await d.page.evaluate(() => document.activeElement.dataset.part), "start");
      assert.equal(await d.textContent("#scheduleTitle"), "Idle on a schedule");
      assert.equal(await d.textContent("#scheduleAdd"), "+ Add time slot");
      assert.deepEqual(await chineseLeft(d.page), []);
      await d.click("#settingsClose");

      // The goals filter and the rows' goals.
      assert.equal(await d.textContent("#goalFilterBtn"), "◎ Games with goals");
      await d.click("#goalFilterBtn");
      assert.equal(await d.textContent("#goalFilterBtn"), "◉ Games with goals");
      assert.deepEqual(await d.rowIds(), [20, 30]);
      assert.equal(await d.row(20).getAttribute("aria-label"), "Beta, AppID 20, Installed, goal 12.3 / 20");
      assert.equal(await d.row(30).getAttribute("aria-label"), "Gamma, AppID 30, Not installed, goal reached 90 / 90");
      assert.equal(await d.row(30).locator(".game-goal").textContent(), "✓ Reached 90 / 90");

      // The goal dialog, open with an error, when a poll brings Chinese back.
      await d.row(20).click({ button: "right" });
      await d.click('#rowMenu [data-action="goal"]');
      assert.equal(await d.textContent("#goalTitle"), "Set goal");
      assert.equal(await d.text("#goalProgress"), "Progress: 12.3 / 20");
      await d.page.fill("#goalHours", "-1");
      await d.click("#goalSave");
      assert.equal(await d.text("#goalHoursError"), "The play-time target (hours) must be a number from 0 to 1000000");
      assert.deepEqual(await chineseLeft(d.page), []);

      await d.pollWith({ ...snapshot, uiLanguage: "zh-CN" });
      assert.equal(await d.textContent("#goalTitle"), "设置目标");
      assert.equal(await d.text("#goalProgress"), "当前进度：12.3 / 20");
      assert.equal(await d.text("#goalHoursError"), "目标游戏时长（小时）必须是 0 到 1000000 之间的数");
      assert.equal(await d.page.inputValue("#goalHours"), "-1");
      assert.equal(await d.visible("#goalMinutesError"), false);
      assert.equal(await d.textContent("#goalFilterBtn"), "◉ 有目标的游戏");
      assert.equal(await d.row(30).locator(".game-goal").textContent(), "✓ 已达成 90 / 90");
      assert.deepEqual((await days(1)).at(-1), ["日", "周日"]);
      assert.equal(await win(1).locator(".schedule-note").textContent(), "结束时间应写成 时:分，例如 23:30");
    },
  );
});
