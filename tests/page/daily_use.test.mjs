// The list and dialogs in daily use: a new search, filter or order starts
// at the top; searching does not sort again; rows that a poll moves stay
// under the pointer and the focus; a refused order is undone; the start
// keeps the order shown; rows that carry their state for screen readers;
// the search box's count and keys; the row's context menu; the run log
// that stays where the user scrolled; settings without a tray and a failed
// save; no polls while the window is hidden; dark mode.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, bigLibrary, game, T0 } from "./harness.mjs";

const withPage = pageSuite();

const SETTINGS = { startWithSystem: false, startHidden: false, resume: false, stopAfterMinutes: 0, stopAtHours: 0, sort: "library" };
const BIG = bigLibrary(2000);

async function scrollList(d, top) {
  await d.page.$eval(
    "#gamesList",
    (list, y) =>
      new Promise((resolve) => {
        const from = list.scrollTop;
        list.addEventListener("scroll", resolve, { once: true });
        list.scrollTop = y;
        if (list.scrollTop === from) resolve();
      }),
    top,
  );
  await d.settle();
}
const scrollTop = (d) => d.page.$eval("#gamesList", (l) => l.scrollTop);

test("a new search text, favourites filter or order puts the list back at the top", async () => {
  await withPage(
    { snapshot: { games: BIG, favorites: BIG.filter((_, i) => i % 2).map((g) => g.appid) }, answers: { get_settings: { value: SETTINGS }, set_settings: { value: { ...SETTINGS, sort: "name" } } } },
    async (d) => {
      const actions = [
        ["search", () => d.type("#searchInput", "Game 1")],
        ["clear search", () => d.type("#searchInput", "")],
        ["favourites", () => d.click("#favFilterBtn")],
        ["all again", () => d.click("#favFilterBtn")],
        ["order", async () => {
          await d.page.selectOption("#sortSelect", "name");
          await d.settle();
        }],
      ];
      for (const [what, act] of actions) {
        await scrollList(d, 64 * 500);
        assert.ok((await scrollTop(d)) > 0, `${what}: scrolled first`);
        await act();
        assert.equal(await scrollTop(d), 0, what);
        const ids = await d.rowIds();
        assert.ok(ids.length > 0, `${what}: rows drawn at the top`);
      }
    },
  );
});

test("in the name order a search keystroke compares no names: the list was sorted once", async () => {
  // Counting through a wrapped constructor: every collator made by the page
  // counts its comparisons.
  const wrap = () => {
    const Real = Intl.Collator;
    window.__compares = 0;
    Intl.Collator = function (...args) {
      const c = new Real(...args);
      return { compare: (a, b) => (window.__compares++, c.compare(a, b)), resolvedOptions: () => c.resolvedOptions() };
    };
  };
  await withPage(
    { snapshot: { games: BIG }, answers: { get_settings: { value: { ...SETTINGS, sort: "name" } } }, initScript: wrap },
    async (d) => {
      assert.ok((await d.page.evaluate(() => window.__compares)) > 0, "the library was sorted by name");
      await d.page.evaluate(() => (window.__compares = 0));
      for (const typed of ["G", "Ga", "Gam", "Game 12"]) await d.type("#searchInput", typed);
      assert.equal(await d.page.evaluate(() => window.__compares), 0);
      assert.deepEqual((await d.rowIds()).slice(0, 3), [130, 1210, 1220], "matches in name order");
      // A new library is sorted again, once.
      await d.pollWith({ games: BIG.slice(0, 100) });
      assert.ok((await d.page.evaluate(() => window.__compares)) > 0);
    },
  );
});

