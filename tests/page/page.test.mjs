// Behaviour of the console page in a real browser, against a scripted bridge.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pageSuite, game, T0 } from "./harness.mjs";

const withPage = pageSuite();

const TRICKY = `<b>Tom & "Jerry's"</b> <img src=x onerror=window.__pwned=1>`;
const LIBRARY = [
  game(730, "Counter-Strike 2"),
  game(570, "Dota 2", { installed: false }),
  game(1973, "Portal"),
  game(400, "Space 73 Odyssey"),
  game(220, "Half-Life 2", { icon: "/steam/appcache/librarycache/220_library_600x900.jpg" }),
  game(10, TRICKY, { installed: false }),
];

test("list: search by name and AppID, favourites filter and the empty-state lines", async () => {
  await withPage({ snapshot: { games: LIBRARY, favorites: [220, 730] } }, async (d) => {
    assert.deepEqual(await d.rowIds(), [730, 570, 1973, 400, 220, 10]);
    assert.equal(await d.text("#gamesCount"), "共 6 个游戏（已安装 4）");

    const cases = [
      { search: "", fav: false, rows: [730, 570, 1973, 400, 220, 10] },
      { search: "73", fav: false, rows: [730, 1973, 400] },
      { search: "  DOTA ", fav: false, rows: [570] },
      { search: "jerry's", fav: false, rows: [10] },
      { search: "zzz", fav: false, empty: "没有匹配的游戏" },
      { search: "", fav: true, rows: [730, 220] },
      { search: "half", fav: true, rows: [220] },
      { search: "dota", fav: true, empty: "收藏夹为空，点游戏右侧 ☆ 收藏" },
    ];
    let fav = false;
    for (const c of cases) {
      await d.type("#searchInput", c.search);
      if (fav !== c.fav) {
        await d.click("#favFilterBtn");
        fav = c.fav;
      }
      const label = JSON.stringify(c);
      if (c.rows) {
        assert.deepEqual(await d.rowIds(), c.rows, label);
        assert.equal(await d.emptyLine(), null, label);
      } else {
        assert.deepEqual(await d.rowIds(), [], label);
        assert.equal(await d.emptyLine(), c.empty, label);
      }
    }
    // The filter button's own state.
    assert.equal(await d.text("#favFilterBtn"), "★ 只看收藏");
    assert.match(await d.page.getAttribute("#favFilterBtn", "class"), /\bactive\b/);
    await d.click("#favFilterBtn");
    assert.equal(await d.text("#favFilterBtn"), "☆ 只看收藏");
    assert.doesNotMatch(await d.page.getAttribute("#favFilterBtn", "class"), /\bactive\b/);
  });
});

test("list: an empty library shows its own line even under a search or the filter", async () => {
  await withPage({ snapshot: { games: [] } }, async (d) => {
    assert.equal(await d.emptyLine(), "暂无游戏，请确认 Steam 已运行");
    await d.type("#searchInput", "abc");
    assert.equal(await d.emptyLine(), "暂无游戏，请确认 Steam 已运行");
    await d.click("#favFilterBtn");
    assert.equal(await d.emptyLine(), "暂无游戏，请确认 Steam 已运行");
    assert.equal(await d.text("#gamesCount"), "共 0 个游戏（已安装 0）");
  });
});

