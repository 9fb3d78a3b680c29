// The page's parts beyond the library: play time in each row, the sort
// choice that the program remembers, when the figures were read, and the
// settings dialog that sends each change at once.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, withPage as withPageIn, game, T0 } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

function withPage(opts, fn) {
  return withPageIn(browser, opts, fn);
}

const SETTINGS = {
  startWithSystem: false,
  startHidden: false,
  resume: false,
  stopAfterMinutes: 0,
  stopAtHours: 0,
  sort: "library",
};

const LIBRARY = [
  game(10, "Beta", { playtimeForever: 750 }),
  game(20, "alpha", { playtimeForever: 0 }),
  game(30, "Gamma", { playtimeForever: 3 }),
  game(40, "delta", { playtimeForever: 6000 }),
];

const PLAYTIME = {
  readAt: T0,
  apps: { 10: { minutes: 750, lastPlayed: 100 }, 30: { minutes: 3, lastPlayed: 300 }, 40: { minutes: 6000, lastPlayed: 200 } },
};

test("each row shows its play time in hours, nothing for a game never played", async () => {
  await withPage({ snapshot: { games: LIBRARY } }, async (d) => {
    const played = (id) => d.row(id).locator(".game-playtime").textContent();
    assert.equal(await played(10), "已玩 12.5 小时");
    assert.equal(await played(20), "");
    assert.equal(await played(30), "已玩 0.1 小时", "a few minutes still show");
    assert.equal(await played(40), "已玩 100 小时");
  });
});

test("the sort choice orders the list, is remembered and starts from the saved one", async () => {
  await withPage(
    {
      snapshot: { games: LIBRARY },
      answers: {
        get_settings: { value: { ...SETTINGS, sort: "playtime" } },
        get_playtime: { value: PLAYTIME },
      },
    },
    async (d) => {
      assert.equal(await d.page.inputValue("#sortSelect"), "playtime");
      assert.deepEqual(await d.rowIds(), [40, 10, 30, 20]);
      assert.equal(await d.text("#playtimeInfo"), "游戏时长读取于 10:00:00");

      await d.page.selectOption("#sortSelect", "name");
      await d.settle();
      assert.deepEqual(await d.rowIds(), [20, 10, 40, 30]);
      assert.deepEqual(await d.calls("set_settings"), [{ cmd: "set_settings", args: { settings: { sort: "name" } } }]);

      await d.page.selectOption("#sortSelect", "last_played");
      await d.settle();
      assert.deepEqual((await d.rowIds()).slice(0, 3), [30, 40, 10]);

      await d.page.selectOption("#sortSelect", "library");
      await d.settle();
      assert.deepEqual(await d.rowIds(), [10, 20, 30, 40]);
      // The search still applies to a sorted list.
      await d.page.selectOption("#sortSelect", "playtime");
      await d.type("#searchInput", "a");
      assert.deepEqual(await d.rowIds(), [40, 10, 30, 20]);
      await d.type("#searchInput", "mm");
      assert.deepEqual(await d.rowIds(), [30]);
    },
  );
});

test("the settings dialog sends each change at once and shows a refusal", async () => {
  await withPage(
    {
      snapshot: { games: LIBRARY },
      answers: { get_settings: { value: { ...SETTINGS, stopAfterMinutes: 90, stopAtHours: 3 } } },
    },
    async (d) => {
      await d.click("#settingsBtn");
      assert.equal(await d.display("#settingsModal"), "flex");
      assert.equal(await d.page.inputValue("#setStopHours"), "1");
      assert.equal(await d.page.inputValue("#setStopMinutes"), "30");
      assert.equal(await d.page.inputValue("#setStopAtHours"), "3");

      await d.click("#setResume");
      await d.page.fill("#setStopHours", "2");
      await d.page.locator("#setStopHours").dispatchEvent("change");
      await d.page.fill("#setStopAtHours", "-4");
      await d.page.locator("#setStopAtHours").dispatchEvent("change");
      await d.settle();
      assert.deepEqual(
        (await d.calls("set_settings")).map((c) => c.args.settings),
        [{ resume: true }, { stopAfterMinutes: 150 }, { stopAtHours: 0 }],
      );
      await d.click("#settingsClose");
      assert.equal(await d.display("#settingsModal"), "none");
    },
  );
  await withPage(
    {
      snapshot: { games: LIBRARY },
      answers: {
        get_settings: { value: SETTINGS },
        set_settings: { rejectWithError: "无法更改开机自启动: denied" },
      },
    },
    async (d) => {
      await d.click("#settingsBtn");
      await d.click("#setStartWithSystem");
      assert.equal(await d.text("#settingsError"), "无法更改开机自启动: denied");
      assert.equal(await d.page.isChecked("#setStartWithSystem"), false, "the box shows what holds");
    },
  );
});