test("a poll that reorders the rows keeps the row under the pointer in its place, and the focused row active", async () => {
  const lib = (order) => order.map((id, i) => game(id, `G${id}`, { playtimeForever: 1000 - i }));
  const ids = Array.from({ length: 60 }, (_, i) => 10 + i * 10);
  await withPage(
    { snapshot: { games: lib(ids), gamesRevision: 1 }, answers: { get_settings: { value: { ...SETTINGS, sort: "playtime" } } } },
    async (d) => {
      await scrollList(d, 64 * 30);
      const target = 360; // index 35
      const box = await d.row(target).boundingBox();
      await d.page.mouse.move(box.x + 200, box.y + box.height / 2);
      await d.settle();
      // The new library puts the target game 10 places further up.
      const moved = ids.filter((id) => id !== target);
      moved.splice(25, 0, target);
      await d.pollWith({ games: lib(moved), gamesRevision: 2 });
      const after = await d.row(target).boundingBox();
      assert.ok(after, "the row is still drawn");
      assert.equal(Math.round(after.y), Math.round(box.y), "the row under the pointer stayed where it was");

      // Keyboard: the pointer leaves, the list has the focus on another row.
      await d.page.mouse.move(5, 5);
      await d.settle();
      await d.page.focus("#gamesList");
      await d.press("ArrowDown");
      const active = await d.page.getAttribute("#gamesList", "aria-activedescendant");
      const activeBox = await d.page.locator("#" + active).boundingBox();
      await d.pollWith({ games: lib([...moved].reverse()), gamesRevision: 3 });
      assert.equal(await d.focused(), "#gamesList");
      assert.equal(await d.page.getAttribute("#gamesList", "aria-activedescendant"), active, "the same game stays active");
      const activeAfter = await d.page.locator("#" + active).boundingBox();
      assert.equal(Math.round(activeAfter.y), Math.round(activeBox.y), "and in its place");
    },
  );
});

test("an order that cannot be saved is undone on the page, and the page says why", async () => {
  const lib = [game(10, "b", { playtimeForever: 1 }), game(20, "a", { playtimeForever: 9 })];
  await withPage(
    { snapshot: { games: lib }, answers: { get_settings: { value: SETTINGS }, set_settings: { rejectWithError: "无法写入 settings.json" } } },
    async (d) => {
      assert.deepEqual(await d.rowIds(), [10, 20]);
      await d.page.selectOption("#sortSelect", "playtime");
      await d.settle();
      assert.equal(await d.page.inputValue("#sortSelect"), "library");
      assert.deepEqual(await d.rowIds(), [10, 20]);
      assert.equal(await d.text("#sortError"), "排序未能保存：无法写入 settings.json");
    },
  );
});

test("start: the ticked games go in the order shown, so that the cap keeps the first ones of the list", async () => {
  const lib = [game(10, "c"), game(20, "a"), game(30, "b"), game(40, "d")];
  await withPage(
    { snapshot: { games: lib }, answers: { get_settings: { value: { ...SETTINGS, sort: "name" } } } },
    async (d) => {
      for (const id of [40, 10, 20]) await d.row(id).click();
      await d.click("#startBtn");
      const calls = await d.calls("start_idle");
      assert.deepEqual(calls.map((c) => c.args.appids), [[20, 10, 40]]);
    },
  );
});

test("screen readers: options carry their state and hold nothing to interact with; the label names favourite and play time", async () => {
  const lib = [game(570, "Dota 2", { playtimeForever: 750 }), game(730, "Counter-Strike 2", { installed: false })];
  await withPage({ snapshot: { games: lib, favorites: [730], selected: [570], idling: true, idleApps: [{ appid: 730, name: "Counter-Strike 2" }] } }, async (d) => {
    const options = await d.page.locator("#gamesList").getByRole("option").evaluateAll((rows) =>
      rows.map((r) => ({
        label: r.getAttribute("aria-label"),
        selected: r.getAttribute("aria-selected"),
        inner: r.querySelectorAll("button, input, a, [tabindex], [role]").length,
        exposed: [...r.children].filter((c) => c.getAttribute("aria-hidden") !== "true").length,
      })),
    );
    assert.deepEqual(options, [
      { label: "Dota 2，AppID 570，已安装，已玩 12.5 小时", selected: "true", inner: 0, exposed: 0 },
      { label: "Counter-Strike 2，AppID 730，未安装，已收藏，挂机中", selected: "false", inner: 0, exposed: 0 },
    ]);
    // The star is reached by key: F on the active row.
    await d.page.focus("#gamesList");
    await d.press("F");
    assert.match(await d.row(570).getAttribute("aria-label"), /，已收藏/);
  });
});

test("a press on a dialog's backdrop keeps the focus inside, so Escape still closes it", async () => {
  await withPage({ answers: { get_settings: { value: SETTINGS } } }, async (d) => {
    await d.click("#settingsBtn");
    assert.equal(await d.focused(), "#setStartWithSystem");
    await d.page.mouse.click(5, 5); // the dimmed backdrop
    await d.settle();
    assert.equal(await d.focused(), "#setStartWithSystem");
    await d.press("Escape");
    assert.equal(await d.display("#settingsModal"), "none");
    assert.equal(await d.focused(), "#settingsBtn");
  });
});