test("row: tags, stars, covers and markup characters shown literally", async () => {
  const evil = `/steam/x" onerror="window.__pwned=1" data-x=".jpg`;
  const games = [...LIBRARY, game(99, "Evil cover", { icon: evil })];
  await withPage({ snapshot: { games, favorites: [220] } }, async (d) => {
    const tag = (id) => d.row(id).locator(".game-meta span");
    assert.equal(await tag(730).innerText(), "已安装");
    assert.equal(await tag(730).getAttribute("class"), "tag-installed");
    assert.equal(await tag(570).innerText(), "未安装");
    assert.equal(await tag(570).getAttribute("class"), "tag-notinstalled");
    assert.equal(await d.row(730).locator(".game-meta").innerText(), "AppID 730 已安装");

    // Name and tooltip hold the raw text; no element came from it.
    const name = d.row(10).locator(".game-name");
    assert.equal(await name.textContent(), TRICKY);
    assert.equal(await name.getAttribute("title"), TRICKY);
    assert.equal(await d.row(10).locator("b, img").count(), 0);

    const star = (id) => d.row(id).locator(".fav-btn");
    assert.equal(await star(220).innerText(), "★");
    assert.equal(await star(220).getAttribute("title"), "取消收藏");
    assert.equal(await star(220).getAttribute("class"), "fav-btn is-fav");
    assert.equal(await star(220).getAttribute("data-fav"), "220");
    assert.equal(await star(730).innerText(), "☆");
    assert.equal(await star(730).getAttribute("title"), "加入收藏");

    // Covers: converted URL, lazy, empty alt; placeholder without a path.
    const cover = d.row(220).locator("img.game-cover");
    assert.equal(await cover.getAttribute("src"), "asset://localhost/" + encodeURIComponent(games[4].icon));
    assert.equal(await cover.getAttribute("loading"), "lazy");
    assert.equal(await cover.getAttribute("alt"), "");
    const empty = d.row(730).locator(".game-cover");
    assert.equal(await empty.getAttribute("class"), "game-cover game-cover-empty");
    assert.equal(await empty.innerText(), "🎮");

    // A quote in a cover path cannot add attributes or script.
    const evilImg = d.row(99).locator("img.game-cover");
    assert.equal(await evilImg.getAttribute("src"), "asset://localhost/" + encodeURIComponent(evil));
    assert.equal(await evilImg.getAttribute("onerror"), null);
    assert.equal(await evilImg.getAttribute("data-x"), null);
    await d.tick(1000);
    assert.equal(await d.page.evaluate(() => window.__pwned), undefined);
  });
});

test("covers fall back to the placeholder when the conversion is missing or fails", async () => {
  for (const convert of ["missing", "throw"]) {
    await withPage({ convert, snapshot: { games: LIBRARY } }, async (d) => {
      assert.equal(await d.row(220).locator("img").count(), 0, convert);
      assert.equal(await d.row(220).locator(".game-cover-empty").count(), 1, convert);
    });
  }
});

test("first poll restores selection and favourites; later polls keep unsaved ticks", async () => {
  await withPage({ statusMode: "hold" }, async (d) => {
    assert.equal(await d.emptyLine(), "正在读取 Steam 库存...");
    assert.equal(await d.text("#gamesCount"), "加载中...");
    assert.equal(await d.text("#steamBadgeText"), "检测中...");

    await d.releaseStatus([{ games: LIBRARY, selected: [730, 730, 400], favorites: [570] }]);
    await d.setStatusMode("answer");
    assert.deepEqual(await d.rowIds(), [730, 570, 1973, 400, 220, 10]);
    const ticked = () => d.page.$$eval("#gamesList .game-item.selected", (r) => r.map((x) => Number(x.dataset.appid)));
    assert.deepEqual(await ticked(), [730, 400]);
    assert.equal(await d.ticked(400), true);
    assert.equal(await d.text("#selectedCount"), "已选 2 个");
    assert.equal(await d.row(570).locator(".fav-btn").textContent(), "★");

    // A tick 100 ms before a poll whose snapshot still has the old sets.
    await d.setSnapshot({ games: LIBRARY, selected: [730, 400], favorites: [] });
    await d.tick(900);
    await d.click(`#gamesList .game-item[data-appid="1973"] .game-name`);
    await d.tick(100);
    assert.equal((await d.calls("save_selection")).length, 0, "the save is still pending");
    assert.deepEqual(await ticked(), [730, 1973, 400]);
    assert.equal(await d.text("#selectedCount"), "已选 3 个");
    assert.equal(await d.row(570).locator(".fav-btn").textContent(), "★");

    await d.pollWith({ games: LIBRARY, selected: [], favorites: [] });
    assert.deepEqual(await ticked(), [730, 1973, 400]);
    assert.deepEqual(await d.calls("save_selection"), [{ cmd: "save_selection", args: { appids: [730, 400, 1973] } }]);
  });
});

test("the first poll goes out once the page has loaded (its covers cannot hold back the load), without waiting a second", async () => {
  // Notes the document's state at every get_status the page sends.
  const initScript = () => {
    const core = window.__SHELL__.core;
    const inner = core.invoke;
    window.__statusSentWhile = [];
    core.invoke = (cmd, args) => {
      if (cmd === "get_status") window.__statusSentWhile.push(document.readyState);
      return inner(cmd, args);
    };
  };
  await withPage({ initScript, snapshot: { games: LIBRARY } }, async (d) => {
    assert.deepEqual(await d.page.evaluate(() => window.__statusSentWhile), ["complete"]);
    assert.deepEqual(await d.rowIds(), [730, 570, 1973, 400, 220, 10]);
  });
});

test("ten ticks within 300 ms of each other send one save, 300 ms after the last", async () => {
  await withPage({ snapshot: { games: LIBRARY, selected: [220] } }, async (d) => {
    // Row clicks, clicks on the tick mark itself and on the cover all count once.
    const clicks = [
      [730, ".game-name"],
      [570, ".check"],
      [730, ".game-meta"],
      [1973, ".game-cover"],
      [220, ".check"],
      [400, ".game-name"],
      [730, ".check"],
      [10, ".game-meta"],
      [570, ".game-name"],
      [220, ".game-name"],
    ];
    const model = new Set([220]);
    for (const [id, part] of clicks) {
      await d.click(`#gamesList .game-item[data-appid="${id}"] ${part}`);
      if (model.has(id)) model.delete(id);
      else model.add(id);
      assert.equal(await d.ticked(id), model.has(id), `${id} ${part}`);
      assert.equal(await d.text("#selectedCount"), `已选 ${model.size} 个`);
      await d.tick(250);
    }
    // The last tick was 250 ms ago.
    await d.tick(49);
    assert.equal((await d.calls("save_selection")).length, 0);
    await d.tick(1);
    assert.deepEqual(await d.calls("save_selection"), [{ cmd: "save_selection", args: { appids: [...model] } }]);
    await d.tick(2000);
    assert.equal((await d.calls("save_selection")).length, 1);
  });
});

test("ticking does not redraw the list", async () => {
  await withPage({ snapshot: { games: LIBRARY } }, async (d) => {
    await d.page.evaluate(() => (document.querySelector("#gamesList .game-item").dataset.marker = "kept"));
    await d.click(`#gamesList .game-item[data-appid="570"] .game-name`);
    await d.tick(1000);
    assert.equal(await d.row(730).getAttribute("data-marker"), "kept");
  });
});

test("star: toggles the favourite without ticking the row", async () => {
  await withPage({ snapshot: { games: LIBRARY } }, async (d) => {
    await d.click(`#gamesList .game-item[data-appid="570"] .fav-btn`);
    assert.deepEqual(await d.commandCalls(), [{ cmd: "toggle_favorite", args: { appid: 570 } }]);
    assert.equal(await d.ticked(570), false);
    assert.doesNotMatch(await d.row(570).getAttribute("class"), /selected/);
    assert.equal(await d.row(570).locator(".fav-btn").textContent(), "★");
    assert.equal(await d.text("#selectedCount"), "已选 0 个");
    await d.click(`#gamesList .game-item[data-appid="570"] .fav-btn`);
    assert.equal(await d.row(570).locator(".fav-btn").textContent(), "☆");
    await d.tick(1000);
    assert.equal((await d.calls("save_selection")).length, 0, "a star is not a selection change");
  });
  // An answer that is not an array changes nothing.
  await withPage({ snapshot: { games: LIBRARY }, answers: { toggle_favorite: { value: {} } } }, async (d) => {
    await d.click(`#gamesList .game-item[data-appid="570"] .fav-btn`);
    assert.equal(await d.row(570).locator(".fav-btn").textContent(), "☆");
  });
});