test("search box: match count, ArrowDown into the list, Escape empties it", async () => {
  await withPage({ snapshot: { games: bigLibrary(10000) } }, async (d) => {
    assert.equal(await d.textContent("#matchCount"), "", "no count without a search");
    await d.type("#searchInput", "Game 99");
    assert.equal(await d.textContent("#matchCount"), "显示 111 / 10,000");
    await d.press("ArrowDown");
    assert.equal(await d.focused(), "#gamesList");
    assert.equal(await d.page.getAttribute("#gamesList", "aria-activedescendant"), "game-1000");
    await d.page.focus("#searchInput");
    await d.press("Escape");
    assert.equal(await d.page.inputValue("#searchInput"), "");
    assert.equal(await d.textContent("#matchCount"), "");
    assert.equal((await d.rowIds())[0], 10, "the whole list again");
    await d.click("#favFilterBtn");
    assert.equal(await d.textContent("#matchCount"), "显示 0 / 10,000");
  });
});

test("context menu: right click or the Menu key; start or stop this game alone, star, copy, store page", async () => {
  const lib = [game(10, "A"), game(20, "B"), game(30, "C")];
  await withPage({ snapshot: { games: lib }, initScript: () => {
    window.__copied = [];
    Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t) => window.__copied.push(t) } });
  } }, async (d) => {
    const menuItems = () => d.page.locator("#rowMenu [role=menuitem]").allTextContents();
    await d.row(20).click({ button: "right" });
    await d.settle();
    assert.equal(await d.visible("#rowMenu"), true);
    assert.deepEqual(await menuItems(), ["开始挂机", "收藏", "设置目标…", "复制 AppID", "打开商店页"]);
    assert.equal(await d.page.getAttribute("#rowMenu [data-action=store]", "href"), "https://store.steampowered.com/app/20/");
    assert.equal(await d.page.evaluate(() => document.activeElement.dataset.action), "idle");
    await d.press("Enter");
    assert.equal(await d.visible("#rowMenu"), false);
    assert.deepEqual((await d.calls("start_idle")).map((c) => c.args.appids), [[20]], "this game alone");
    assert.equal(await d.focused(), "#gamesList");

    // While 20 idles: another game is added after it; 20 stops alone.
    await d.pollWith({ games: lib, idling: true, idleApps: [{ appid: 20, name: "B" }] });
    await d.row(30).click({ button: "right" });
    await d.settle();
    await d.click("#rowMenu [data-action=idle]");
    await d.row(20).click({ button: "right" });
    await d.settle();
    assert.equal(await d.textContent("#rowMenu [data-action=idle]"), "停止挂机");
    await d.click("#rowMenu [data-action=idle]");
    assert.deepEqual((await d.calls("start_idle")).map((c) => c.args.appids), [[20], [20, 30]]);
    assert.deepEqual((await d.calls("stop_idle")).map((c) => c.args), [{ appids: [20] }]);

    // Keyboard: the Menu key on the active row; arrows move; star; copy.
    await d.page.focus("#gamesList");
    await d.press("Home");
    await d.press("ContextMenu");
    assert.equal(await d.visible("#rowMenu"), true);
    await d.press("ArrowDown");
    await d.press("Enter");
    assert.deepEqual((await d.calls("toggle_favorite")).map((c) => c.args.appid), [10]);
    assert.equal(await d.row(10).locator(".fav-btn").textContent(), "★");
    await d.press("Shift+F10");
    assert.equal(await d.textContent("#rowMenu [data-action=favorite]"), "取消收藏");
    await d.press("End");
    await d.press("ArrowUp");
    await d.press(" ");
    assert.deepEqual(await d.page.evaluate(() => window.__copied), ["10"]);
    await d.press("ContextMenu");
    await d.press("Escape");
    assert.equal(await d.visible("#rowMenu"), false);
    assert.equal(await d.focused(), "#gamesList");
  });
});

test("run log: follows new lines at the bottom; scrolled up it stays, and 新消息 ↓ leads back down", async () => {
  const entries = (n, from = 0) => Array.from({ length: n - from }, (_, i) => ({ time: T0 + (from + i) * 1000, message: `line ${from + i}` }));
  await withPage({ snapshot: { logs: entries(40) } }, async (d) => {
    const geometry = () => d.page.$eval("#logList", (e) => ({ top: e.scrollTop, bottom: e.scrollTop + e.clientHeight >= e.scrollHeight - 1 }));
    assert.equal((await geometry()).bottom, true);
    await d.pollWith({ logs: entries(41) });
    assert.equal((await geometry()).bottom, true, "at the bottom, a new line is followed");
    assert.equal(await d.visible("#logNewBtn"), false);
    const lineAtTop = () =>
      d.page.$eval("#logList", (e) => {
        const r = e.getBoundingClientRect();
        return document.elementFromPoint(r.left + 20, r.top + 12).closest(".log-line").textContent;
      });
    await d.page.$eval("#logList", (e) => (e.scrollTop = 200));
    const reading = await lineAtTop();
    await d.pollWith({ logs: entries(45, 2) });
    assert.equal(await lineAtTop(), reading, "scrolled up, the log stays on the line being read");
    assert.equal((await geometry()).bottom, false);
    assert.equal(await d.visible("#logNewBtn"), true);
    assert.equal(await d.text("#logNewBtn"), "新消息 ↓");
    assert.equal(await d.page.locator("#logList .log-line").first().innerText(), "10:00:02line 2", "old lines left");
    await d.click("#logNewBtn");
    assert.equal((await geometry()).bottom, true);
    assert.equal(await d.visible("#logNewBtn"), false);
  });
});