test("select all takes only the shown games and keeps the earlier selection; clear empties", async () => {
  await withPage({ snapshot: { games: LIBRARY, selected: [10], favorites: [400, 570] } }, async (d) => {
    await d.type("#searchInput", "73");
    await d.click("#selectAllBtn");
    assert.equal(await d.text("#selectedCount"), "已选 4 个");
    await d.type("#searchInput", "");
    const ticked = await d.page.$$eval("#gamesList .game-item", (rows) =>
      rows.filter((r) => r.getAttribute("aria-selected") === "true").map((r) => Number(r.dataset.appid)),
    );
    assert.deepEqual(ticked, [730, 1973, 400, 10]);
    await d.tick(300);
    assert.deepEqual((await d.calls("save_selection")).at(-1).args, { appids: [10, 730, 1973, 400] });

    // Under the favourites filter.
    await d.click("#favFilterBtn");
    await d.click("#selectAllBtn");
    assert.equal(await d.text("#selectedCount"), "已选 5 个");

    await d.click("#selectNoneBtn");
    assert.equal(await d.text("#selectedCount"), "已选 0 个");
    assert.equal(await d.page.locator("#gamesList .game-item[aria-selected=true]").count(), 0);
    await d.tick(300);
    const saves = await d.calls("save_selection");
    assert.equal(saves.length, 2, "the select-all and clear within 300 ms make one save");
    assert.deepEqual(saves.at(-1).args, { appids: [] });
  });
});

test("start with nothing selected alerts and sends nothing", async () => {
  await withPage({ snapshot: { games: LIBRARY } }, async (d) => {
    await d.click("#startBtn");
    assert.deepEqual(d.dialogs, [{ type: "alert", message: "请先勾选至少一个游戏" }]);
    assert.deepEqual(await d.commandCalls(), []);
  });
});

test("busy states of refresh, start and stop", async () => {
  const answers = { refresh_games: { hold: true }, start_idle: { hold: true }, stop_idle: { hold: true } };
  await withPage({ snapshot: { games: LIBRARY, selected: [570, 220] }, answers }, async (d) => {
    await d.click("#refreshGamesBtn");
    assert.equal(await d.text("#refreshGamesBtn"), "读取中...");
    assert.equal(await d.page.isDisabled("#refreshGamesBtn"), true);
    await d.release("refresh_games");
    assert.equal(await d.text("#refreshGamesBtn"), "刷新");
    assert.equal(await d.page.isDisabled("#refreshGamesBtn"), false);

    await d.click("#startBtn");
    assert.equal(await d.text("#startBtn"), "启动中...");
    assert.equal(await d.page.isDisabled("#startBtn"), true);
    assert.deepEqual((await d.calls("start_idle")).at(-1).args, { appids: [570, 220] });
    await d.release("start_idle");
    assert.equal(await d.text("#startBtn"), "▶ 开始挂机");
    assert.equal(await d.page.isDisabled("#startBtn"), false);
    assert.equal(await d.visible("#stopBtn"), false, "only a poll switches the buttons");

    await d.pollWith({ games: LIBRARY, idling: true, idleStartedAt: T0, idleApps: [LIBRARY[1]] });
    assert.equal(await d.visible("#startBtn"), false);
    assert.equal(await d.display("#stopBtn"), "block");
    await d.click("#stopBtn");
    assert.equal(await d.page.isDisabled("#stopBtn"), true);
    assert.equal((await d.calls("stop_idle")).length, 1);
    await d.release("stop_idle");
    assert.equal(await d.page.isDisabled("#stopBtn"), false);
    assert.equal(await d.visible("#stopBtn"), true, "still idling until a poll says otherwise");
    await d.pollWith({ games: LIBRARY, idling: false });
    assert.equal(await d.visible("#stopBtn"), false);
    assert.equal(await d.visible("#startBtn"), true);
  });
});

test("counters: duration and time formats", async () => {
  await withPage({ snapshot: { games: LIBRARY } }, async (d) => {
    const H = 3600 * 1000;
    const rows = [
      { idling: true, ago: 999, duration: "00:00:00" },
      { idling: true, ago: 1000, duration: "00:00:01" },
      { idling: true, ago: H, duration: "01:00:00" },
      { idling: true, ago: H + 2 * 60000 + 3000 + 999, duration: "01:02:03" },
      { idling: true, ago: 100 * H, duration: "100:00:00" },
      { idling: true, start: 0, duration: "00:00:00" },
      { idling: false, ago: H, duration: "00:00:00" },
      { idling: true, ago: -5000, duration: "00:00:00" },
    ];
    for (const r of rows) {
      const pollAt = (await d.page.evaluate(() => Date.now())) + 1000;
      const start = "start" in r ? r.start : pollAt - r.ago;
      await d.pollWith({ games: LIBRARY, idling: r.idling, idleStartedAt: start });
      assert.equal(await d.text("#statDuration"), r.duration, JSON.stringify(r));
    }

    await d.pollWith({ games: LIBRARY, heartbeatCount: 7, lastHeartbeat: 0, idleApps: LIBRARY.slice(0, 3) });
    assert.equal(await d.text("#statHeartbeat"), "7");
    assert.equal(await d.text("#statGames"), "3");
    assert.equal(await d.text("#statLastHb"), "—");
    await d.pollWith({ games: LIBRARY, lastHeartbeat: T0 + 13 * H + 5000 + 250 });
    assert.equal(await d.text("#statLastHb"), "23:00:05");
    assert.equal(await d.text("#statHeartbeat"), "0", "an absent count shows 0");
    await d.pollWith({ games: LIBRARY, lastHeartbeat: T0 + 14 * H + 7000 });
    assert.equal(await d.text("#statLastHb"), "00:00:07", "a 24-hour clock");
  });
});

test("status block, tags, warning box and badge follow the snapshot", async () => {
  await withPage({ snapshot: { games: LIBRARY } }, async (d) => {
    assert.equal(await d.text("#steamBadgeText"), "Steam 已就绪");
    assert.equal(await d.page.getAttribute("#steamBadge", "class"), "badge badge-online");
    assert.equal(await d.display("#steamAlert"), "none");

    await d.pollWith({
      games: LIBRARY,
      steamRunning: false,
      idling: true,
      idleStartedAt: T0,
      idleApps: [LIBRARY[5], LIBRARY[0]],
      idleError: "<i>Steam 客户端已关闭</i>",
    });
    assert.equal(await d.text("#steamBadgeText"), "Steam 未运行");
    assert.equal(await d.page.getAttribute("#steamBadge", "class"), "badge badge-offline");
    assert.equal(await d.display("#steamAlert"), "flex");
    assert.equal(await d.text("#statusIcon"), "▶");
    assert.match(await d.page.getAttribute("#statusIcon", "class"), /\bactive\b/);
    assert.equal(await d.text("#statusTitle"), "挂机中");
    assert.equal(await d.text("#statusSubtitle"), "正在模拟游戏运行");
    const tags = await d.page.$$eval("#currentGames .tag", (t) => t.map((x) => x.textContent));
    assert.deepEqual(tags, [TRICKY, "Counter-Strike 2"]);
    assert.equal(await d.page.locator("#currentGames b, #currentGames img").count(), 0);
    assert.equal(await d.textContent("#idleError"), "<i>Steam 客户端已关闭</i>");
    assert.equal(await d.display("#idleError"), "block");

    await d.pollWith({ games: LIBRARY, idling: false, idleError: "" });
    assert.equal(await d.text("#statusIcon"), "⏸");
    assert.doesNotMatch(await d.page.getAttribute("#statusIcon", "class"), /\bactive\b/);
    assert.equal(await d.text("#statusTitle"), "未开始");
    assert.equal(await d.text("#statusSubtitle"), "选择游戏后点击开始挂机");
    assert.equal(await d.page.locator("#currentGames .tag").count(), 0);
    assert.equal(await d.display("#idleError"), "none");
  });
});