test("settings: without a tray both hidden starts are off limits and the dialog says why; a failed save shows its text and the old value", async () => {
  await withPage(
    {
      answers: {
        get_settings: { value: { ...SETTINGS, resume: true, stopAtHours: 5, trayAvailable: false } },
        set_settings: { rejectWithError: "无法保存设置：磁盘已满" },
      },
    },
    async (d) => {
      await d.click("#settingsBtn");
      assert.equal(await d.page.isDisabled("#setStartWithSystem"), true);
      assert.equal(await d.page.isDisabled("#setStartHidden"), true);
      assert.match(await d.text("#settingsNoTray"), /未检测到系统托盘.*两项隐藏启动不可用/);
      await d.click("#setResume");
      await d.settle();
      assert.equal(await d.text("#settingsError"), "无法保存设置：磁盘已满");
      assert.equal(await d.page.isChecked("#setResume"), true, "the old value again");
      await d.page.fill("#setStopAtHours", "9");
      await d.page.dispatchEvent("#setStopAtHours", "change");
      await d.settle();
      assert.equal(await d.page.inputValue("#setStopAtHours"), "5");
    },
  );
  await withPage({ answers: { get_settings: { value: { ...SETTINGS, trayAvailable: true } } } }, async (d) => {
    await d.click("#settingsBtn");
    assert.equal(await d.page.isDisabled("#setStartHidden"), false);
    assert.equal(await d.visible("#settingsNoTray"), false);
  });
});

test("a hidden window polls nothing; shown again, it polls at once", async () => {
  const hideable = () => {
    let state = "visible";
    Object.defineProperty(document, "visibilityState", { get: () => state, configurable: true });
    Object.defineProperty(document, "hidden", { get: () => state === "hidden", configurable: true });
    window.__setVisible = (v) => {
      state = v ? "visible" : "hidden";
      document.dispatchEvent(new Event("visibilitychange"));
    };
  };
  await withPage({ initScript: hideable }, async (d) => {
    const polls = async () => (await d.calls("get_status")).length;
    await d.tick(3000);
    const shown = await polls();
    assert.ok(shown >= 3);
    const reads = (await d.calls("get_playtime")).length;
    await d.page.evaluate(() => window.__setVisible(false));
    await d.tick(120000);
    assert.equal(await polls(), shown, "no poll while hidden");
    assert.equal((await d.calls("get_playtime")).length, reads, "nor a play time read");
    await d.page.evaluate(() => window.__setVisible(true));
    await d.settle();
    assert.equal(await polls(), shown + 1, "one poll at once");
    await d.tick(1000);
    assert.equal(await polls(), shown + 2, "then once a second");
  });
});

test("dark mode follows the system with the same layout", async () => {
  const look = (d) =>
    d.page.evaluate(() => ({
      bg: getComputedStyle(document.body).backgroundColor,
      card: getComputedStyle(document.querySelector(".card")).backgroundColor,
      boxes: [...document.querySelectorAll(".card, #gamesList, #startBtn, #logList, .game-item")].map((e) => {
        const r = e.getBoundingClientRect();
        return [r.x, r.y, r.width, r.height].map(Math.round).join(",");
      }),
    }));
  const lib = [game(10, "A", { playtimeForever: 60 }), game(20, "B")];
  await withPage({ snapshot: { games: lib } }, async (d) => {
    const light = await look(d);
    await d.page.emulateMedia({ colorScheme: "dark" });
    const dark = await look(d);
    assert.equal(light.bg, "rgb(244, 246, 251)");
    assert.notEqual(dark.bg, light.bg);
    assert.notEqual(dark.card, light.card);
    assert.deepEqual(dark.boxes, light.boxes);
  });
});