test("run log: follows every poll, escaped, at the bottom; clear hides what was shown", async () => {
  const entries = (n, from = 0) =>
    Array.from({ length: n }, (_, i) => ({ time: T0 + (from + i) * 1000, message: `第 ${from + i} 行 <script>&` }));
  await withPage({ snapshot: { logs: [] } }, async (d) => {
    assert.equal(await d.text("#logList"), "暂无日志");
    await d.pollWith({ logs: entries(40) });
    const lines = d.page.locator("#logList .log-line");
    assert.equal(await lines.count(), 40);
    assert.equal(await lines.first().locator(".log-time").innerText(), "10:00:00");
    assert.equal(await lines.nth(39).textContent(), "10:00:39第 39 行 <script>&");
    assert.equal(await d.page.locator("#logList script").count(), 0);
    const atBottom = () =>
      d.page.$eval("#logList", (e) => e.scrollHeight > e.clientHeight && e.scrollTop + e.clientHeight >= e.scrollHeight - 1);
    assert.equal(await atBottom(), true);

    // At the bottom, the next poll's line is followed.
    await d.pollWith({ logs: entries(41) });
    assert.equal(await lines.count(), 41);
    assert.equal(await atBottom(), true);

    // Clear: the entries shown stay hidden; newer ones appear.
    await d.click("#clearLogBtn");
    assert.equal(await d.text("#logList"), "暂无日志");
    await d.tick(1000);
    assert.equal(await d.text("#logList"), "暂无日志");
    await d.pollWith({ logs: entries(43) });
    assert.deepEqual(await lines.allTextContents(), ["10:00:41第 41 行 <script>&", "10:00:42第 42 行 <script>&"]);
    // Once the marked entry has left the bounded log, every entry is newer.
    await d.pollWith({ logs: entries(120, 50) });
    assert.equal(await lines.count(), 120);

    await d.pollWith({ logs: [] });
    assert.equal(await d.text("#logList"), "暂无日志");
  });
});

test("a new library is drawn at once, also when it has the same length", async () => {
  const other = LIBRARY.map((g) => ({ ...g, appid: g.appid + 1, name: g.name + " B", installed: true }));
  await withPage({ snapshot: { games: LIBRARY } }, async (d) => {
    await d.pollWith({ games: other });
    assert.deepEqual(await d.rowIds(), [731, 571, 1974, 401, 221, 11]);
    assert.equal(await d.row(731).locator(".game-name").textContent(), "Counter-Strike 2 B");
    assert.equal(await d.text("#gamesCount"), "共 6 个游戏（已安装 6）");
    await d.pollWith({ games: other.slice(0, 2) });
    assert.deepEqual(await d.rowIds(), [731, 571]);
  });
});

test("polls do not wait for each other, apply in arrival order and survive failures", async () => {
  await withPage({ statusMode: "hold" }, async (d) => {
    await d.tick(1000);
    await d.tick(1000);
    assert.equal((await d.calls("get_status")).length, 3);
    await d.releaseStatus([{ heartbeatCount: 1 }, { heartbeatCount: 2 }, { heartbeatCount: 3 }]);
    assert.equal(await d.text("#statHeartbeat"), "3");

    await d.setStatusMode("fail");
    await d.tick(3000);
    assert.equal(await d.text("#statHeartbeat"), "3", "a failed poll keeps the display");
    await d.setStatusMode("answer");
    await d.pollWith({ heartbeatCount: 9 });
    assert.equal(await d.text("#statHeartbeat"), "9");
  });
});

test("uninstall dialog: a package install keeps its program files and says how to remove them", async () => {
  const note = '程序文件属于软件包 tarn-wick，不会被删除；如需删除请运行 "sudo apt remove tarn-wick"';
  const packaged = { package: "tarn-wick", removeCommand: "sudo apt remove tarn-wick", note };
  await withPage({ answers: { uninstall_info: { value: packaged } } }, async (d) => {
    await d.click("#uninstallBtn");
    await d.tick(0);
    assert.equal(await d.text("#uninstallPackageNote"), note);
    assert.equal(await d.text("#uninstallProgramFiles"), "桌面/开始菜单快捷方式");
    assert.equal((await d.calls("uninstall_info")).length, 1);
    assert.equal((await d.calls("uninstall")).length, 0);
  });
  for (const answer of [{ value: { package: null, removeCommand: null, note: null } }, { reject: "down" }]) {
    await withPage({ answers: { uninstall_info: answer } }, async (d) => {
      await d.click("#uninstallBtn");
      await d.tick(0);
      assert.equal(await d.display("#uninstallPackageNote"), "none");
      assert.equal(await d.text("#uninstallProgramFiles"), "程序文件与桌面/开始菜单快捷方式");
    });
  }
});

test("uninstall dialog: confirmation box, busy label and failure alerts", async () => {
  for (const [answer, shown] of [
    [{ rejectWithError: "无法写入卸载脚本" }, "卸载失败：无法写入卸载脚本"],
    [{ reject: "PowerShell 未找到" }, "卸载失败：PowerShell 未找到"],
  ]) {
    await withPage({ answers: { uninstall: answer } }, async (d) => {
      assert.equal(await d.display("#uninstallModal"), "none");
      await d.click("#uninstallBtn");
      assert.equal(await d.display("#uninstallModal"), "flex");
      assert.equal(await d.page.isChecked("#uninstallConfirm"), false);
      assert.equal(await d.page.isDisabled("#uninstallOk"), true);
      await d.click("#uninstallConfirm");
      assert.equal(await d.page.isDisabled("#uninstallOk"), false);
      await d.click("#uninstallConfirm");
      assert.equal(await d.page.isDisabled("#uninstallOk"), true);
      await d.click("#uninstallConfirm");
      await d.click("#uninstallOk");
      assert.deepEqual(d.dialogs, [{ type: "alert", message: shown }]);
      assert.equal(await d.text("#uninstallOk"), "确认卸载");
      assert.equal(await d.page.isDisabled("#uninstallOk"), true);
      assert.equal((await d.calls("uninstall")).length, 1);

      await d.click("#uninstallCancel");
      assert.equal(await d.display("#uninstallModal"), "none");
      await d.click("#uninstallBtn");
      assert.equal(await d.page.isChecked("#uninstallConfirm"), false);
      assert.equal(await d.page.isDisabled("#uninstallOk"), true);
    });
  }
  await withPage({ answers: { uninstall: { hold: true } } }, async (d) => {
    await d.click("#uninstallBtn");
    await d.click("#uninstallConfirm");
    await d.click("#uninstallOk");
    assert.equal(await d.text("#uninstallOk"), "正在卸载...");
    assert.equal(await d.page.isDisabled("#uninstallOk"), true);
    await d.release("uninstall", { value: null });
    assert.equal(await d.text("#uninstallOk"), "正在卸载...");
    assert.deepEqual(d.dialogs, []);
  });
});

test("clear data: dialog, busy button, sets emptied for good, no save afterwards", async () => {
  const snap = { games: LIBRARY, selected: [730, 10], favorites: [220] };
  await withPage({ snapshot: snap, answers: { clear_data: { hold: true } } }, async (d) => {
    await d.click("#clearDataBtn");
    assert.equal(await d.display("#clearDataModal"), "flex");
    await d.click("#clearDataCancel");
    assert.equal(await d.display("#clearDataModal"), "none");
    assert.deepEqual(await d.commandCalls(), []);

    // A tick still waiting for its save must not come back after the wipe.
    await d.click(`#gamesList .game-item[data-appid="570"] .game-name`);
    await d.click("#clearDataBtn");
    await d.click("#clearDataOk");
    assert.equal(await d.page.isDisabled("#clearDataOk"), true);
    await d.tick(1000);
    await d.release("clear_data");
    assert.equal(await d.page.isDisabled("#clearDataOk"), false);
    assert.equal(await d.display("#clearDataModal"), "none");
    assert.equal(await d.text("#selectedCount"), "已选 0 个");
    assert.equal(await d.page.locator("#gamesList .game-item[aria-selected=true]").count(), 0);
    assert.equal(await d.page.locator("#gamesList .fav-btn.is-fav").count(), 0);

    await d.tick(3000);
    assert.equal(await d.page.locator("#gamesList .game-item[aria-selected=true]").count(), 0, "later polls do not restore");
    assert.equal(await d.page.locator("#gamesList .fav-btn.is-fav").count(), 0);
    assert.deepEqual(
      (await d.commandCalls()).map((c) => c.cmd),
      ["clear_data"],
    );
  });
});

test("bridge lookup: the public interface wins, the internal one is the fallback", async () => {
  await withPage({ bridge: "both", snapshot: { games: LIBRARY } }, async (d) => {
    const calls = await d.calls();
    assert.ok(calls.length > 0);
    assert.ok(calls.every((c) => c.via === undefined), "no call went through the internal interface");
    assert.equal(await d.visible("#uninstallBtn"), true);
  });
  await withPage({ bridge: "internal", snapshot: { games: LIBRARY } }, async (d) => {
    assert.equal(await d.text("#steamBadgeText"), "Steam 已就绪");
    assert.deepEqual(await d.rowIds(), [730, 570, 1973, 400, 220, 10]);
    assert.equal(await d.row(220).locator("img.game-cover").count(), 1);
    assert.equal(await d.visible("#uninstallBtn"), true);
  });
});

test("preview mode without a bridge", async () => {
  await withPage({ bridge: "none" }, async (d) => {
    await d.tick(2000);
    assert.equal(await d.text("#steamBadgeText"), "Steam 未运行");
    assert.equal(await d.display("#steamAlert"), "flex");
    assert.equal(await d.text("#statDuration"), "00:00:00");
    assert.equal(await d.text("#statGames"), "0");
    assert.equal(await d.text("#statHeartbeat"), "0");
    assert.equal(await d.text("#statLastHb"), "—");
    assert.equal(await d.visible("#uninstallBtn"), false);
    assert.equal(await d.visible("#clearDataBtn"), true);
    assert.equal(await d.emptyLine(), "暂无游戏，请确认 Steam 已运行");
    await d.click("#startBtn");
    assert.deepEqual(d.dialogs, [{ type: "alert", message: "请先勾选至少一个游戏" }]);
  });
});

test("document: title, language and the initial texts", async () => {
  await withPage({ statusMode: "hold" }, async (d) => {
    assert.equal(await d.page.title(), "Tarn Wick · 挂时长控制台");
    assert.equal(await d.page.getAttribute("html", "lang"), "zh-CN");
    assert.equal(await d.page.getAttribute("#searchInput", "placeholder"), "搜索游戏名称 / AppID");
    assert.equal(await d.page.getAttribute("#favFilterBtn", "title"), "只显示收藏的游戏");
    assert.equal(await d.page.getAttribute("#refreshGamesBtn", "title"), "重新读取 Steam 库存");
    assert.equal(await d.text("#statusIcon"), "⏸");
    assert.equal(await d.text("#startBtn"), "▶ 开始挂机");
    assert.equal(await d.visible("#stopBtn"), false);
    assert.equal(await d.visible("#idleError"), false);
    assert.equal(await d.visible("#steamAlert"), false);
    assert.equal(await d.text("#logList"), "暂无日志");
    assert.equal(await d.page.getAttribute("#steamBadge", "class"), "badge badge-offline");
  });
});
